// What a skin sees of the program's QML types: the names under "Velk" 1.0 and "Effects" 1.0 read
// from Qt's type registry in the order they were registered, one skin file creating every type a
// skin may create, the class names that are no element names, and the sampler pointer that travels
// between the context object and the skin. (The handles a skin may not declare: the panel's tests.)

#include <gtest/gtest.h>
#include <private/qhashedstring_p.h>
#include <private/qqmlmetatype_p.h>

#include <QMetaType>
#include <QSet>

#include "QmlViewFixture.h"
#include "app/panel/PanelComponentFactory.h"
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
#include "app/qml/ScalableRectangle.h"
#include "app/qml/ScalableSVGMeter.h"
#include "app/qml/ScalableText.h"
#include "app/qml/ScalableTextInput.h"
#include "app/qml/TempoTextEdit.h"
#include "common/state/Translator.h"
#include "fakes/WarningCapture.h"

namespace {

/// The element names of a module, in the order of their first registration.
QStringList registeredNames(const QString& module) {
  // Collects the matching types first and sorts them afterwards, so the result doesn't depend on
  // the order in which Qt lists its registry.
  QList<QQmlType> types;
  // Only major version 1 counts; a type of the module registered under another major version is
  // left out.
  for (const QQmlType& type : QQmlMetaType::qmlAllTypes())
    if (QString(type.module()) == module && type.majorVersion() == 1)
      types.push_back(type);
  // A type's index grows with each registration, so ascending index is registration order.
  std::sort(types.begin(), types.end(), [](const QQmlType& a, const QQmlType& b) { return a.index() < b.index(); });
  QStringList names;
  // A name registered more than once, say for two minor versions, keeps the place of its lowest
  // index and appears once.
  for (const QQmlType& type : types)
    if (!names.contains(type.elementName()))
      names.push_back(type.elementName());
  return names;
}

// Whole lists are compared, so a registration that is added, dropped, renamed or moved fails here.
// A deliberate change to the registrations needs the same change in these lists, at the same
// place.
TEST(RegistrationTest, TheRegistryHoldsTheSkinsNamesInTheirOrder) {
  EXPECT_EQ(registeredNames("Velk"), (QStringList{"Sampler",
                                                  "QmlWaveformOverviewWidget",
                                                  "QmlWaveformWidget",
                                                  "SVGMarker",
                                                  "CursorHidingMouseArea",
                                                  "DeclarativeMouseAndWheelArea",
                                                  "VelkTempoTextEdit",
                                                  "QObjProperty",
                                                  "QObjColorProperty",
                                                  "FontProperty",
                                                  "VelkStringListPropertyModel",
                                                  "VelkChildListPropertyModel",
                                                  "Translator",
                                                  "DropZone",
                                                  "DragZone",
                                                  "ScalableRectangle",
                                                  "ScalableSVGMeter",
                                                  "ScalableText",
                                                  "ScalableTextInput",
                                                  "SvgDocument",
                                                  "SvgItem",
                                                  "Browser"}));
  EXPECT_EQ(registeredNames("Effects"), (QStringList{"Blur", "Colorize", "DropShadow", "Opacity"}));
}

// A class registered under another element name must not be reachable by its C++ name: DropZone
// loads, QmlDropZone does not. Each case loads a file of its own, so that one unknown name cannot
// hide the next.
TEST(RegistrationTest, ClassNamesAreNoElementsOfASkin) {
  struct Case {
    const char* element;
    const char* error;
  };
  const Case cases[] = {
      {"QmlDropZone", "QmlDropZone is not a type"},
      {"QmlDragZone", "QmlDragZone is not a type"},
      {"DeclarativeSvgItem", "DeclarativeSvgItem is not a type"},
      {"DeclarativeSvgDocument", "DeclarativeSvgDocument is not a type"},
      {"TempoTextEdit", "TempoTextEdit is not a type"},
      {"VelkFontProperty", "VelkFontProperty is not a type"},
      {"BrowserDeclarativeItem", "BrowserDeclarativeItem is not a type"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.element);
    // Both modules are imported, so a name that either of them registered would be found. The
    // error must name the element itself; a failure for some other reason does not satisfy the
    // check.
    const QString errors =
        qmlLoadErrors(QString("import Velk 1.0\nimport Effects 1.0\n%1 {}\n").arg(each.element).toUtf8());
    EXPECT_TRUE(errors.contains(each.error)) << errors.toStdString();
  }
}

TEST(RegistrationTest, AFontPropertyElementLoadsUnboundAndSaysSo) {
  // The capture has to exist before the element is loaded, because the line is logged while the
  // element is being constructed.
  WarningCapture log;
  EXPECT_EQ(qmlLoadErrors("import Velk 1.0\nFontProperty {}\n"), "");
  const QStringList lines = log.debugLines();
  // Stops the test unless there is exactly one line, since at(0) below needs an element; the lines
  // themselves are printed on failure.
  ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.at(0), "GUI: __thiscall VelkFontProperty::VelkFontProperty(void) Prohibited");
}

