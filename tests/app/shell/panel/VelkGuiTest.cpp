// The GUI root on a state map of the test's own: which skin it shows and stores, the languages it
// offers and the switches it stores for the next start, the two maximised areas, the close request
// and the end two ticks after the engine's "/Engine/GuiQuit".

#include <gtest/gtest.h>
#include <private/qhashedstring_p.h>
#include <private/qqmlmetatype_p.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "LocalStateMap.h"
#include "app/panel/DeclarativeDialog.h"
#include "app/panel/DeclarativeMessageBox.h"
#include "app/panel/PanelServices.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/LanguageList.h"
#include "app/shell/panel/SkinFolders.h"
#include "app/shell/panel/VelkFontDialog.h"
#include "app/shell/panel/VelkGUI.h"
#include "app/shell/panel/VelkStyle.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/WarningCapture.h"

namespace {

// The main file first: a folder with only it is no skin.
const char* const kSkinFiles[] = {"Velk.qml", "SplashScreen.qml", "MessageBox.qml", "Content/Main.qml",
                                  "Content/Splash.qml"};

// Each test gets its own folder holding the settings file and the application's skins, so nothing
// outside it is written. The GUI is not built in the set-up: a test first stores the settings or
// changes the skins it is about, then calls makeGui().
class VelkGuiTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Must come before the first setting() call, because QSettings objects made afterwards resolve
    // their file under this path; a write before it would land in the user's own configuration.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.filePath("config"));
    setting("ApplicationPath", folder.filePath("app") + "/");
    for (const char* skin : {"Default", "Other", "Third"})
      addSkin(skin, std::size(kSkinFiles));
    // With a count of 1 only Velk.qml is copied, the first entry of kSkinFiles. "Empty" below gets
    // its folder and no file, so there are two kinds of incomplete skin beside the three complete
    // ones.
    addSkin("MainOnly", 1);
    QDir().mkpath(skinsRoot() + "/Empty");
    // Both properties need a state before the GUI exists, since the tests read and set them
    // through their translators; they start out as not triggered.
    for (const char* path : {"/Engine/Quit", "/Engine/GuiQuit"})
      states.property(path)->setStateRaw(ActionTriggerTranslator::createInitialState(false, false, "", ""));
  }
  void TearDown() override {
    // The GUI goes while the state map it was given and the settings folder still exist; only then
    // is the settings file removed. Its path follows from the folder set in SetUp and the two
    // names used in setting().
    gui.reset();
    QFile::remove(folder.filePath("config/Corvane/Velk.conf"));
  }

  QString skinsRoot() const { return folder.filePath("app/Skins"); }
  // Copies the first `files` entries of kSkinFiles, so the order of that array decides what a
  // partial skin holds. The name must be new to the folder: QFile::copy does not overwrite and
  // returns false for an existing target.
  void addSkin(const QString& name, size_t files) {
    QDir().mkpath(skinsRoot() + "/" + name + "/Content");
    for (size_t file = 0; file < files; ++file)
      ASSERT_TRUE(QFile::copy(QString(VELK_SKINS_DIR) + "/Default/" + kSkinFiles[file],
                              skinsRoot() + "/" + name + "/" + kSkinFiles[file]));
  }
  // A temporary QSettings per call: its destructor writes the change out, and a later reader in
  // this process sees the value at once, whether that is the test or the GUI.
  static void setting(const QString& key, const QVariant& value) { QSettings("Corvane", "Velk").setValue(key, value); }
  static QVariant setting(const QString& key) { return QSettings("Corvane", "Velk").value(key); }

  void makeGui() {
    gui = std::make_unique<VelkGUI>(nullptr, states.map(), nullptr);
    gui->start();
  }
  /// The engine reports that it has loaded: the main skin comes.
  void finishStartup() {
    states.property("/Engine/StartupProgress")
        ->setStateRaw(NormalizedFloatTranslator::createInitialState(1.0f, 0, 0, 1, 0.01f, "%.2f"));
    // The view is made from the event loop some time after the progress is complete, so the wait
    // has to process events; view() stays null until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui->view() != nullptr; }, 10000));
  }
  ilx::RefPtr<StringListTranslator> list(const char* path) {
    return states.property(path)->translatorAs<StringListTranslator>();
  }
  ilx::RefPtr<TwoStateTranslator> twoState(const char* path) {
    return states.property(path)->translatorAs<TwoStateTranslator>();
  }
  // Needs a loaded main skin, because view() is null before finishStartup() and for a moment while
  // skins are switched.
  QString shownFile() const { return gui->view()->source().toLocalFile(); }

  QTemporaryDir folder;
  LocalStateMap states;
  // Declared last so that it is destroyed first if a test leaves it set: the GUI holds on to the
  // map in `states`.
  std::unique_ptr<VelkGUI> gui;
};

