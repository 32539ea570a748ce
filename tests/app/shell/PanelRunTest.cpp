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
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const char* const kMainTitle = "Velk - 13994 - 02/02/11";
const QStringList kWindowStates = {"Normal", "Minimized", "Maximized", "FullScreen"};

/// An X server of the test's own with one screen of the given size; the display name is known once
/// the server accepts clients.
class XvfbServer {
public:
  XvfbServer(int width, int height) {
    _process.start("Xvfb",
                   {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", QString("%1x%2x24").arg(width).arg(height)});
    if (!_process.waitForStarted(10000))
      return;
    QByteArray number;
    ShellTest::waitUntil(
        [&] {
          number += _process.readAllStandardOutput();
          return number.contains('\n');
        },
        20000);
    if (number.contains('\n'))
      _display = ":" + QString::fromLatin1(number.trimmed());
    if (!_display.isEmpty())
      _x = XOpenDisplay(_display.toLatin1().constData());
  }
  ~XvfbServer() {
    if (_x)
      XCloseDisplay(_x);
    _process.terminate();
    if (!_process.waitForFinished(10000))
      _process.kill();
    _process.waitForFinished();
  }

  const QString& display() const { return _display; }
  Display* x() const { return _x; }

  /// Runs xdotool on this screen; its output, trimmed.
  QString xdotool(const QStringList& arguments) const {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", _display);
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
  }
  /// The first shown window whose whole name is title; 0 when there is none.
  Window window(const QString& title) const {
    const QString found = xdotool({"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"});
    return found.isEmpty() ? 0 : found.split('\n').first().toULong();
  }
  QRect geometry(Window window) const {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(_x, window, &attributes))
      return QRect();
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(_x, window, DefaultRootWindow(_x), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
  }
  QImage image(Window window) const {
    const QRect area = geometry(window);
    if (area.isEmpty())
      return QImage();
    XImage* pixels = XGetImage(_x, window, 0, 0, area.width(), area.height(), AllPlanes, ZPixmap);
    if (!pixels)
      return QImage();
    QImage picture(area.width(), area.height(), QImage::Format_RGB32);
    for (int y = 0; y < area.height(); ++y)
      for (int x = 0; x < area.width(); ++x)
        picture.setPixel(x, y, QRgb(XGetPixel(pixels, x, y) | 0xff000000u));
    XDestroyImage(pixels);
    return picture;
  }
  /// A close request as a window manager sends it.
  void requestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(_x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(_x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(_x, window, False, NoEventMask, &event);
    XFlush(_x);
  }

private:
  QProcess _process;
  QString _display;
  Display* _x = nullptr;
};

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
    return {mixer && mixer->state(), state ? state->index() : -1};
  }
  static bool processGone(qint64 pid) { return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH; }
};

TEST_F(PanelRunTest, TheHostLaunchesThePanelWhichShowsTheSkinAsksBeforeQuittingAndBothEndInOrder) {
  storeGuiState(true, 1);
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";

  QProcessEnvironment environment = processEnvironment();
  environment.insert("DISPLAY", screen.display());
  environment.insert("QT_QPA_PLATFORM", "xcb");
  environment.insert("QT_QUICK_BACKEND", "software");
  environment.remove("WAYLAND_DISPLAY");
  QProcess host;
  host.setProcessEnvironment(environment);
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

  // Deck A fills the upper left quarter below the title bar: its centre, in window coordinates.
  const QPoint deckA(4 + 634 / 2, 4 + 36 + 376 / 2);
  QImage picture;
  EXPECT_TRUE(ShellTest::waitUntil([&] {
    picture = screen.image(main);
    return !picture.isNull() && QColor(picture.pixel(deckA)) == QColor("#EFB03D");
  })) << "deck A's colour at its centre";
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