/// A class declared as a QML type: its list type is known to the compiler, and each of its names
/// (the declared one with a blank before the star, the registered one without) is one meta type.
template <class T>
void expectDeclared(const QByteArray& className) {
  SCOPED_TRACE(className.constData());
  // Defined is a compile-time constant, so a missing declaration of the list type shows up as a
  // failed expectation here.
  constexpr bool declared = QMetaTypeId2<QQmlListProperty<T>>::Defined;
  EXPECT_TRUE(declared);
  // The branch is discarded for an undeclared list type. With a plain if, qMetaTypeId would still
  // be instantiated and the missing declaration would break the build instead of failing the test.
  if constexpr (declared)
    EXPECT_EQ(qMetaTypeId<QQmlListProperty<T>>(), QMetaType::type("QQmlListProperty<" + className + ">"));
  // The lookups by name come before qMetaTypeId<T*>() below, which registers the pointer type
  // itself if nobody has yet and could so hide a missing registration.
  const int spaced = QMetaType::type(className + " *");
  // Two unknown names both give UnknownType and would compare equal in the next check, so that
  // value is ruled out first.
  EXPECT_NE(spaced, QMetaType::UnknownType);
  EXPECT_EQ(QMetaType::type(className + "*"), spaced);
  EXPECT_EQ(qMetaTypeId<T*>(), spaced);
}

// The string is the C++ class name, not the element name: the class behind VelkTempoTextEdit is
// looked up as "TempoTextEdit *" and "TempoTextEdit*".
TEST(RegistrationTest, EveryDeclaredClassHasOneTypeUnderBothNames) {
  expectDeclared<Sampler>("Sampler");
  expectDeclared<QmlWaveformOverviewWidget>("QmlWaveformOverviewWidget");
  expectDeclared<QmlWaveformWidget>("QmlWaveformWidget");
  expectDeclared<CursorHidingMouseArea>("CursorHidingMouseArea");
  expectDeclared<DeclarativeMouseAndWheelArea>("DeclarativeMouseAndWheelArea");
  expectDeclared<TempoTextEdit>("TempoTextEdit");
  expectDeclared<QObjProperty>("QObjProperty");
  expectDeclared<QObjColorProperty>("QObjColorProperty");
  expectDeclared<VelkFontProperty>("VelkFontProperty");
  expectDeclared<VelkStringListPropertyModel>("VelkStringListPropertyModel");
  expectDeclared<VelkChildListPropertyModel>("VelkChildListPropertyModel");
  expectDeclared<Translator>("Translator");
  expectDeclared<QmlDropZone>("QmlDropZone");
  expectDeclared<QmlDragZone>("QmlDragZone");
  expectDeclared<ScalableRectangle>("ScalableRectangle");
  expectDeclared<ScalableSVGMeter>("ScalableSVGMeter");
  expectDeclared<ScalableText>("ScalableText");
  expectDeclared<ScalableTextInput>("ScalableTextInput");
  expectDeclared<DeclarativeSvgDocument>("DeclarativeSvgDocument");
  expectDeclared<DeclarativeSvgItem>("DeclarativeSvgItem");
}

