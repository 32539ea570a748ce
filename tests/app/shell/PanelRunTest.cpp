// Velk end to end on a screen of its own (Xvfb at 1440×900) with a JACK server as the sound card:
// the engine host launches the panel, which loads its stored GUI state, shows the splash and then
// the Default skin, asks before quitting, writes its state and geometry, and ends with the host.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <csignal>
#include <memory>

#include <sys/types.h>

#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

// Last: Xlib's macros would clash with names in the headers above.
#include "support/XvfbServer.h"

namespace {

const char* const kMainTitle = "Velk";
const QStringList kWindowStates = {"Normal", "Minimized", "Maximized", "FullScreen"};

class PanelRunTest : public ShellTest::ShellEnvironment {
protected:
  void SetUp() override {
    ShellEnvironment::SetUp();
    setSetting("ShowDebugWindows", true);
  }
  QString stateFolder() const { return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk/State"; }
  QString guiStateFile() const { return stateFolder() + "/VelkGuiState.xml"; }

  /// Writes a GUI state file as a panel that ended minimised with the mixer hidden would have.
  void storeGuiState(bool hideMixer, int windowState) const {
    ASSERT_TRUE(QDir().mkpath(stateFolder()));
    ilx::RefPtr<StateMap> map(new StateMap(new TranslatorFactory, nullptr));
    ilx::RefPtr<StateNode> gui(new StateNode(nullptr, "GUI", map.get()));
    gui->createProperty("HideMixer", TwoStateTranslator::createInitialState(hideMixer, false, "Shown", "Hidden"), false,
                        true, true);
    gui->createProperty("WindowState", StringListTranslator::createInitialState(windowState, 0, kWindowStates), false,
                        true, true);
    ASSERT_TRUE(StateSerializer(map.get()).write(guiStateFile(), "/GUI/"));
  }
  /// The stored HideMixer and WindowState of the GUI state file.
  std::pair<bool, int> storedGuiState() const {
    ilx::RefPtr<StateMap> map(new StateMap(new TranslatorFactory, nullptr));
    ilx::RefPtr<StateDeSerializer> reader(new StateDeSerializer(guiStateFile(), map.get(), QString()));
    EXPECT_TRUE(reader->isValid());
    Property* hideMixer = map->createProperty(
        "/GUI/HideMixer", TwoStateTranslator::createInitialState(false, false, "Shown", "Hidden"), false);
    Property* windowState =
        map->createProperty("/GUI/WindowState", StringListTranslator::createInitialState(-1, 0, kWindowStates), false);
    ilx::RefPtr<TwoStateTranslator> mixer = hideMixer->translatorAs<TwoStateTranslator>();
    ilx::RefPtr<StringListTranslator> state = windowState->translatorAs<StringListTranslator>();
    // The map and its reader hold each other until the reading is over.
    map->setDeSerializer(nullptr);
    return {mixer && mixer->state(), state ? state->index() : -1};
  }
  static bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }
};

TEST_F(PanelRunTest, TheHostLaunchesThePanelWhichShowsTheSkinAsksBeforeQuittingAndBothEndInOrder) {
  storeGuiState(true, 1);
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";

  QProcess host;
  host.setProcessEnvironment(screenEnvironment(screen.display()));
  host.start(ShellTest::velkProgram(), QStringList());
  ASSERT_TRUE(host.waitForStarted(5000));

  // The splash may close again before a look at the screen finds it: its line in the log says it
  // showed, before the main skin was loaded.
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] { return logText("PanelLog.log").contains("the splash dialog \"Welcome\" shows while the engine starts"); },
      60000))
      << logText("PanelLog.log").right(4000).toStdString();
  Window main = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (main = screen.window(kMainTitle)) != 0; }, 60000))
      << "the main window follows once the engine has loaded\n"
      << logText("PanelLog.log").right(4000).toStdString();
  EXPECT_EQ(screen.geometry(main), QRect(80, 50, 1280, 800)) << "the default geometry, centred";
  EXPECT_TRUE(ShellTest::waitUntil([&] { return screen.window("Welcome") == 0; })) << "the main skin closed the splash";
  const QString startLog = logText("PanelLog.log");
  EXPECT_LT(startLog.indexOf("the splash dialog \"Welcome\""), startLog.indexOf("Path to Skin"));

  // Deck A's colour strip tops the upper left deck below the title bar and the four 44-pixel
  // waveform strips: its middle, in window coordinates (window margin, title bar, waveforms with
  // their margins, half the strip).
  const QPoint deckA(4 + 4 + 410 / 2, 4 + 32 + (4 + 4 * (44 + 2) + 2) + 3);
  QImage picture;
  EXPECT_TRUE(ShellTest::waitUntil([&] {
    picture = screen.image(main);
    return !picture.isNull() && QColor(picture.pixel(deckA)) == QColor("#EFB03D");
  })) << "deck A's colour along its top";
  picture.save(QDir::current().filePath("PanelRunMainWindow.png"));
  EXPECT_EQ(picture.size(), QSize(1280, 800));
  const qint64 panelPid = screen.xdotool({"getwindowpid", QString::number(main)}).toLongLong();
  ASSERT_GT(panelPid, 1);

  screen.requestClose(main);
  Window box = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (box = screen.window("Warning")) != 0; }))
      << "the quit filter asks first";
  EXPECT_NE(screen.window(kMainTitle), 0ul) << "the first close only asks";
  screen.xdotool({"windowfocus", "--sync", QString::number(box)});
  screen.xdotool({"key", "--clearmodifiers", "y"});

  EXPECT_TRUE(host.waitForFinished(5000)) << "the host ends within 5 s of the answer";
  EXPECT_TRUE(ShellTest::waitUntil([&] { return processGone(panelPid); }, 5000)) << "and so does the panel";
  if (host.state() != QProcess::NotRunning) {
    host.kill();
    host.waitForFinished();
  }
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(host.exitCode(), 0);

  const QString panelLog = logText("PanelLog.log");
  const QString engineLog = logText("VelkEngine.log");
  EXPECT_TRUE(panelLog.contains("every window closes and the panel quits")) << panelLog.right(4000).toStdString();
  for (const QString& log : {panelLog, engineLog}) {
    EXPECT_FALSE(log.contains("] Fatal: ")) << log.right(4000).toStdString();
    EXPECT_FALSE(log.contains("Assertion failed("));
  }
  EXPECT_EQ(storedGuiState(), std::make_pair(true, 0))
      << "the state was restored (mixer hidden), the window came back normal, and both were saved";
  EXPECT_EQ(QSettings(settingsFile(), QSettings::IniFormat).value("Geometry").toRect(), QRect(80, 50, 1280, 800));
}

}  // namespace
