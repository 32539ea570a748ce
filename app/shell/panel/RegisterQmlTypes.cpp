#include "app/shell/panel/RegisterQmlTypes.h"

#include <QtQml>

#include "app/browser/BrowserDeclarativeItem.h"
#include "app/panel/QObjColorProperty.h"
#include "app/panel/QObjProperty.h"
#include "app/panel/Sampler.h"
#include "app/panel/VelkChildListPropertyModel.h"
#include "app/panel/VelkFontProperty.h"
#include "app/panel/VelkStringListPropertyModel.h"
#include "app/qml/CursorHidingMouseArea.h"
#include "app/qml/DeclarativeMouseAndWheelArea.h"
#include "app/qml/DeclarativeSvgDocument.h"
#include "app/qml/DeclarativeSvgItem.h"
#include "app/qml/QmlDragZone.h"
#include "app/qml/QmlDropZone.h"
#include "app/qml/QmlWaveformOverviewWidget.h"
#include "app/qml/QmlWaveformWidget.h"
#include "app/qml/SVGMarker.h"
#include "app/qml/ScalableRectangle.h"
#include "app/qml/ScalableSVGMeter.h"
#include "app/qml/ScalableText.h"
#include "app/qml/ScalableTextInput.h"
#include "app/qml/TempoTextEdit.h"
#include "common/state/Translator.h"

void registerQmlTypes() {
  // The effects are QML files compiled into the QML items' library.
  Q_INIT_RESOURCE(Effects);

  const char* const uri = "Velk";
  qmlRegisterType<Sampler>(uri, 1, 0, "Sampler");
  qmlRegisterType<QmlWaveformOverviewWidget>(uri, 1, 0, "QmlWaveformOverviewWidget");
  qmlRegisterType<QmlWaveformWidget>(uri, 1, 0, "QmlWaveformWidget");
  qmlRegisterType<SVGMarker>(uri, 1, 0, "SVGMarker");
  qmlRegisterType<CursorHidingMouseArea>(uri, 1, 0, "CursorHidingMouseArea");
  qmlRegisterType<DeclarativeMouseAndWheelArea>(uri, 1, 0, "DeclarativeMouseAndWheelArea");
  qmlRegisterType<TempoTextEdit>(uri, 1, 0, "VelkTempoTextEdit");
  // Handed out by the program only: a skin that declares one gets a load error, not a dead panel.
  qmlRegisterUncreatableType<QObjProperty>(uri, 1, 0, "QObjProperty",
                                           "QObjProperty: handed out by Velk.getProperty; a skin cannot create one");
  qmlRegisterUncreatableType<QObjColorProperty>(
      uri, 1, 0, "QObjColorProperty",
      "QObjColorProperty: handed out by Velk.getColorProperty; a skin cannot create one");
  qmlRegisterType<VelkFontProperty>(uri, 1, 0, "FontProperty");
  qmlRegisterType<VelkStringListPropertyModel>(uri, 1, 0, "VelkStringListPropertyModel");
  qmlRegisterType<VelkChildListPropertyModel>(uri, 1, 0, "VelkChildListPropertyModel");
  qmlRegisterUncreatableType<Translator>(
      uri, 1, 0, "Translator", "Translator: handed out as a QObjProperty's translator; a skin cannot create one");
  qmlRegisterType<QmlDropZone>(uri, 1, 0, "DropZone");
  qmlRegisterType<QmlDragZone>(uri, 1, 0, "DragZone");
  qmlRegisterType<ScalableRectangle>(uri, 1, 0, "ScalableRectangle");
  qmlRegisterType<ScalableSVGMeter>(uri, 1, 0, "ScalableSVGMeter");
  qmlRegisterType<ScalableText>(uri, 1, 0, "ScalableText");
  qmlRegisterType<ScalableTextInput>(uri, 1, 0, "ScalableTextInput");
  qmlRegisterType<DeclarativeSvgDocument>(uri, 1, 0, "SvgDocument");
  qmlRegisterType<DeclarativeSvgItem>(uri, 1, 0, "SvgItem");
  qmlRegisterType<BrowserDeclarativeItem>(uri, 1, 0, "Browser");

  // Qt Quick 2 has no graphics effects of its own: each is a small QML type that skins set as an
  // item's layer.effect, with the property names skins have always used.
  const char* const effects = "Effects";
  for (const char* name : {"Blur", "Colorize", "DropShadow", "Opacity"})
    qmlRegisterType(QUrl(QString("qrc:/effects/%1.qml").arg(name)), effects, 1, 0, name);
}
