// The real program as a DJ meets it: `Velk` on a screen of its own (Xvfb at 1440×900) and the
// test's JACK server as the sound card, played only with the mouse through the Default skin. Two
// tracks load through the Open buttons and the file dialog, play with moving waveforms, sync and
// crossfade, a channel fader silences its deck, and the window closes after its question; a JACK client of the test
// hears every step, and the engine's state file keeps both tracks.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "LocalStateMap.h"
#include "ProgramRun.h"
#include "QuickItems.h"
#include "TrackFixtures.h"
#include "app/qml/RegisterQmlTypes.h"
#include "app/shell/panel/VelkDeclarativeView.h"
#include "app/shell/panel/VelkScriptRoot.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/FakePanelServices.h"

// Last: Xlib's macros would clash with names in the headers above.
#include "support/XvfbServer.h"

namespace {

using TestSupport::JackTestClient;

const char* const kMainTitle = "Velk - 13994 - 02/02/11";
constexpr double kRate = TrackFixtures::kRate;
/// The main window's frame around the skin's view, in pixels.
constexpr int kWindowMargin = 4;

long frames(double seconds) {
  return std::lround(seconds * kRate);
}

/// Where the Default skin puts its controls in the main window: the skin laid out in this process
/// at the view's size in the program's window, without an engine (the layout does not follow the
/// states, but a handle's place does: drags start at a control's middle, as every knob and fader
/// takes a drag anywhere on it).
class SkinLayout {
public:
  SkinLayout() {
    registerQmlTypes();
    _services.skin = QString(VELK_SKINS_DIR) + "/Default";
    loadTextStateFile(_services.skin + "/Schemes/Default.scheme", _states.map(), QString());
    _view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    _view.resize(1280 - 2 * kWindowMargin, 800 - 2 * kWindowMargin);
    _view.setSource(QUrl::fromLocalFile(_services.skin + "/Velk.qml"));
  }
  bool loaded() const { return _view.status() == QQuickWidget::Ready; }
  /// The point at a fraction of the named item's width and height, in window coordinates; (-1, -1)
  /// when the skin has no such item.
  QPoint at(const QString& name, double across = 0.5, double down = 0.5) const {
    QQuickItem* item = findItem(_view.rootObject(), name);
    if (!item)
      return QPoint(-1, -1);
    return item->mapToScene(QPointF(item->width() * across, item->height() * down)).toPoint() +
           QPoint(kWindowMargin, kWindowMargin);
  }
  QRect area(const QString& name) const {
    QQuickItem* item = findItem(_view.rootObject(), name);
    if (!item)
      return QRect();
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
        .toRect()
        .translated(kWindowMargin, kWindowMargin);
  }

private:
  LocalStateMap _states;
  FakePanelServices _services;
  VelkScriptRoot _root{_states.map(), &_services, nullptr};
  VelkDeclarativeView _view{&_root, nullptr};
};

class SkinRunTest : public ProgramRun {
protected:
  /// Starts the program with its panel on the screen and waits for the main window.
  void startOn(const XvfbServer& screen) {
    QProcessEnvironment environment = processEnvironment();
    environment.insert("DISPLAY", screen.display());
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("QT_QUICK_BACKEND", "software");
    environment.remove("WAYLAND_DISPLAY");
    _host = std::make_unique<QProcess>();
    _host->setProcessEnvironment(environment);
    _host->start(ShellTest::velkProgram(), QStringList());
    ASSERT_TRUE(_host->waitForStarted(5000));
    ASSERT_TRUE(ShellTest::waitUntil([&] { return (_main = screen.window(kMainTitle)) != 0; }, 90000))
        << logText("PanelLog.log").right(4000).toStdString();
    ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window("Welcome") == 0; }, 60000));
  }
  QPoint onScreen(const XvfbServer& screen, QPoint inWindow) const {
    return screen.geometry(_main).topLeft() + inWindow;
  }
  void moveTo(const XvfbServer& screen, QPoint inWindow) const {
    const QPoint at = onScreen(screen, inWindow);
    screen.xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y())});
  }
  void click(const XvfbServer& screen, QPoint inWindow) const {
    moveTo(screen, inWindow);
    screen.xdotool({"click", "1"});
  }
  /// Presses at from and moves the pointer by to - from in steps before letting go. A knob or fader
  /// holds the hidden cursor in one place while pressed, so the steps are relative moves, each given
  /// time to be taken before the next.
  void drag(const XvfbServer& screen, QPoint from, QPoint to, int steps) const {
    moveTo(screen, from);
    screen.xdotool({"mousedown", "1"});
    QTest::qWait(100);
    for (int step = 1; step <= steps; ++step) {
      const QPoint by = (to - from) * step / steps - (to - from) * (step - 1) / steps;
      screen.xdotool({"mousemove_relative", "--", QString::number(by.x()), QString::number(by.y())});
      QTest::qWait(100);
    }
    screen.xdotool({"mouseup", "1"});
  }
  /// Opens a file through a deck's Open button and the file dialog, typed as a user would.
  void open(const XvfbServer& screen, const SkinLayout& skin, const QString& deck, const QString& file) {
    click(screen, skin.at(deck + ".Open"));
    Window dialog = 0;
    ASSERT_TRUE(ShellTest::waitUntil([&] { return (dialog = screen.window("Open File")) != 0; }, 20000))
        << "the file dialog shows";
    screen.xdotool({"windowfocus", "--sync", QString::number(dialog)});
    screen.xdotool({"type", "--delay", "20", file});
    screen.xdotool({"key", "Return"});
    ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window("Open File") == 0; }, 20000)) << "and closes";
  }
  /// Waits until the named control's pixels differ from before.
  bool changes(const XvfbServer& screen, const QRect& area, const QImage& before) const {
    return ShellTest::waitUntil([&] { return screen.image(_main).copy(area) != before; }, 60000);
  }
  /// The share of pixels of picture that differ from reference by more than a little in some
  /// colour, outside the masked areas; 1 when the sizes differ.
  static double differingShare(const QImage& picture, const QImage& reference, const std::vector<QRect>& masked) {
    if (picture.size() != reference.size() || picture.isNull())
      return 1.0;
    long differing = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        if (std::any_of(masked.begin(), masked.end(), [&](const QRect& area) { return area.contains(x, y); }))
          continue;
        const QRgb a = picture.pixel(x, y), b = reference.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
            std::abs(qBlue(a) - qBlue(b)) > 48)
          ++differing;
      }
    return double(differing) / (double(picture.width()) * picture.height());
  }
  /// The share of the picture's pixels that differ clearly from the skin's background: the ink of a
  /// waveform.
  static double inkShare(const QImage& picture) {
    const QColor background("#131317");
    long ink = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb pixel = picture.pixel(x, y);
        if (std::abs(qRed(pixel) - background.red()) > 24 || std::abs(qGreen(pixel) - background.green()) > 24 ||
            std::abs(qBlue(pixel) - background.blue()) > 24)
          ++ink;
      }
    return picture.isNull() ? 0.0 : double(ink) / (double(picture.width()) * picture.height());
  }
  /// Waits until the recording has `seconds` more audio; the frame it started at.
  long listen(JackTestClient& recorder, double seconds) const {
    const long from = recorder.recordedFrames();
    EXPECT_TRUE(recorder.waitForFrames(frames(seconds), 60000));
    return from;
  }
  /// The level in dB of a marker tone in the left channel over the last `seconds`.
  static double markerDb(const JackTestClient& recorder, double hz, double seconds) {
    const long to = recorder.recordedFrames();
    const std::vector<float> left = recorder.recorded(0, to - frames(seconds), to);
    return TestSupport::bandLevelDb(left, 0, static_cast<long>(left.size()), hz, kRate);
  }

  Window _main = 0;
};

