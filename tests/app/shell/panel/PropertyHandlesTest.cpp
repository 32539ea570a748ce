// The QML handles of state properties: colours with alpha last, scheme fonts with a stretch, the
// list models, the start-up observer and the file dialog object.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LocalStateMap.h"
#include "QuickItems.h"
#include "app/panel/DialogProvider.h"
#include "app/panel/QObjColorProperty.h"
#include "app/panel/VelkChildListPropertyModel.h"
#include "app/panel/VelkFileDialog.h"
#include "app/panel/VelkFontProperty.h"
#include "app/panel/VelkStringListPropertyModel.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "app/shell/panel/StartupProgressObserver.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/WarningCapture.h"

namespace PropertyHandlesTestLocal {

// QColor itself reads eight digits with alpha first, so "#1a2b3c4d" would give it alpha 0x1a. The
// parser has to take 0x4d from the end instead, and colorText() has to write it back there.
TEST(ColorTextTest, AlphaComesLast) {
  struct Case {
    const char* text;
    bool valid;
    int red, green, blue, alpha;
  };
  // Six digits and colour names come out opaque, with alpha 255. Seven or ten digits and unknown
  // names must give an invalid colour; their component values here are only fillers and are not
  // compared.
  const Case cases[] = {
      {"#1a2b3c4d", true, 0x1a, 0x2b, 0x3c, 0x4d}, {"#1A2B3C4D", true, 0x1a, 0x2b, 0x3c, 0x4d},
      {"#1a2b3c", true, 0x1a, 0x2b, 0x3c, 255},    {"#ff000088", true, 255, 0, 0, 0x88},
      {"yellow", true, 255, 255, 0, 255},          {"#1a2b3c4", false, 0, 0, 0, 0},
      {"#1a2b3c4d5e", false, 0, 0, 0, 0},          {"no colour", false, 0, 0, 0, 0},
  };
  for (const Case& each : cases) {
    const QColor color = QObjColorProperty::parseColor(each.text);
    EXPECT_EQ(color.isValid(), each.valid) << each.text;
    if (each.valid) {
      EXPECT_EQ(color, QColor(each.red, each.green, each.blue, each.alpha)) << each.text;
    }
  }
  EXPECT_EQ(QObjColorProperty::colorText(QColor(0x1a, 0x2b, 0x3c, 0x4d)), "#1a2b3c4d");
}

TEST(ColorHandleTest, FollowsTheTextAndWritesItBack) {
  LocalStateMap states;
  Property* property = states.text("/Scheme/Colors/Label", "#1a2b3c4d");
  QObjColorProperty handle(property);
  EXPECT_EQ(handle.getColor(), QColor(0x1a, 0x2b, 0x3c, 0x4d));
  QSignalSpy changed(&handle, &QObjColorProperty::colorChanged);
  // A change of one component rewrites the whole text from the handle's colour, so the other three
  // must survive it: after alpha 0x40 and red 0xff the text is "#ff2b3c40".
  handle.setAlpha(0x40);
  EXPECT_TRUE(property->stringTranslator()->string().endsWith("40"));
  EXPECT_EQ(handle.alpha(), 0x40);
  EXPECT_EQ(changed.count(), 2);  // the write, then the property's new state
  handle.setRed(0xff);
  EXPECT_EQ(property->stringTranslator()->string(), "#ff2b3c40");
  // The handle stays bound to the same property, so a text set from outside replaces what the
  // handle wrote, and a colour name is read as well as digits.
  states.text("/Scheme/Colors/Label", "blue");
  EXPECT_EQ(handle.color(), QColor(Qt::blue));
}

TEST(ColorHandleTest, WithoutATextStateItReadsRedAndKeepsWritesToItself) {
  LocalStateMap states;
  // Asking the map for a path creates the property but gives it no state, so there is no text
  // translator to read from or write to.
  Property* property = states.property("/Scheme/Colors/Missing");
  QObjColorProperty handle(property);
  EXPECT_EQ(handle.color(), QColor(Qt::red));
  EXPECT_EQ(handle.translatorType(), -1);
  // The capture starts after the handle was made, so the single warning counted below comes from
  // setColor().
  WarningCapture warnings;
  QSignalSpy changed(&handle, &QObjColorProperty::colorChanged);
  handle.setColor(QColor(1, 2, 3));
  // One signal and not two as with a text state: nothing reaches the property, so no new state
  // comes back from it.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(handle.color(), QColor(1, 2, 3));
  EXPECT_EQ(property->stateType(), StateType::None);
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_TRUE(warnings.warnings().at(0).contains("/Scheme/Colors/Missing"));

  // A state of another type counts as no text either, and the handle falls back to red again.
  Property* number = states.property("/Scheme/Colors/Number");
  number->setStateRaw(IntegerTranslator::createInitialState(3));
  EXPECT_EQ(QObjColorProperty(number).color(), QColor(Qt::red));
}

// The stretch is the eleventh field. No such field gives no value at all, which differs from 0 for
// one that is not a number or is negative. Values above 1000 are cut to 1000, and fields after the
// eleventh are ignored.
TEST(FontTextTest, TheStretchFieldFollowsTheTenFontFields) {
  const QString ten = "Sans,10,-1,5,75,0,0,0,0,0";
  struct Case {
    QString text;
    std::optional<int> stretch;
  };
  const Case cases[] = {{ten, std::nullopt}, {ten + ",110", 110}, {ten + ",5000", 1000},
                        {ten + ",x", 0},     {ten + ",-3", 0},    {ten + ",90,Bold", 90}};
  for (const Case& each : cases)
    EXPECT_EQ(VelkFontProperty::stretchField(each.text), each.stretch) << each.text.toStdString();
  // The second field is the point size and the fifth the weight, and both must still be read when
  // the extra stretch field follows.
  const QFont font = VelkFontProperty::parseFont(ten + ",110");
  EXPECT_EQ(font.family(), "Sans");
  EXPECT_EQ(font.pointSize(), 10);
  EXPECT_EQ(font.weight(), 75);
  EXPECT_EQ(font.stretch(), 110);
  // The round trip holds only if fontText() writes the stretch in the place where parseFont()
  // looks for it.
  EXPECT_EQ(VelkFontProperty::parseFont(VelkFontProperty::fontText(font)), font);
}

TEST(FontHandleTest, FollowsItsPropertyAndQmlOnesBindNothing) {
  LocalStateMap states;
  Property* property = states.text("/Scheme/Fonts/Label", "Sans,12,-1,5,50,0,0,0,0,0,120");
  VelkFontProperty handle(property);
  EXPECT_EQ(handle.font().pointSize(), 12);
  EXPECT_EQ(handle.font().stretch(), 120);
  QSignalSpy changed(&handle, &VelkFontProperty::fontChanged);
  // One new text gives one signal, although family, size and stretch all change with it.
  states.text("/Scheme/Fonts/Label", "Serif,9,-1,5,50,0,0,0,0,0");
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(handle.font().family(), "Serif");

  WarningCapture log;
  // A handle made without a property stays usable: it shows the default font, has no bound
  // property and leaves one debug line.
  VelkFontProperty unbound;
  EXPECT_EQ(unbound.font(), QFont());
  EXPECT_EQ(unbound.boundProperty(), nullptr);
  ASSERT_EQ(log.debugLines().size(), 1);
  EXPECT_TRUE(log.debugLines().at(0).endsWith("Prohibited"));
}

TEST(PropertyHandleTest, ShowsTranslatorTypeAndPath) {
  LocalStateMap states;
  Property* property = states.property("/Engine/Deck1/Play");
  QObjProperty handle(property);
  EXPECT_EQ(handle.path(), "/Engine/Deck1/Play");
  // Until the property has its first state there is no translator, and the type reads as -1
  // instead of one of the state types.
  EXPECT_EQ(handle.translator(), nullptr);
  EXPECT_EQ(handle.translatorType(), -1);
  QSignalSpy changed(&handle, SIGNAL(translatorChanged()));
  // The first state brings the translator, and the handle must signal that so that bindings made
  // earlier read it again.
  property->setStateRaw(IntegerTranslator::createInitialState(1));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_NE(handle.translator(), nullptr);
  EXPECT_EQ(handle.translatorType(), StateType::Integer);
}

TEST(PropertyHandleTest, ASkinThatDeclaresAHandleGetsALoadErrorAndThePanelGoesOn) {
  // The types must be registered before the QML text is loaded, or the import itself would fail
  // and the error would not carry the reason expected here.
  registerQmlTypes();
  struct Case {
    const char* type;
    const char* reason;
  };
  const Case cases[] = {
      {"QObjProperty", "QObjProperty: handed out by Velk.getProperty; a skin cannot create one"},
      {"QObjColorProperty", "QObjColorProperty: handed out by Velk.getColorProperty; a skin cannot create one"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.type);
    // The load has to come back with an error text; a handle type that ended the process would
    // take the whole test program with it.
    const QString errors = qmlLoadErrors(QString("import Velk 1.0\n%1 {}\n").arg(each.type).toUtf8());
    EXPECT_TRUE(errors.contains(each.reason)) << errors.toStdString();
  }
}

// The order of the members matters: they are destroyed from the last to the first, so the model
// goes before the handle it shows, and the handle before the map that its property came from.
class ChildListModelTest : public ::testing::Test {
protected:
  void SetUp() override {
    property = states.property("/Engine/Decks");
    handle = std::make_unique<QObjProperty>(property);
  }
  // Sets the whole list anew each time. The model gets no hint of what changed and has to find the
  // added and removed names itself.
  void children(const QStringList& names) {
    property->setStateRaw(ChildListTranslator::createInitialStateFromList(names));
  }
  LocalStateMap states;
  Property* property = nullptr;
  std::unique_ptr<QObjProperty> handle;
  VelkChildListPropertyModel model;
};

TEST_F(ChildListModelTest, RowsAreAppendedAndRemovedInPlace) {
  children({"a", "b"});
  QSignalSpy handleSet(&model, &PropertyListModel::statePropertyChanged);
  model.setStateProperty(handle.get());
  // Setting the same handle again must not signal a change, so the spy stays at 1.
  model.setStateProperty(handle.get());
  EXPECT_EQ(handleSet.count(), 1);
  EXPECT_EQ(model.stringList(), (QStringList{"a", "b"}));

  // The spies start after the first fill, so they count only what the later lists cause.
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  children({"a", "b", "c"});
  ASSERT_EQ(inserted.count(), 1);
  // The signal carries the parent, the first row and the last row. Adding "c" to two rows
  // therefore reports 2 and 2.
  EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
  EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);
  EXPECT_EQ(model.stringList(), (QStringList{"a", "b", "c"}));