TEST_F(VelkGuiTest, OnlyCompleteSkinsAreOfferedAndAStoredSkinThatCannotLoadFallsBackToDefaultAndIsKept) {
  // `stored` is the skin name in the settings, `shown` the folder really used, and `selected`
  // tells whether the stored name is among the offered skins. It is false exactly where Default
  // steps in.
  struct Case {
    const char* stored;
    const char* shown;
    bool selected;
  };
  for (const Case& each : {Case{"Other", "Other", true}, Case{"Gone", "Default", false},
                           Case{"MainOnly", "Default", false}, Case{"Empty", "Default", false}}) {
    SCOPED_TRACE(each.stored);
    setting("Skin", each.stored);
    // Made before the GUI so that a warning given during its construction or start is caught too.
    WarningCapture warnings;
    makeGui();
    ilx::RefPtr<StringListTranslator> skins = list("/GUI/SelectSkin");
    ASSERT_TRUE(skins);
    QStringList offered = skins->entries();
    // Sorted because the test is about which skins are offered, not about the order in which the
    // folders were found.
    offered.sort();
    EXPECT_EQ(offered, QStringList({"Default", "Other", "Third"}));
    // A negative index means that no entry is selected. For "Gone" the list therefore points at
    // nothing, although Default is the skin on the screen.
    EXPECT_EQ(skins->index() >= 0, each.selected);
    EXPECT_EQ(QDir(gui->skinDir()).dirName(), each.shown);
    finishStartup();
    EXPECT_EQ(shownFile(), skinsRoot() + "/" + each.shown + "/Velk.qml");
    EXPECT_EQ(gui->view()->status(), QQuickWidget::Ready);
    EXPECT_EQ(setting("Skin").toString(), each.stored) << "the stored choice stays until the user picks one";
    // The warning appears exactly when the fallback happens: for "Other" both sides are false, for
    // the other three both are true.
    EXPECT_EQ(!warnings.warnings().filter("showing the skin Default").isEmpty(), !each.selected);
    gui.reset();
  }
}

/// How often the skin's types have been registered in this process.
int dragZoneRegistrations() {
  // Every registration adds an entry of its own to the list of types, so registering DragZone a
  // second time raises the count instead of replacing the first entry. The comparison yields 0 or
  // 1 for each type.
  int count = 0;
  for (const QQmlType& type : QQmlMetaType::qmlAllTypes())
    count += QString(type.module()) == "Velk" && type.elementName() == "DragZone";
  return count;
}

TEST_F(VelkGuiTest, EachGuiRootRegistersTheSkinsTypesOnceBeforeTheSplash) {
  // A splash of the skin's own types.
  QFile splash(skinsRoot() + "/Default/SplashScreen.qml");
  ASSERT_TRUE(splash.open(QIODevice::WriteOnly | QIODevice::Truncate));
  splash.write(
      "import QtQuick 2.0\nimport Velk 1.0\nItem { width: 100; height: 100\n"
      "  DragZone { objectName: 'zone'; anchors.fill: parent } }\n");
  splash.close();
  // Two roots one after the other, each measured from a fresh count: starting at n, the first
  // constructor leads to n + 1 and the second to n + 2, while start() adds nothing in either
  // round.
  for (int root = 0; root < 2; ++root) {
    SCOPED_TRACE(root);
    const int before = dragZoneRegistrations();
    gui = std::make_unique<VelkGUI>(nullptr, states.map(), nullptr);
    EXPECT_EQ(dragZoneRegistrations(), before + 1);
    gui->start();
    EXPECT_EQ(dragZoneRegistrations(), before + 1);
    DeclarativeDialog* shown = nullptr;
    // The splash is found as the visible top-level DeclarativeDialog. The previous root is
    // destroyed at the end of each round, so its splash is not mistaken for the new one.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<DeclarativeDialog*>(widget); dialog && dialog->isVisible())
        shown = dialog;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->view(), nullptr);
    EXPECT_EQ(shown->view()->status(), QQuickWidget::Ready);
    // Finding the item by its objectName shows that DragZone was really created, which needs the
    // type to be registered before the splash file is loaded.
    EXPECT_NE(shown->view()->rootObject()->findChild<QQuickItem*>("zone"), nullptr);
    gui.reset();
  }
}