TEST_F(SkinRunTest, ADjLoadsPlaysSyncsAndMixesTwoTracksWithTheMouse) {
  // Deck A's track at 120 BPM with a 440 Hz marker, deck B's at 126 BPM with a 2500 Hz marker.
  ASSERT_TRUE(TrackFixtures::writeWav(track("deckA.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  ASSERT_TRUE(TrackFixtures::writeWav(track("deckB.wav"), TrackFixtures::kDeck2Bpm, TrackFixtures::kDeck2Marker));
  const double markerA = TrackFixtures::kDeck1Marker;
  // Synced to deck A, deck B plays slower: its marker drops with its tempo.
  const double markerB = TrackFixtures::kDeck2Marker * TrackFixtures::kDeck1Bpm / TrackFixtures::kDeck2Bpm;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  // The idle window against its reference picture, the time readouts masked: at most 1 % of its
  // pixels may differ (font rendering).
  const QString referenceFile = QString(VELK_SOURCE_DIR) + "/tests/skins/Default/IdleWindow.png";
  // A deliberate change of the skin replaces the reference: VELK_WRITE_SKIN_REFERENCE=1 writes the
  // idle window there, and the new picture is reviewed like code.
  if (qEnvironmentVariableIsSet("VELK_WRITE_SKIN_REFERENCE"))
    ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.image(_main).save(referenceFile); }, 20000));
  const QImage reference(referenceFile);
  ASSERT_FALSE(reference.isNull());
  std::vector<QRect> times;
  for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"})
    for (const char* readout : {".Elapsed", ".Remaining", ".BPM"})
      times.push_back(skin.area(QString(deck) + readout));
  times.push_back(skin.area("RecordTime"));
  QImage idle;
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return differingShare(idle = screen.image(_main), reference, times) < 0.01; }, 20000))
      << differingShare(idle, reference, times) * 100 << " % of the idle window differs from its reference";
  idle.save(QDir::current().filePath("SkinIdle.png"));

  // Deck A: open, wait for its remaining time, play.
  const QRect remainingA = skin.area("DeckA.Remaining");
  const QImage idleA = screen.image(_main).copy(remainingA);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deckA.wav")));
  ASSERT_TRUE(changes(screen, remainingA, idleA))
      << "deck A shows its track's time at " << remainingA.x() << "," << remainingA.y() << " " << remainingA.width()
      << "x" << remainingA.height() << "\n"
      << (screen.image(_main).save(QDir::current().filePath("SkinDeckAFailed.png")), "")
      << logText("PanelLog.log").split('\n').filter("deckA").join('\n').toStdString() << "\n--\n"
      << logText("VelkEngine.log").split('\n').filter("deckA").join('\n').toStdString();
  listen(*recorder, 1.0);
  EXPECT_LT(markerDb(*recorder, markerA, 1.0), -70.0) << "silence before Play";
  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  click(screen, skin.at("DeckA.Play"));
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] {
        listen(*recorder, 0.5);
        return markerDb(*recorder, markerA, 0.5) > -45.0;
      },
      30000))
      << "deck A plays";
  // Its waveform and overview show the track; while it plays, its waveform and elapsed time move and
  // the other decks' waveforms stay still.
  for (const char* strip : {"DeckA.Waveform", "DeckA.Overview"}) {
    const QRect area = skin.area(strip);
    EXPECT_TRUE(ShellTest::waitUntil([&] { return inkShare(screen.image(_main).copy(area)) > 0.02; }, 60000))
        << strip << " shows ink: " << inkShare(screen.image(_main).copy(area));
  }
  const QImage before = screen.image(_main);
  listen(*recorder, 2.0);
  QImage after = screen.image(_main);
  // A loaded machine may paint a frame late: the moving parts get a few more seconds to show it.
  for (const char* moving : {"DeckA.Waveform", "DeckA.Elapsed"})
    EXPECT_TRUE(ShellTest::waitUntil(
        [&] {
          after = screen.image(_main);
          return before.copy(skin.area(moving)) != after.copy(skin.area(moving));
        },
        10000))
        << moving;
  for (const char* still : {"DeckB.Waveform", "DeckC.Waveform", "DeckD.Waveform"})
    EXPECT_EQ(before.copy(skin.area(still)), after.copy(skin.area(still))) << still;

  // Deck B on the crossfader's right, the crossfader to deck A's end: deck B is not heard yet.
  click(screen, skin.at("MixerB.CrossfaderRight"));
  drag(screen, skin.at("Crossfader"), skin.at("Crossfader", -0.6), 10);
  const QRect remainingB = skin.area("DeckB.Remaining");
  const QImage idleB = screen.image(_main).copy(remainingB);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckB", track("deckB.wav")));
  ASSERT_TRUE(changes(screen, remainingB, idleB)) << "deck B shows its track's time";
  click(screen, skin.at("DeckB.Sync"));
  click(screen, skin.at("DeckB.Play"));
  listen(*recorder, 2.0);
  const double aBefore = markerDb(*recorder, markerA, 1.5);
  const double bBefore = markerDb(*recorder, markerB, 1.5);
  screen.image(_main).save(QDir::current().filePath("SkinTwoDecksPlaying.png"));

  // The crossfader dragged from deck A's end to deck B's: A falls, B rises.
  drag(screen, skin.at("Crossfader", 0.02), skin.at("Crossfader", 1.5), 20);
  listen(*recorder, 2.0);
  const double aAfter = markerDb(*recorder, markerA, 1.5);
  const double bAfter = markerDb(*recorder, markerB, 1.5);
  EXPECT_LT(aAfter, aBefore - 30.0) << "deck A falls";
  EXPECT_GT(bAfter, bBefore + 30.0) << "deck B rises";

  // Crossfader centred by a double click: both decks sound; deck A's channel fader to zero stops it.
  moveTo(screen, skin.at("Crossfader"));
  screen.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  listen(*recorder, 1.5);
  const double aCentred = markerDb(*recorder, markerA, 1.0);
  EXPECT_GT(aCentred, aAfter + 30.0) << "deck A is heard again at the centre";
  drag(screen, skin.at("MixerA.Volume"), skin.at("MixerA.Volume", 0.5, 2.5), 10);
  listen(*recorder, 1.5);
  EXPECT_LT(markerDb(*recorder, markerA, 1.0), aCentred - 30.0) << "deck A's fader at zero silences it";
  EXPECT_GT(markerDb(*recorder, markerB, 1.0), bAfter - 10.0) << "deck B plays on";

  const std::string serverLog = server.serverLog().substr(logAtPlay);
  const int velkOverruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
  std::printf("played by the mouse: %d xrun(s) heard, Velk overran %d cycle(s)\n", recorder->xruns(), velkOverruns);
  EXPECT_LE(velkOverruns, 2) << serverLog;

  // The close button asks first; yes ends the program, which saves both tracks.
  click(screen, QPoint(1280 - kWindowMargin - 20, kWindowMargin + 16));
  Window box = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (box = screen.window("Warning")) != 0; }, 20000))
      << "the close button asks first";
  screen.xdotool({"windowfocus", "--sync", QString::number(box)});
  screen.xdotool({"key", "--clearmodifiers", "y"});
  ASSERT_TRUE(_host->waitForFinished(60000)) << "the program ends after the answer";
  EXPECT_EQ(_host->exitCode(), 0);
  for (const char* name : {"deckA.wav", "deckB.wav"}) {
    const int deck = name[4] == 'A' ? 1 : 2;
    const QByteArray saved =
        savedState(stateFolder() + "VelkEngineState.xml", QString("/Engine/Deck%1/Deck/TrackName").arg(deck));
    EXPECT_EQ(StringTranslator::stringOf(State(StateType::String, saved.constData(), saved.size())), track(name));
  }
}

}  // namespace