  // Only "b" in row 1 goes; "c" moves up without being removed and inserted again, so a view keeps
  // its item.
  children({"a", "c"});
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
  EXPECT_EQ(model.stringList(), (QStringList{"a", "c"}));

  children({"c", "a"});  // a reorder alone is not shown
  EXPECT_EQ(model.stringList(), (QStringList{"a", "c"}));
  EXPECT_EQ(reset.count(), 0);

  // Going to an empty list and coming back from one are each a model reset, not row signals, which
  // brings the reset count to 1 and then 2.
  children({});
  EXPECT_EQ(reset.count(), 1);
  EXPECT_TRUE(model.stringList().isEmpty());
  children({"x"});
  EXPECT_EQ(reset.count(), 2);
  EXPECT_EQ(model.stringList(), (QStringList{"x"}));
}

TEST(StringListModelTest, ShowsTheEntriesOfTheChoice) {
  LocalStateMap states;
  Property* property = states.property("/Engine/Browser/CurrentView");
  property->setStateRaw(StringListTranslator::createInitialState(0, 0, {"Files", "Playlists"}));
  QObjProperty handle(property);
  VelkStringListPropertyModel model;
  model.setStateProperty(&handle);
  EXPECT_EQ(model.stringList(), (QStringList{"Files", "Playlists"}));
  property->setStateRaw(StringListTranslator::createInitialState(0, 0, {"Crates"}));
  EXPECT_EQ(model.stringList(), (QStringList{"Crates"}));
  // Without a handle the model stops following but keeps its last entries, so "Other" never shows
  // up.
  model.setStateProperty(nullptr);
  property->setStateRaw(StringListTranslator::createInitialState(0, 0, {"Other"}));
  EXPECT_EQ(model.stringList(), (QStringList{"Crates"}));
}

