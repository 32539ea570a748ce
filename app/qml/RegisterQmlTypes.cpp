/*
 * Binds each C++ class to the name by which skins create it in QML. Since qmlRegisterType makes a
 * type creatable, its class must derive from QObject, be complete here and be constructible
 * without arguments. The function keeps no state; QML that names one of these types fails to load
 * if it comes before the call.
 */
#include "app/qml/RegisterQmlTypes.h"

#include <QtQml>

#include "app/qml/CursorHidingMouseArea.h"
#include "app/qml/DeclarativeMouseAndWheelArea.h"
#include "app/qml/DeclarativeSvgDocument.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/qml/QmlWaveformOverviewWidget.h"
#include "app/qml/QmlWaveformWidget.h"
#include "app/qml/SVGMarker.h"
#include "app/qml/Sampler.h"
#include "app/qml/ScalableRectangle.h"
#include "app/qml/ScalableSVGMeter.h"
#include "app/qml/ScalableText.h"
#include "app/qml/ScalableTextInput.h"
#include "app/qml/TempoTextEdit.h"
#include "app/shell/panel/QObjColorProperty.h"
#include "app/shell/panel/QObjProperty.h"
#include "app/shell/panel/VelkChildListPropertyModel.h"
#include "app/shell/panel/VelkFontProperty.h"
#include "app/shell/panel/VelkStringListPropertyModel.h"
#include "common/state/Translator.h"

void registerQmlTypes() {
  const char* const uri = "Velk";
  qmlRegisterType<SVGMarker>(uri, 1, 0, "SVGMarker");
  qmlRegisterType<CursorHidingMouseArea>(uri, 1, 0, "CursorHidingMouseArea");
  qmlRegisterType<DeclarativeMouseAndWheelArea>(uri, 1, 0, "DeclarativeMouseAndWheelArea");
  // The string is the name skins write and need not match the class: here it gains a prefix, while
  // FontProperty, SvgDocument and SvgItem drop one. Changing a string breaks the skins that use
  // it; renaming a class does not.
  qmlRegisterType<TempoTextEdit>(uri, 1, 0, "VelkTempoTextEdit");
  qmlRegisterType<QObjProperty>(uri, 1, 0, "QObjProperty");
  qmlRegisterType<QObjColorProperty>(uri, 1, 0, "QObjColorProperty");
  qmlRegisterType<VelkFontProperty>(uri, 1, 0, "FontProperty");
  qmlRegisterType<VelkStringListPropertyModel>(uri, 1, 0, "VelkStringListPropertyModel");
  qmlRegisterType<VelkChildListPropertyModel>(uri, 1, 0, "VelkChildListPropertyModel");
  qmlRegisterType<Translator>(uri, 1, 0, "Translator");
  qmlRegisterType<ScalableRectangle>(uri, 1, 0, "ScalableRectangle");
  qmlRegisterType<ScalableSVGMeter>(uri, 1, 0, "ScalableSVGMeter");
  qmlRegisterType<ScalableText>(uri, 1, 0, "ScalableText");
  qmlRegisterType<ScalableTextInput>(uri, 1, 0, "ScalableTextInput");
  qmlRegisterType<DeclarativeSvgDocument>(uri, 1, 0, "SvgDocument");
  qmlRegisterType<DeclarativeSvgItem>(uri, 1, 0, "SvgItem");
  // The waveform widget has a property of type Sampler*, which QML can assign only when the
  // pointed-to type is registered too.
  qmlRegisterType<Sampler>(uri, 1, 0, "Sampler");
  qmlRegisterType<QmlWaveformWidget>(uri, 1, 0, "QmlWaveformWidget");
  qmlRegisterType<QmlWaveformOverviewWidget>(uri, 1, 0, "QmlWaveformOverviewWidget");
}