// Whether the main skin's view existed when the splash first painted.
class FirstPaint : public QObject {
public:
  explicit FirstPaint(VelkGUI* gui) : _gui(gui) {}
  bool painted = false;
  bool mainSkinThen = false;

protected:
  // Only the first paint is recorded; later ones leave both flags alone, so the answer cannot
  // change once the main skin has come. The base class returns false, which lets the event go on
  // to the splash and be drawn.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted) {
      painted = true;
      mainSkinThen = _gui->view() != nullptr;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  VelkGUI* const _gui;
};

TEST_F(VelkGuiTest, TheSplashDrawsBeforeTheMainSkinLoadsEvenWhenTheEngineIsAlreadyUp) {
  makeGui();
  DeclarativeDialog* splash = nullptr;
  // The script root can hold other dialogs, so the splash is picked by the name of its QML file.
  for (DeclarativeDialog* dialog : gui->scriptRoot()->dialogs())
    if (dialog->qmlPath().endsWith("SplashScreen.qml"))
      splash = dialog;
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(splash->view(), nullptr);
  FirstPaint paint(gui.get());
  // Installed before anything runs the event loop. The first paint is delivered during
  // finishStartup(), and a filter added after that would miss it.
  splash->view()->installEventFilter(&paint);
  // Above the windows earlier tests left on the screen, which would hide it from its first paint.
  splash->raise();
  // The engine's start-up ends before the splash had a chance to draw (its progress arrives with
  // the panel's first states): the main skin, long to load, must not hold an undrawn splash.
  finishStartup();
  // Checked first because mainSkinThen also stays false when no paint was seen at all; the second
  // expectation means something only if this one holds.
  EXPECT_TRUE(paint.painted) << "the splash drew";
  EXPECT_FALSE(paint.mainSkinThen) << "the main skin loaded after the splash's first drawing";
}

TEST_F(VelkGuiTest, TheBrowserReachesTheSkinsWidgetStyleThroughTheContextObject) {
  makeGui();
  ASSERT_NE(gui->scriptRoot(), nullptr);
  PanelServices* services = gui->scriptRoot()->services();
  ASSERT_NE(services, nullptr);
  ASSERT_NE(services->widgetStyle(), nullptr);
  // Compared as QStyle pointers, so this asks for the very same style object and not just one of
  // the same kind.
  EXPECT_EQ(services->widgetStyle(), static_cast<QStyle*>(gui->velkStyle()));
  EXPECT_NE(services->widgetStyle(), QApplication::style()) << "the skin's style is not the application's";
}

TEST_F(VelkGuiTest, APickedSkinIsStoredOnlyOnceItHasLoaded) {
  makeGui();
  finishStartup();
  ilx::RefPtr<StringListTranslator> skins = list("/GUI/SelectSkin");
  ASSERT_TRUE(skins);

  skins->setIndex(skins->indexOf("Other"));
  // The view is null between the old skin and the new one, hence the check before shownFile()
  // reads it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return gui->view() && shownFile().contains("/Other/"); }, 10000))
      << "the old view goes and the new skin loads a moment later";
  EXPECT_EQ(setting("Skin").toString(), "Other");

  // A listed skin that has lost a file since the list was made: Default shows, "Other" stays.
  ASSERT_TRUE(QFile::remove(skinsRoot() + "/Third/SplashScreen.qml"));
  WarningCapture warnings;
  // The list still has "Third" because it was made while the skin was complete; the missing file
  // is noticed only when the skin is picked.
  skins->setIndex(skins->indexOf("Third"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gui->view() && shownFile().contains("/Default/"); }, 10000));
  EXPECT_TRUE(!warnings.warnings().filter("showing the skin Default").isEmpty());
  // Default is on the screen now, yet the setting names the last skin that was picked and did
  // load, so the fallback is not stored as a choice.
  EXPECT_EQ(setting("Skin").toString(), "Other");
}