// Every type a skin may create, each with its class where the element name differs from it.
struct Creatable {
  // Also used as the objectName by which the test finds the created object, so each entry needs a
  // different one.
  const char* element;
  const char* className;  // null for the effects, which are QML files
};
// QObjProperty, QObjColorProperty, Translator and Browser are registered under "Velk" too but are
// left out of this table. A new type that skins may create needs an entry here as well as in the
// registry test's list.
const Creatable kCreatable[] = {
    {"Sampler", "Sampler"},
    {"QmlWaveformOverviewWidget", "QmlWaveformOverviewWidget"},
    {"QmlWaveformWidget", "QmlWaveformWidget"},
    {"SVGMarker", "SVGMarker"},
    {"CursorHidingMouseArea", "CursorHidingMouseArea"},
    {"DeclarativeMouseAndWheelArea", "DeclarativeMouseAndWheelArea"},
    {"VelkTempoTextEdit", "TempoTextEdit"},
    {"FontProperty", "VelkFontProperty"},
    {"VelkStringListPropertyModel", "VelkStringListPropertyModel"},
    {"VelkChildListPropertyModel", "VelkChildListPropertyModel"},
    {"DropZone", "QmlDropZone"},
    {"DragZone", "QmlDragZone"},
    {"ScalableRectangle", "ScalableRectangle"},
    {"ScalableSVGMeter", "ScalableSVGMeter"},
    {"ScalableText", "ScalableText"},
    {"ScalableTextInput", "ScalableTextInput"},
    {"SvgDocument", "DeclarativeSvgDocument"},
    {"SvgItem", "DeclarativeSvgItem"},
    {"Blur", nullptr},
    {"Colorize", nullptr},
    {"DropShadow", nullptr},
    {"Opacity", nullptr},
};

class RegistrationViewTest : public QmlViewFixture {};

TEST_F(RegistrationViewTest, OneSkinFileCreatesEveryCreatableType) {
  QByteArray qml = "import QtQuick 2.0\nimport Velk 1.0\nimport Effects 1.0\nItem { width: 200; height: 200\n";
  // The single arg() fills both places of %1, so the first entry becomes "Sampler { objectName:
  // 'Sampler' }".
  for (const Creatable& each : kCreatable)
    qml += QString("  %1 { objectName: '%1' }\n").arg(each.element).toUtf8();
  qml += "}\n";
  // One element that cannot be created makes the whole file fail; show() then reports the QML
  // errors and returns null.
  QQuickItem* top = show(qml);
  ASSERT_NE(top, nullptr);
  for (const Creatable& each : kCreatable) {
    SCOPED_TRACE(each.element);
    // Searches the object tree rather than the visual items, so elements that are no items, such
    // as Sampler, are found too.
    QObject* made = top->findChild<QObject*>(each.element);
    ASSERT_NE(made, nullptr);
    // An effect has no C++ class name to compare, so it only has to be a visual item.
    if (each.className)
      EXPECT_STREQ(made->metaObject()->className(), each.className);
    else
      EXPECT_NE(qobject_cast<QQuickItem*>(made), nullptr);
  }
}

// A context object with the panel's waveform models.
class SamplerTravelTest : public QmlViewOn<::testing::Test> {
protected:
  SamplerTravelTest() { services.skin = skinFolder(); }
  // The view shows the context object: it goes first.
  ~SamplerTravelTest() override { view.reset(); }

  // Declared before root, which takes pointers to these members: they are built before it and
  // destroyed after it.
  LocalStateMap states;
  FakePanelServices services;
  // QmlViewFixture gives its root no factory, which is why this fixture builds on QmlViewOn
  // directly.
  PanelComponentFactory factory;
  VelkScriptRoot root{states.map(), &services, &factory};
};

// The sampler property is bound once to the result of a script call and once to an element's id;
// both times the widget must hold the very same object, not a copy or a null pointer.
TEST_F(SamplerTravelTest, AWaveformTakesTheContextsSamplerAndTheSkinsOwn) {
  QQuickItem* top =
      showWith(&root,
               "import QtQuick 2.0\nimport Velk 1.0\n"
               "Item { width: 200; height: 100\n"
               "  Sampler { id: own; objectName: 'own' }\n"
               "  QmlWaveformWidget { objectName: 'deck'; width: 100; height: 50; sampler: "
               "Velk.getSampler('/Engine/Deck1/Sampler') }\n"
               "  QmlWaveformWidget { objectName: 'skins'; y: 50; width: 100; height: 50; sampler: own } }\n");
  ASSERT_NE(top, nullptr);
  auto* deck = item<QmlWaveformWidget>("deck");
  auto* skins = item<QmlWaveformWidget>("skins");
  ASSERT_NE(deck, nullptr);
  ASSERT_NE(skins, nullptr);
  // Asking the context again from C++ must give the pointer the skin's binding received, so the
  // path has to lead to one lasting object.
  EXPECT_EQ(deck->sampler(), root.getSampler("/Engine/Deck1/Sampler"));
  // Needed beside the comparison above, which two null pointers would pass.
  EXPECT_NE(deck->sampler(), nullptr);
  // findChild goes by objectName, not by id, which is why the skin gives its sampler both.
  EXPECT_EQ(skins->sampler(), top->findChild<Sampler*>("own"));
  EXPECT_NE(skins->sampler(), nullptr);
}

}  // namespace
