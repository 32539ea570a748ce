#include "app/qml/RegisterQmlTypes.h"

#include <QtQml>

#include "app/qml/Sampler.h"
#include "app/shell/panel/QObjColorProperty.h"
#include "app/shell/panel/QObjProperty.h"
#include "app/shell/panel/VelkChildListPropertyModel.h"
#include "app/shell/panel/VelkFontProperty.h"
#include "app/shell/panel/VelkStringListPropertyModel.h"
#include "common/state/Translator.h"

void registerQmlTypes() {
  const char* const uri = "Velk";
  qmlRegisterType<QObjProperty>(uri, 1, 0, "QObjProperty");
  qmlRegisterType<QObjColorProperty>(uri, 1, 0, "QObjColorProperty");
  qmlRegisterType<VelkFontProperty>(uri, 1, 0, "FontProperty");
  qmlRegisterType<VelkStringListPropertyModel>(uri, 1, 0, "VelkStringListPropertyModel");
  qmlRegisterType<VelkChildListPropertyModel>(uri, 1, 0, "VelkChildListPropertyModel");
  qmlRegisterType<Translator>(uri, 1, 0, "Translator");
  qmlRegisterType<Sampler>(uri, 1, 0, "Sampler");
}