TEST_F(VelkGuiTest, TheFontTunerShowsTheSchemesPlatformFontsOnlyWhenTheSettingAsks) {
  makeGui();
  EXPECT_EQ(gui->fontDialog(), nullptr);
  gui.reset();
  // The fixture copies only the files in kSkinFiles, which include no scheme. The tuner lists the
  // fonts of the loaded scheme, so the file has to be there before the second GUI is made.
  ASSERT_TRUE(QDir().mkpath(skinsRoot() + "/Default/Schemes"));
  ASSERT_TRUE(QFile::copy(QString(VELK_SKINS_DIR) + "/Default/Schemes/Default.scheme",
                          skinsRoot() + "/Default/Schemes/Default.scheme"));
  setting("ShowFontDialog", true);
  makeGui();
  VelkFontDialog* tuner = gui->fontDialog();
  ASSERT_NE(tuner, nullptr);
  EXPECT_TRUE(tuner->isVisible());
  EXPECT_TRUE(tuner->isWindow());
  const QList<QLineEdit*> paths = tuner->findChildren<QLineEdit*>("pathLineEdit");
  const QList<QLineEdit*> fonts = tuner->findChildren<QLineEdit*>("fontLineEdit");
  // Path and font lines belong together by position: entry 2 of `paths` names the font whose
  // description is entry 2 of `fonts`. The expectations at 0, 2, 16 and 21 pin that order.
  ASSERT_EQ(paths.size(), 22);
  EXPECT_EQ(paths.first()->text(), "/Scheme/Browser/Fonts/HeaderView_win");
  EXPECT_EQ(paths.at(16)->text(), "/Scheme/Fonts/ToolTip_win");
  EXPECT_EQ(paths.last()->text(), "/Scheme/Fonts/MessageBox/ContinuousText_win");

  // The lines show the loaded scheme, and what they store reaches the skin's font handles.
  ASSERT_EQ(paths.at(2)->text(), "/Scheme/Fonts/Artist_win");
  EXPECT_EQ(fonts.at(2)->text(), "DejaVu Sans Condensed,10,-1,5,50,0,0,0,0,0");
  // The handle is asked for without the "_win" ending that the tuner's path carries, so the two
  // sides name the same font differently.
  VelkFontProperty* artist = gui->scriptRoot()->getPlatformFontProperty("/Scheme/Fonts/Artist");
  EXPECT_EQ(artist->font().pointSize(), 10);
  fonts.at(2)->setText("DejaVu Sans Condensed,17,-1,5,75,0,0,0,0,0");
  // setText() alone does not emit returnPressed, so the signal is raised by name, as if the user
  // had pressed Return. The new text changes the size from 10 to 17 and the weight from 50,
  // normal, to 75, bold.
  QMetaObject::invokeMethod(fonts.at(2), "returnPressed");
  EXPECT_EQ(artist->font().pointSize(), 17);
  EXPECT_TRUE(artist->font().bold());
}

// What the set-up page changes for the next start: each of the program's switches starts as its
// setting and stores what it is turned to; a language picked is stored once the box that tells of
// the restart is closed, as the code of its translation file.
TEST_F(VelkGuiTest, TheSwitchesAndTheLanguageAreStoredAsTheSettingsTheNextStartReads) {
  ASSERT_TRUE(QDir().mkpath(folder.filePath("app/translations")));
  for (const char* code : {"de_DE", "fr_FR"})
    ASSERT_TRUE(QFile::copy(QString(VELK_TEST_TRANSLATIONS) + "/Velk_2_0_" + code + ".qm",
                            folder.filePath(QString("app/translations/Velk_2_0_") + code + ".qm")));
  // Stored before makeGui() because the switches and the language list take their starting values
  // from the settings. EngineDebugOutput is left unset on purpose of the table below, which
  // expects it to start as off.
  setting("Language", "fr_FR");
  setting("ShowDebugWindows", true);
  setting("ShowFontDialog", false);
  makeGui();

  struct Case {
    const char* name;
    bool stored;
  };
  for (const Case& each :
       {Case{"ShowDebugWindows", true}, Case{"EngineDebugOutput", false}, Case{"ShowFontDialog", false}}) {
    SCOPED_TRACE(each.name);
    ilx::RefPtr<TwoStateTranslator> choice = twoState((std::string("/GUI/") + each.name).c_str());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->state(), each.stored);
    const auto text = [](bool on) { return QString(on ? "true" : "false"); };
    // Turned to the opposite and back, so both values are seen being stored whatever the start
    // was: ShowDebugWindows goes from true to "false" and again to "true".
    choice->setState(!each.stored);
    EXPECT_EQ(setting(each.name).toString(), text(!each.stored));
    choice->setState(each.stored);
    EXPECT_EQ(setting(each.name).toString(), text(each.stored));
  }

  ilx::RefPtr<StringListTranslator> languages = list("/GUI/SelectLanguage");
  ASSERT_TRUE(languages);
  EXPECT_EQ(languages->entries(), QStringList({"Deutsch", "Français"}));
  // The setting holds the code fr_FR while the list shows the language's own name, so the GUI has
  // translated one into the other.
  EXPECT_EQ(languages->string(), "Français");
  languages->setIndex(0);
  ASSERT_EQ(gui->scriptRoot()->messageBoxes().size(), 1) << "the change waits for the restart's box";
  // While the box is open the setting still has the old code; only done() below lets the new one,
  // de_DE, be written.
  EXPECT_EQ(setting("Language").toString(), "fr_FR");
  auto* box = qobject_cast<DeclarativeMessageBox*>(gui->scriptRoot()->messageBoxes().first());
  ASSERT_NE(box, nullptr);
  box->done(1);
  EXPECT_EQ(list("/GUI/SelectLanguage")->string(), "Deutsch");
  EXPECT_EQ(setting("Language").toString(), "de_DE");
}