State progress(float value) {
  return NormalizedFloatTranslator::createInitialState(value, 0, 0, 1, 0.01f, "%.2f");
}

TEST(StartupProgressTest, EngineLoadedComesAtOneAlsoForAnObserverMadeThere) {
  LocalStateMap states;
  Property* property = states.property("/Engine/StartupProgress");
  property->setStateRaw(progress(0.5f));
  StartupProgressObserver observer(nullptr, property);
  QSignalSpy loaded(&observer, &StartupProgressObserver::engineLoaded);
  QCoreApplication::processEvents();
  EXPECT_EQ(loaded.count(), 0);
  property->setStateRaw(progress(1.0f));
  // wait() counts only signals that arrive while it waits. The signal must therefore come from the
  // event loop and not from inside setStateRaw(), or this would run into the time-out.
  EXPECT_TRUE(loaded.wait(5000));
  EXPECT_EQ(loaded.count(), 1);

  // Made at 1.0: the signal reaches a receiver connected after the construction.
  StartupProgressObserver late(nullptr, property);
  QSignalSpy lateLoaded(&late, &StartupProgressObserver::engineLoaded);
  EXPECT_TRUE(lateLoaded.wait(5000));
}

// Answers at once with a prepared file name instead of opening a window, and keeps the captions it
// was asked with.
class AnsweringDialogs : public DialogProvider {
public:
  QString getOpenFileName(QWidget*, const QString& caption, const QString&, const QString&) override {
    captions.append(caption);
    return answer;
  }
  QStringList captions;
  QString answer;
};

TEST(FileDialogObjectTest, ReportsTheChosenFileOrNothing) {
  AnsweringDialogs dialogs;
  DialogProvider::install(&dialogs);
  VelkFileDialog dialog(nullptr);
  QSignalSpy finished(&dialog, &VelkFileDialog::finished);
  dialogs.answer = "/music/a.mp3";
  // No caption has been set yet, so the dialog must fall back to "Open File".
  dialog.getOpenFileName();
  dialog.caption = "Pick";
  // An empty name stands for a cancelled dialog. finished() must come all the same, with an empty
  // text, so that a waiting skin is told.
  dialogs.answer.clear();
  dialog.getOpenFileName();
  // The provider is a local object, so it is taken out before the checks: a failed ASSERT returns
  // at once and would otherwise leave a pointer to a destroyed object installed.
  DialogProvider::install(nullptr);
  EXPECT_EQ(dialogs.captions, (QStringList{"Open File", "Pick"}));
  ASSERT_EQ(finished.count(), 2);
  EXPECT_EQ(finished.at(0).at(0).toString(), "/music/a.mp3");
  EXPECT_TRUE(finished.at(1).at(0).toString().isEmpty());
}

}  // namespace PropertyHandlesTestLocal
