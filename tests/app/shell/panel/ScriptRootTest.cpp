// The QML context object "Velk": handles by path, readiness, keyboard states, dialogs into
// properties, controller learning over a real port, and the utilities.

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "LocalStateMap.h"
#include "PanelLink.h"
#include "app/panel/DialogProvider.h"
#include "app/panel/PanelComponentFactory.h"
#include "app/panel/Sampler.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/keyboard/KeyboardHandler.h"
#include "common/state/StateMessage.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "fakes/AnsweringDialogs.h"
#include "fakes/FakePanelServices.h"
#include "fakes/WarningCapture.h"

namespace {

// The root is given the addresses of the map and the services, so it is declared last and
// destroyed first. It gets no component factory; the test that needs sampler models builds its own
// root with one.
class ScriptRootTest : public ::testing::Test {
protected:
  // Tells which keyboard state is active: true with "Default", false while a raised "All" state is
  // on top. The tests below use it to see whether a state was raised, lowered or destroyed.
  bool capturing() { return services.keyboard->keyboardHandler()->captureEnabled(); }

  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root{states.map(), &services, nullptr};
};

TEST_F(ScriptRootTest, OneHandlePerPropertyAndClass) {
  // A path must begin with a slash; this one and the empty path give null.
  EXPECT_EQ(root.getProperty("Engine/Deck1"), nullptr);
  EXPECT_EQ(root.getProperty(""), nullptr);
  QObjProperty* handle = root.getProperty("/Engine/Browser/CurrentView");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(root.getProperty("/Engine/Browser/CurrentView"), handle);
  // Without C++ ownership the QML engine could collect an object that the root will hand out again
  // for the same path.
  EXPECT_EQ(QQmlEngine::objectOwnership(handle), QQmlEngine::CppOwnership);
  QObjColorProperty* color = root.getColorProperty("/Engine/Browser/CurrentView");
  // A colour handle is a separate object even for the same path. The casts to QObject let two
  // different pointer types be compared.
  EXPECT_NE(static_cast<QObject*>(color), static_cast<QObject*>(handle));
  EXPECT_EQ(root.getColorProperty("/Engine/Browser/CurrentView"), color);

  VelkFontProperty* platform = root.getPlatformFontProperty("/Scheme/Fonts/Label");
  ASSERT_NE(platform, nullptr);
  // The platform handle adds "_win" to the path, so "Label" becomes "Label_win", the form of the
  // font keys in the scheme files.
  EXPECT_EQ(platform->path(), "/Scheme/Fonts/Label_win");
  EXPECT_NE(root.getFontProperty("/Scheme/Fonts/Label"), platform);

  WarningCapture warnings;
  // An empty path gives a usable handle with the default font and a warning, where getProperty
  // gives null for the same input.
  VelkFontProperty* empty = root.getFontProperty("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->font(), QFont());
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_TRUE(warnings.warnings().at(0).endsWith("Path is empty"));
}

TEST(ScriptRootWithoutMapTest, HandsOutNothing) {
  FakePanelServices services;
  VelkScriptRoot root(nullptr, &services, nullptr);
  WarningCapture warnings;
  EXPECT_EQ(root.getProperty("/A"), nullptr);
  EXPECT_EQ(root.getColorProperty("/A"), nullptr);
  // Property and colour lookups without a map are silent. The two font lookups that follow warn
  // once each, which makes the count of two below.
  EXPECT_TRUE(warnings.warnings().isEmpty());
  EXPECT_EQ(root.getFontProperty("/A"), nullptr);
  EXPECT_EQ(root.getPlatformFontProperty("/A"), nullptr);
  ASSERT_EQ(warnings.warnings().size(), 2);
  EXPECT_TRUE(warnings.warnings().at(1).endsWith("No StateMap"));
  EXPECT_EQ(root.getSampler("/Engine/Deck1/Sampler"), nullptr);
}

TEST(ScriptRootSamplerTest, WaveformModelsComeFromTheFactory) {
  LocalStateMap states;
  FakePanelServices services;
  PanelComponentFactory factory;
  VelkScriptRoot root(states.map(), &services, &factory);
  Sampler* deck1 = root.getSampler("/Engine/Deck1/Sampler");
  ASSERT_NE(deck1, nullptr);
  // Decks count from one in the path and from zero in the index, so Deck1 gives 0.
  EXPECT_EQ(deck1->deckIndex(), 0);
  // Asking again for the same path gives the same model; another deck's path gives another one.
  EXPECT_EQ(root.getSampler("/Engine/Deck1/Sampler"), deck1);
  EXPECT_NE(root.getSampler("/Engine/Deck2/Sampler"), deck1);
  EXPECT_EQ(QQmlEngine::objectOwnership(deck1), QQmlEngine::CppOwnership) << "the list deletes its models";
  EXPECT_NE(root.waveformRequestWriter(), nullptr);
}

// velkReady needs the browser and the engine's answer for every readiness property; the signal
// comes once, from whichever is second.
TEST_F(ScriptRootTest, ReadyOnceFromTheSecondCondition) {
  for (bool browserFirst : {true, false}) {
    // Each order starts with a new map and root, because answers stay in the map and readiness is
    // reported once per root.
    LocalStateMap fresh;
    VelkScriptRoot subject(fresh.map(), &services, nullptr);
    QSignalSpy ready(&subject, &VelkScriptRoot::velkReadyChanged);
    auto answerAll = [&] {
      // Checked before each answer, so the root must still be waiting even when a single path is
      // left. The value 0 is enough: it is the presence of a state that counts.
      for (const char* path : VelkScriptRoot::kReadinessPaths) {
        EXPECT_FALSE(subject.velkReady());
        fresh.property(path)->setStateRaw(IntegerTranslator::createInitialState(0));
      }
    };
    if (browserFirst) {
      subject.setBrowserReady();
      answerAll();
    } else {
      answerAll();
      EXPECT_FALSE(subject.velkReady());
      EXPECT_EQ(ready.count(), 0);
      subject.setBrowserReady();
    }
    EXPECT_TRUE(subject.velkReady());
    // Both conditions are reported again after readiness, the second with a new value, and neither
    // may bring another signal.
    subject.setBrowserReady();
    fresh.property(VelkScriptRoot::kReadinessPaths[0])->setStateRaw(IntegerTranslator::createInitialState(1));
    EXPECT_EQ(ready.count(), 1) << "browser first: " << browserFirst;
  }
}

// A loaded main view stands for the browser's data when the skin has no browser item; with one, the
// browser itself tells.
TEST_F(ScriptRootTest, AMainViewWithoutABrowserIsReadyOnceLoaded) {
  for (bool withBrowser : {false, true}) {
    LocalStateMap fresh;
    VelkScriptRoot subject(fresh.map(), &services, nullptr);
    // The engine's part is answered in advance, so the browser is the one condition left open.
    for (const char* path : VelkScriptRoot::kReadinessPaths)
      fresh.property(path)->setStateRaw(IntegerTranslator::createInitialState(0));
    QObject browser;
    // A plain QObject is enough to stand for the browser item. Its presence alone keeps the loaded
    // view from counting as ready.
    if (withBrowser)
      subject.setBrowserItem(&browser);
    subject.mainViewLoaded();
    EXPECT_EQ(subject.velkReady(), !withBrowser) << "with browser: " << withBrowser;
    // browser is declared after subject and so destroyed first. Clearing it here keeps the root
    // from holding a pointer to an object that is gone.
    subject.clearBrowserItem();
  }
}

TEST_F(ScriptRootTest, AKeyboardStateHandleDestroysItsStateWithTheLastCopy) {
  const int free = services.keyboard->createState("");
  services.keyboard->destroyState(free);  // the next state takes this id
  KeyboardStateHandle first = KeyboardStateHandle::create("All", &root);
  KeyboardStateHandle second = first;
  KeyboardStateHandle third;
  third = second;
  // Assigning a handle to itself must not release the state it still needs.
  third = third;
  second.raise();
  EXPECT_FALSE(capturing());  // one shared state
  // Two of the three copies are dropped, yet third can still lower and raise the state. reset()
  // lowers it without giving it up, as the raise after it shows.
  first = KeyboardStateHandle();
  second = KeyboardStateHandle();
  third.reset();
  EXPECT_TRUE(capturing());
  third.raise();
  EXPECT_FALSE(capturing());
  third = KeyboardStateHandle();  // the last: the state goes, and "Default" is active again
  EXPECT_TRUE(capturing());
  // An id is given out again once its state is destroyed. Getting the number noted at the start
  // proves that the last copy freed it.
  EXPECT_EQ(services.keyboard->createState(""), free);
}

TEST_F(ScriptRootTest, ASavedFileGetsTheFilterExtensionAndSetsTheDialogFolder) {
  AnsweringDialogs dialogs;
  services.folder = "/start";
  Property* target = states.text("/GUI/Recording/File", "");
  // Starts as true, so the check also fails if the dialog never opens and the callback does not
  // run.
  bool capturedWhileOpen = true;
  dialogs.whileOpen = [&] { capturedWhileOpen = capturing(); };
  dialogs.answer = "/a/set";
  // An empty folder argument means the remembered folder, here /start. The second call below names
  // /elsewhere, which then wins over the remembered /a.
  root.setSaveFileName("/GUI/Recording/File", "*.xml", "");
  EXPECT_FALSE(capturedWhileOpen);  // every key went to the dialog
  EXPECT_TRUE(capturing());
  EXPECT_EQ(target->stringTranslator()->string(), "/a/set.xml");
  // The folder part of the answer /a/set is kept for the next dialog.
  EXPECT_EQ(services.folder, "/a");

  dialogs.answer.clear();  // cancelled: nothing written, the folder stays
  root.setSaveFileName("/GUI/Recording/File", "*.xml", "/elsewhere");
  EXPECT_EQ(target->stringTranslator()->string(), "/a/set.xml");
  EXPECT_EQ(services.folder, "/a");
  EXPECT_EQ(dialogs.asked, (QStringList{"Save File|/start|*.xml", "Save File|/elsewhere|*.xml"}));
}

TEST_F(ScriptRootTest, SaveFiltersWithoutAStarShowTheirExtension) {
  AnsweringDialogs dialogs;
  // Just the filter passed to the dialog matters here. A star goes in front of the ending, and
  // text before the dot is dropped, so "set.xml" becomes "*.xml", while "xml" without a dot
  // becomes "*xml".
  for (const char* filter : {"xml", ".xml", "set.xml", ""})
    root.setSaveFileName("/GUI/File", filter, "/f");
  EXPECT_EQ(dialogs.asked,
            (QStringList{"Save File|/f|*xml", "Save File|/f|*.xml", "Save File|/f|*.xml", "Save File|/f|"}));
}

TEST(AppendDefaultExtensionTest, AddsTheFilterExtensionUnlessPresent) {
  struct Case {
    const char* filter;
    const char* name;
    const char* result;
  };
  // An ending that is already there is recognised in either case, so SET.XML stays as it is.
  // Filters without a real ending, "*" and "*.*", add nothing. With several patterns the first one
  // counts: "Audio (*.wav *.aiff)" turns mix into mix.wav.
  const Case cases[] = {{"*.xml", "set", "set.xml"},
                        {"*.xml", "SET.XML", "SET.XML"},
                        {"", "set", "set"},
                        {"*", "set", "set"},
                        {"*.*", "set", "set"},
                        {"Text (*.txt)", "a", "a.txt"},
                        {"Wave files (*.wav)", "mix", "mix.wav"},
                        {"Wave files (*.wav)", "mix.WAV", "mix.WAV"},
                        {"Audio (*.wav *.aiff)", "mix", "mix.wav"},
                        {"Sets (*.xml;*.txt)", "set", "set.xml"}};
  for (const Case& each : cases)
    EXPECT_EQ(VelkScriptRoot::appendDefaultExtension(each.filter, each.name), each.result) << each.filter;
}

TEST_F(ScriptRootTest, DialogResultsGoOnlyIntoTextProperties) {
  AnsweringDialogs dialogs;
  dialogs.answer = "/music/a.mp3";
  root.setOpenFileName("/GUI/Fresh", "*.mp3", "");  // no state yet: it gets a text state
  EXPECT_EQ(states.property("/GUI/Fresh")->stringTranslator()->string(), "/music/a.mp3");
  EXPECT_EQ(services.folder, "/music");

  // A property that already holds a number must not be turned into text by a dialog's answer. It
  // keeps its type, and a warning is given.
  states.property("/GUI/Number")->setStateRaw(IntegerTranslator::createInitialState(7));
  WarningCapture warnings;
  root.setOpenFileName("/GUI/Number", "", "");
  EXPECT_EQ(warnings.warnings(), QStringList{"error: string type expected"});
  EXPECT_EQ(states.property("/GUI/Number")->stateType(), StateType::Integer);

  dialogs.answer = "/music";
  root.setExistingDirectory("/GUI/Folder", true, false, nullptr);
  EXPECT_EQ(states.property("/GUI/Folder")->stringTranslator()->string(), "/music");
  // The chosen directory itself is remembered, not its parent as for a file.
  EXPECT_EQ(services.folder, "/music");

  dialogs.answer = "My set";
  root.textDialogToProperty("/GUI/Name", "Name");
  EXPECT_EQ(states.property("/GUI/Name")->stringTranslator()->string(), "My set");
  EXPECT_TRUE(capturing());
  const int asked = dialogs.asked.size();
  // Without a path there is nowhere to put the answer, so the user is not asked; the number of
  // dialogs stays the same.
  root.textDialogToProperty("", "Name");  // nothing shown
  EXPECT_EQ(dialogs.asked.size(), asked);
}

TEST_F(ScriptRootTest, TheBrowserViewIsGrabbedAndReleased) {
  states.property("/Engine/Browser/CurrentView")
      ->setStateRaw(StringListTranslator::createInitialState(2, 0, {"Files", "Lists", "Crates"}));
  auto view = [&] { return states.property("/Engine/Browser/CurrentView")->translatorAs<StringListTranslator>(); };
  root.grabCurrentView();
  EXPECT_EQ(view()->index(), 0);
  // Each grab notes the current entry and then moves to the first. The second grab finds entry 0,
  // so the release goes from 1 back to 0.
  root.grabCurrentView();  // remembers the first entry now
  view()->setIndex(1);
  root.releaseCurrentView();
  EXPECT_EQ(view()->index(), 0);
}

TEST_F(ScriptRootTest, Utilities) {
  EXPECT_EQ(root.version(), "2.0.0.13994");
  EXPECT_EQ(root.debugValue("x"), "not set");
  QSignalSpy debug(&root, &VelkScriptRoot::debugValueChanged);
  root.setDebugValue("x", "1");
  root.setDebugValue("x", "1");
  // Each write of a debug value sends the signal, even an equal one. A tool tip, in contrast,
  // signals only when its text changes.
  EXPECT_EQ(debug.count(), 2);
  EXPECT_EQ(root.debugValue("x"), "1");

  QSignalSpy tip(&root, &VelkScriptRoot::toolTipChanged);
  root.setToolTip("Play");
  root.setToolTip("Play");
  EXPECT_EQ(tip.count(), 1);

  // White cannot become lighter, so a bright colour is darkened instead. The factor turns into a
  // percentage: 1.1 gives darker(110), and 1.5 on the dim grey below gives lighter(150).
  EXPECT_EQ(root.hoverColor(Qt::white, 1.1f), QColor(Qt::white).darker(110));
  const QColor dim = QColor::fromHsv(0, 0, 100);
  EXPECT_EQ(root.hoverColor(dim, 1.5f), dim.lighter(150));

  const QFont font;
  EXPECT_EQ(root.abbreviate("Deck One", 10000, font), "Deck One");
  EXPECT_EQ(root.abbreviate("  Deck  One ", 0, font), "Dcn");  // never fits: ends after the middle character

  // A missing file is reported in the returned text itself, so the caller gets something to show
  // and not an empty string.
  EXPECT_EQ(root.getTextFromFile(QUrl::fromLocalFile("/no/such/file")), "Couldn't find /no/such/file");
  QTemporaryDir folder;
  QFile file(folder.filePath("t.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("Grüße");
  // Closing flushes the bytes to disk; before that the reader could find the file empty.
  file.close();
  EXPECT_EQ(root.getTextFromFile(QUrl::fromLocalFile(file.fileName())), QString::fromUtf8("Grüße"));
}

TEST_F(ScriptRootTest, SkinFilesAreFoundInTheSkinFolder) {
  QTemporaryDir skin;
  services.skin = skin.path();
  // An empty file will do, because the lookup checks for presence and does not read the QML.
  QFile box(skin.filePath("MessageBox.qml"));
  ASSERT_TRUE(box.open(QIODevice::WriteOnly));
  box.close();
  EXPECT_EQ(root.skinFilePath("MessageBox.qml"), QFileInfo(box).absoluteFilePath());
  WarningCapture warnings;
  EXPECT_TRUE(root.skinFilePath("Missing.qml").isEmpty());
  EXPECT_EQ(warnings.warnings(), QStringList{"The Application was not able to find any MessageBox skins!!!"});
}

TEST_F(ScriptRootTest, TheScreenshotIsSavedUnderTheUsersDataFolder) {
  QTemporaryDir data;
  // Must be set before the first screenshot, so that the picture goes to the temporary folder and
  // not to the user's real data folder.
  ScopedEnvironment home("XDG_DATA_HOME", data.path().toUtf8());
  const QPixmap picture = root.getScreenShot();
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The picture is measured in device pixels: a screen of 800 by 600 with a ratio of 2 gives 1600
  // by 1200.
  EXPECT_EQ(picture.size(), screen->size() * screen->devicePixelRatio());
  const QStringList files = QDir(VelkScriptRoot::screenshotFolder()).entryList({"*.png"});
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(VelkScriptRoot::screenshotFolder().startsWith(data.path()));
  const QImage saved(QDir(VelkScriptRoot::screenshotFolder()).filePath(files.at(0)), "PNG");
  EXPECT_EQ(saved.size(), picture.size());

  // A folder that cannot be made: warned, not silent.
  QDir(VelkScriptRoot::screenshotFolder()).removeRecursively();
  // A plain file now has the folder's name, so the directory cannot be made, whatever rights the
  // test runs with.
  QFile blocker(VelkScriptRoot::screenshotFolder());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  WarningCapture warnings;
  root.getScreenShot();
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_TRUE(warnings.warnings().at(0).contains("Could not save the screenshot"));
}

// Learning over the link: the engine's learner reads the other paths when a path changes, so they
// must reach it first.
class LearnTest : public PanelLink {
protected:
  void SetUp() override {
    PanelLink::SetUp();
    // Messages from the engine are queued on the panel's side until applyQueued runs. The timer
    // does that every 30 ms while a wait keeps the event loop going.
    QObject::connect(&tick, &QTimer::timeout, [this] { panelMap->applyQueued(); });
    tick.start(30);
    const char* texts[] = {"LearnPath", "LearnPathOnlyContValue", "LearnPathOnlyOnOffValue", "LearnPathShift",
                           "LearnPathOutput"};
    // The engine's side must have these properties with a state before the root exists, so that
    // the panel's requests for them can be answered.
    for (const char* name : texts)
      engineMap->createProperty(std::string("/Engine/AssignmentLearner/") + name,
                                StringTranslator::createInitialState(""), true);
    engineMap->createProperty(
        "/Engine/AssignmentLearner/LearnButtonType",
        StringListTranslator::createInitialState(0, 0, {"Normal", "Inc", "Dec", "IncDecViaShift", "DecIncViaShift"}),
        true);
    engineMap->createProperty("/Engine/AssignmentLearner/LearnActionCurrentId",
                              IntegerTranslator::createInitialState(0), true);
    root = std::make_unique<VelkScriptRoot>(panelMap.get(), &services, nullptr);
    // Waits for the answers to the five properties that each learn call writes. Until its answer
    // has come a property has no translator and cannot be written, as the last test in the file
    // shows.
    ASSERT_TRUE(waitFor([this] {
      return panelMap->getProperty("/Engine/AssignmentLearner/LearnActionCurrentId")->translator() &&
             panelMap->getProperty("/Engine/AssignmentLearner/LearnButtonType")->translator() &&
             panelMap->getProperty("/Engine/AssignmentLearner/LearnPathShift")->translator() &&
             panelMap->getProperty("/Engine/AssignmentLearner/LearnPathOutput")->translator() &&
             panelMap->getProperty("/Engine/AssignmentLearner/LearnPath")->translator();
    }));
    // Throws away the messages sent so far, so that learnerChanges() starts with the first learn
    // call.
    takeEngineMessages(0);
  }
  void TearDown() override {
    // The root uses the panel's map, so it must go before the base class takes the link down.
    root.reset();
    PanelLink::TearDown();
  }
  // The learner's paths of the changes the engine received, in order (requests left out); the
  // engine's side applies them.
  std::vector<std::string> learnerChanges() {
    std::vector<std::string> paths;
    for (const QByteArray& message : takeEngineMessages(0)) {
      engineMap->processMessage(message);
      // A message starts with a four-byte type and a four-byte path length, followed by the path
      // itself. memcpy is used because the bytes need not be aligned for an int32_t.
      int32_t type = 0, length = 0;
      std::memcpy(&type, message.constData(), 4);
      std::memcpy(&length, message.constData() + 4, 4);
      const std::string path(message.constData() + 8, static_cast<size_t>(length));
      if (type != StateMessageRequest && path.rfind("/Engine/AssignmentLearner/", 0) == 0)
        paths.push_back(path.substr(26));
    }
    return paths;
  }

  QTimer tick;
  FakePanelServices services;
  std::unique_ptr<VelkScriptRoot> root;
};

TEST_F(LearnTest, TheOtherPathsReachTheLearnerBeforeThePathAndTheId) {
  // The last argument picks the button type by index, so 2 stands for "Dec". The result is the id
  // of this learning action, which is also the last thing written; the next call gives 2.
  EXPECT_EQ(root->learn("/Engine/Deck1/Play", "/Engine/Deck1/Cue", "/Engine/Deck1/PlayLed", 0, 2), 1);
  const std::vector<std::string> expected{"LearnPathShift", "LearnPathOutput", "LearnButtonType", "LearnPath",
                                          "LearnActionCurrentId"};
  EXPECT_EQ(learnerChanges(), expected);
  Property* shift = engineMap->getProperty("/Engine/AssignmentLearner/LearnPathShift");
  EXPECT_EQ(shift->stringTranslator()->string(), "/Engine/Deck1/Cue");
  EXPECT_EQ(engineMap->getProperty("/Engine/AssignmentLearner/LearnButtonType")
                ->translatorAs<StringListTranslator>()
                ->index(),
            2);
  EXPECT_EQ(engineMap->getProperty("/Engine/AssignmentLearner/LearnActionCurrentId")
                ->translatorAs<IntegerTranslator>()
                ->value(),
            1);

  // With 1 as the fourth argument the path also goes to LearnPathOnlyContValue, which the first
  // call with 0 did not write.
  EXPECT_EQ(root->learn("/Engine/Deck1/Volume", "/Engine/Deck1/Gain", "/Engine/Deck1/VolumeLed", 1, 0), 2);
  std::vector<std::string> second = learnerChanges();
  EXPECT_NE(std::find(second.begin(), second.end(), "LearnPathOnlyContValue"), second.end());
  EXPECT_EQ(engineMap->getProperty("/Engine/AssignmentLearner/LearnPathOnlyContValue")->stringTranslator()->string(),
            "/Engine/Deck1/Volume");

  root->stopLearning();
  // Stopping keeps the order of learning, with the main path after the shift and output paths. The
  // button type and the id are left alone.
  EXPECT_EQ(learnerChanges(), (std::vector<std::string>{"LearnPathShift", "LearnPathOutput", "LearnPath"}));
}

TEST(LearnWithoutAnswersTest, WritesWhatItCanAndWarns) {
  LocalStateMap states;
  FakePanelServices services;
  VelkScriptRoot root(states.map(), &services, nullptr);
  // Only this property gets a state. The other four written by learn have none, so each is skipped
  // with a warning, while the path is still set and an id is still returned.
  states.text("/Engine/AssignmentLearner/LearnPath", "");
  WarningCapture warnings;
  EXPECT_EQ(root.learn("/Engine/Deck1/Play", "", "", 0, 0), 1);
  EXPECT_EQ(states.property("/Engine/AssignmentLearner/LearnPath")->stringTranslator()->string(), "/Engine/Deck1/Play");
  EXPECT_EQ(warnings.warnings().size(), 4);  // shift, output, button type, id
}

}  // namespace