TEST_F(VelkGuiTest, TheBrowserAndTheWaveformsAreNeverBothMaximised) {
  makeGui();
  struct Case {
    const char* first;
    const char* second;
  };
  // Both orders are tried, since each area has to give way to the other.
  for (const Case& each : {Case{"/GUI/MaximizedBrowser", "/GUI/MaximizedWaveforms"},
                           Case{"/GUI/MaximizedWaveforms", "/GUI/MaximizedBrowser"}}) {
    SCOPED_TRACE(each.second);
    twoState(each.first)->setState(true);
    EXPECT_TRUE(twoState(each.first)->state());
    twoState(each.second)->setState(true);
    EXPECT_TRUE(twoState(each.second)->state());
    EXPECT_FALSE(twoState(each.first)->state()) << "the one turned on last wins";
    // The first switch is already off here, so this leaves both off and the next round starts from
    // the same state.
    twoState(each.second)->setState(false);
  }
}

TEST_F(VelkGuiTest, ACloseRequestAsksToQuitAndTheEngineAnswerEndsOnTheSecondTick) {
  makeGui();
  finishStartup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(gui.get()));

  EXPECT_FALSE(gui->close()) << "the first close only asks";
  ASSERT_EQ(gui->scriptRoot()->messageBoxes().size(), 1) << "the quit filter asks the user";
  // Asking is not yet quitting: the engine's property stays off until the box is answered.
  EXPECT_FALSE(twoState("/Engine/Quit")->state());
  auto* box = qobject_cast<DeclarativeMessageBox*>(gui->scriptRoot()->messageBoxes().first());
  ASSERT_NE(box, nullptr);
  box->done(1);
  EXPECT_TRUE(twoState("/Engine/Quit")->state()) << "Yes sets the quit";

  // Moved before the engine's answer so that the saved rectangle has to be the present one and not
  // a position stored earlier.
  gui->move(120, 90);
  twoState("/Engine/GuiQuit")->setState(true);
  EXPECT_EQ(setting("Geometry").toRect(), gui->geometry()) << "the geometry is saved at once";
  // The ticks are called by hand with no event loop in between, so the test decides their number:
  // after one the window still stands, after two it is closed.
  gui->idle();
  EXPECT_TRUE(gui->isVisible());
  gui->idle();
  EXPECT_FALSE(gui->isVisible()) << "every window closes on the second tick";
}

// Four files give three entries. de_AT and de_DE both call themselves "Deutsch", and the map keeps
// one code per name, that of de_DE, which comes later.
TEST(LanguageList, OneEntryPerLanguageNameTheLaterFileWins) {
  QTemporaryDir folder;
  for (const char* code : {"de_AT", "de_DE", "fr_FR"})
    ASSERT_TRUE(QFile::copy(QString(VELK_TEST_TRANSLATIONS) + "/Velk_2_0_" + code + ".qm",
                            folder.filePath(QString("Velk_2_0_") + code + ".qm")));
  // The content cannot be loaded as a translation, so the file has no language name of its own to
  // offer. It is still listed, as "Italian" for it_IT, along with a warning.
  QFile broken(folder.filePath("Velk_2_0_it_IT.qm"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a translation");
  broken.close();

  WarningCapture warnings;
  const QMap<QString, QString> languages = collectLanguages(folder.path());
  const QMap<QString, QString> expected = {{"Deutsch", "de_DE"}, {"Français", "fr_FR"}, {"Italian", "it_IT"}};
  EXPECT_EQ(languages, expected);
  EXPECT_TRUE(!warnings.warnings().filter("Could not load").isEmpty());
}

}  // namespace
