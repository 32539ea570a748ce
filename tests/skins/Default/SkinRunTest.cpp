// The real program as a DJ meets it: `Velk` on a screen of its own (Xvfb at 1440×900) and the
// test's JACK server as the sound card, played only with the mouse through the Default skin. Two
// tracks load through the Open buttons and the file dialog, play with moving waveforms, sync and
// crossfade, a channel fader silences its deck, and the window closes after its question; a JACK
// client of the test hears every step, and the engine's state file keeps both tracks and deck 1
// playing. The main window is kept as pictures in the test's folder (idle, loaded, playing twice)
// and compared: the idle one with a reference, each later one with the one before. A DJ also
// records the master through the Rec buttons and the save dialog: the take is a file as long as
// the recording and as loud as the master played it.

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LocalStateMap.h"
#include "ProgramRun.h"
#include "QuickItems.h"
#include "TrackFixtures.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/shell/panel/RegisterQmlTypes.h"
#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/files/TextStateFile.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/FakePanelServices.h"

#include "support/WaitUntil.h"

// Last: Xlib's macros would clash with names in the headers above.
#include "support/XvfbServer.h"

namespace {

using TestSupport::JackTestClient;

const char* const kMainTitle = "Velk";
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
  QRect area(const QString& name) const { return _areaOf(findItem(_view.rootObject(), name)); }
  /// A colour of the skin's scheme ("/Scheme/…").
  QColor colour(const QString& path) { return _root.getColorProperty(path)->color(); }
  /// The area of the item that holds the named one (a text's line).
  QRect areaAround(const QString& name) const {
    QQuickItem* item = findItem(_view.rootObject(), name);
    return _areaOf(item ? item->parentItem() : nullptr);
  }

private:
  static QRect _areaOf(const QQuickItem* item) {
    if (!item)
      return QRect();
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
        .toRect()
        .translated(kWindowMargin, kWindowMargin);
  }

  LocalStateMap _states;
  FakePanelServices _services;
  VelkScriptRoot _root{_states.map(), &_services, nullptr};
  VelkDeclarativeView _view{&_root, nullptr};
};

/// Whether two pixels differ by more than a little in some colour: more than font rendering moves.
bool differ(QRgb a, QRgb b) {
  constexpr int kLevels = 16;
  return std::abs(qRed(a) - qRed(b)) > kLevels || std::abs(qGreen(a) - qGreen(b)) > kLevels ||
         std::abs(qBlue(a) - qBlue(b)) > kLevels;
}

/// Where two pictures of the window differ outside the masked areas.
struct Difference {
  long pixels = 0;
  /// Their bounding rectangle.
  QRect bounds;
  /// Of all the picture's pixels.
  double share = 1.0;
};

/// Pictures of other sizes, or none, differ everywhere. Compared row by row: the test compares
/// whole windows while the program plays, and must leave it the machine.
Difference difference(const QImage& picture, const QImage& reference, const std::vector<QRect>& masked) {
  Difference found;
  if (picture.size() != reference.size() || picture.isNull()) {
    found.bounds = QRect(QPoint(0, 0), picture.size().expandedTo(reference.size()).expandedTo(QSize(1, 1)));
    found.pixels = long(found.bounds.width()) * found.bounds.height();
    return found;
  }
  const QImage a = picture.convertToFormat(QImage::Format_RGB32);
  const QImage b = reference.convertToFormat(QImage::Format_RGB32);
  const int width = a.width();
  std::vector<char> skipped(size_t(width) * a.height(), 0);
  for (const QRect& mask : masked) {
    const QRect area = mask & a.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
      std::fill_n(skipped.begin() + long(y) * width + area.left(), area.width(), 1);
  }
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    const char* skip = skipped.data() + long(y) * width;
    for (int x = 0; x < width; ++x)
      if (rowA[x] != rowB[x] && !skip[x] && differ(rowA[x], rowB[x])) {
        ++found.pixels;
        found.bounds |= QRect(x, y, 1, 1);
      }
  }
  found.share = double(found.pixels) / (double(width) * a.height());
  return found;
}

std::ostream& operator<<(std::ostream& out, const Difference& difference) {
  const QRect& at = difference.bounds;
  return out << difference.pixels << " pixel(s) differ, within " << at.width() << "x" << at.height() << " at " << at.x()
             << "," << at.y();
}

/// The pixels of a picture that are counted: where they lie and their share of the picture.
struct Pixels {
  double share = 0.0;
  QRect bounds;
};

Pixels pixelsWhere(const QImage& picture, const std::function<bool(QRgb)>& counted) {
  Pixels found;
  long pixels = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (counted(picture.pixel(x, y))) {
        ++pixels;
        found.bounds |= QRect(x, y, 1, 1);
      }
  if (!picture.isNull())
    found.share = double(pixels) / (double(picture.width()) * picture.height());
  return found;
}

/// Whether a file is opened while it lives (inotify), by any process.
class OpenWatch {
public:
  explicit OpenWatch(const QString& path) : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (_fd >= 0)
      _watch = inotify_add_watch(_fd, path.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
  }
  ~OpenWatch() {
    if (_fd >= 0)
      close(_fd);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  bool watching() const { return _watch >= 0; }
  bool opened() {
    char events[4096];
    while (_fd >= 0 && read(_fd, events, sizeof events) > 0)
      _opened = true;
    return _opened;
  }

private:
  int _fd;
  int _watch = -1;
  bool _opened = false;
};

class SkinRunTest : public ProgramRun {
protected:
  /// Starts the program with its panel on the screen and waits for the main window.
  void startOn(const XvfbServer& screen) {
    ASSERT_NO_FATAL_FAILURE(startOnScreen(screen.display()));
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
  /// Moves the pointer off the window, below its right corner: no control shows the pointer over it
  /// in a picture.
  void park(const XvfbServer& screen) const {
    const QRect window = screen.geometry(_main);
    moveTo(screen, QPoint(window.width() + 20, window.height() + 20));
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
  /// The window once it has stopped changing outside the masked areas: two pictures a moment apart
  /// alike. A null picture when it kept changing.
  QImage settled(const XvfbServer& screen, const std::vector<QRect>& masked) const {
    QImage previous = screen.image(_main), current;
    const bool still = ShellTest::waitUntil(
        [&] {
          QTest::qWait(300);
          current = screen.image(_main);
          const bool alike = difference(current, previous, masked).pixels == 0;
          previous = current;
          return alike;
        },
        30000);
    return still ? current : QImage();
  }
  /// Keeps a picture of the window in the test's folder.
  static void keep(const QImage& picture, const char* name) { picture.save(QDir::current().filePath(name)); }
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
  /// Presses a deck's Play and waits until its marker tone is heard on the master.
  bool playUntilHeard(const XvfbServer& screen, const SkinLayout& skin, JackTestClient& recorder, const char* deck,
                      double marker) {
    click(screen, skin.at(QString(deck) + ".Play"));
    park(screen);
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 0.5);
          return markerDb(recorder, marker, 0.5) > -45.0;
        },
        30000);
  }
  /// Deck 1's play switch and the decks' track names in the engine's state file, as the engine reads
  /// them back at its next start.
  std::pair<bool, QStringList> storedDecks() const {
    ilx::RefPtr<StateMap> map(new StateMap(new TranslatorFactory, nullptr));
    ilx::RefPtr<StateDeSerializer> reader(
        new StateDeSerializer(stateFolder() + "VelkEngineState.xml", map.get(), QString()));
    EXPECT_TRUE(reader->isValid());
    Property* play = map->createProperty("/Engine/Deck1/Deck/Play",
                                         TwoStateTranslator::createInitialState(false, false, "Pause", "Play"), false);
    ilx::RefPtr<TwoStateTranslator> playing = play ? play->translatorAs<TwoStateTranslator>() : nullptr;
    QStringList names;
    for (int deck = 1; deck <= 2; ++deck) {
      Property* name = map->createProperty(QString("/Engine/Deck%1/Deck/TrackName").arg(deck).toStdString(),
                                           StringTranslator::createInitialState(QByteArray()), false);
      ilx::RefPtr<StringTranslator> text = name ? name->translatorAs<StringTranslator>() : nullptr;
      names << (text ? text->string() : QString());
    }
    // The map and its reader hold each other until the reading is over.
    map->setDeSerializer(nullptr);
    return {playing && playing->state(), names};
  }

  /// The bounds of the pixels in the area that differ from its top left one (the background).
  QRect inkIn(const XvfbServer& screen, const QRect& area) const {
    const QImage picture = screen.image(_main).copy(area);
    if (picture.isNull())
      return QRect();
    const QRgb background = picture.pixel(0, 0);
    return pixelsWhere(picture, [&](QRgb pixel) { return differ(pixel, background); }).bounds;
  }

  /// The panel log's warnings and worse, but the one every start begins with.
  QStringList panelWarnings() const {
    QStringList warnings;
    for (const QString& line : logText("PanelLog.log").split('\n'))
      if ((line.startsWith("Warning: ") || line.startsWith("Critical: ") || line.startsWith("Fatal: ")) &&
          line != "Warning: Velk is starting ...")
        warnings << line;
    return warnings;
  }
  /// What the program wrote that only a developer at a debugger wants: located debug lines
  /// ("<source file>(<line>) : …") on its standard error, and a note of each beat in its logs.
  QStringList debugNotes() {
    _stderr += QString::fromLocal8Bit(_host->readAllStandardError());
    const QRegularExpression located("\\.(cpp|h)\\(\\d+\\) : ");
    QStringList notes = _stderr.split('\n').filter(located);
    for (const char* log : {"PanelLog.log", "VelkEngine.log"})
      notes << logText(log).split('\n').filter("beat passed");
    return notes;
  }

  Window _main = 0;
  QString _stderr;
};

TEST_F(SkinRunTest, ADjLoadsPlaysSyncsAndMixesTwoTracksWithTheMouse) {
  // Deck 1's track at 120 BPM with a 440 Hz marker, deck 2's at 126 BPM with a 2500 Hz marker.
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck2.wav"), TrackFixtures::kDeck2Bpm, TrackFixtures::kDeck2Marker));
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
  // What changes without a track or a sound: the time readouts and the line with the tool tip of
  // what the pointer last rested on.
  std::vector<QRect> masks;
  for (const char* deck : {"DeckA", "DeckB", "DeckC", "DeckD"})
    for (const char* readout : {".Elapsed", ".Remaining", ".BPM"})
      masks.push_back(skin.area(QString(deck) + readout));
  masks.push_back(skin.area("RecordTime"));
  masks.push_back(skin.areaAround("ToolTip"));
  for (const QRect& mask : masks)
    ASSERT_FALSE(mask.isEmpty());

  // The idle window, once the browser has drawn its rows, against its reference picture: at most
  // 1 % of its pixels may differ (font rendering).
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return logText("PanelLog.log").contains("Device monitor"); }, 60000));
  const QString referenceFile = QString(VELK_SOURCE_DIR) + "/tests/skins/Default/IdleWindow.png";
  QImage idle;
  // A deliberate change of the skin replaces the reference: VELK_WRITE_SKIN_REFERENCE=1 writes the
  // idle window there, and the new picture is reviewed like code.
  if (qEnvironmentVariableIsSet("VELK_WRITE_SKIN_REFERENCE")) {
    ASSERT_TRUE((idle = settled(screen, masks)).save(referenceFile));
  }
  const QImage reference(referenceFile);
  ASSERT_FALSE(reference.isNull());
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return difference(screen.image(_main), reference, masks).share < 0.01; }, 30000))
      << difference(screen.image(_main), reference, masks) << " of the idle window against its reference";
  idle = settled(screen, masks);
  ASSERT_FALSE(idle.isNull()) << "the idle window keeps changing";
  keep(idle, "SkinIdle.png");
  EXPECT_EQ(idle.size(), QSize(1280, 800));
  EXPECT_LT(difference(idle, reference, masks).share, 0.01);
  // A quiet start: the skin builds only controls whose states the engine has, whose warnings come
  // a few seconds after the skin loaded, and the log tells the skins' folder once.
  EXPECT_TRUE(TestSupport::holds([&] { return panelWarnings().isEmpty(); }, 6000))
      << panelWarnings().join('\n').toStdString();
  EXPECT_EQ(logText("PanelLog.log").count("Loading skin from"), 1);
  // Each deck's colour strip in its scheme colour.
  for (const char deck : {'A', 'B', 'C', 'D'}) {
    const QString strip = QString("Deck ") + deck;
    const QColor expected = skin.colour(QString("/Scheme/Deck") + deck);
    ASSERT_TRUE(expected.isValid()) << deck;
    EXPECT_EQ(QColor(idle.pixel(skin.at(strip))).name().toStdString(), expected.name().toStdString())
        << strip.toStdString();
  }
  EXPECT_EQ(skin.colour("/Scheme/DeckA"), QColor("#EFB03D")) << "the built-in scheme's deck A";
  // The browser's widgets fill the room the skin leaves them: pixels that are not the skin's
  // background from edge to edge, not a few of them inside it.
  const QRect browser = skin.area("Browser");
  ASSERT_FALSE(browser.isEmpty());
  const QRgb background = skin.colour("/Scheme/Background").rgb();
  const Pixels browserInk = pixelsWhere(idle.copy(browser), [&](QRgb pixel) { return differ(pixel, background); });
  EXPECT_GT(browserInk.share, 0.05) << "the browser's rectangle shows the browser";
  EXPECT_GE(browserInk.bounds.width(), browser.width() * 9 / 10);
  EXPECT_GE(browserInk.bounds.height(), browser.height() * 9 / 10);

  // Deck A loaded: its title, waveform and overview show the track once the pictures are drawn. The
  // rest of the window stays as it was, but for two controls that follow the load: deck A's Cue lit,
  // as the deck stands at its cue point, and its channel's gain knob, which the engine's auto gain
  // sets from the track.
  const QRect remainingA = skin.area("DeckA.Remaining");
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(changes(screen, remainingA, idle.copy(remainingA)))
      << "deck A shows its track's time at " << remainingA.x() << "," << remainingA.y() << " " << remainingA.width()
      << "x" << remainingA.height() << "\n"
      << (keep(screen.image(_main), "SkinDeckAFailed.png"), "")
      << logText("PanelLog.log").split('\n').filter("deck1").join('\n').toStdString() << "\n--\n"
      << logText("VelkEngine.log").split('\n').filter("deck1").join('\n').toStdString();
  // The waveform draws the track in its pen's colour, the overview the part still to play in its own.
  const std::vector<std::pair<std::string, QString>> loading = {{"DeckA.Title", QString()},
                                                                {"DeckA.Waveform", "/Scheme/Waveform/Elapsed"},
                                                                {"DeckA.Overview", "/Scheme/Waveform/UnLooped"}};
  for (const auto& [name, pen] : loading) {
    const QRect area = skin.area(QString::fromStdString(name));
    ASSERT_FALSE(area.isEmpty()) << name;
    if (pen.isEmpty())
      continue;
    const QRgb ink = skin.colour(pen).rgb();
    const auto inked = [&] {
      return pixelsWhere(screen.image(_main).copy(area), [&](QRgb pixel) { return !differ(pixel, ink); }).share;
    };
    EXPECT_EQ(pixelsWhere(idle.copy(area), [&](QRgb pixel) { return !differ(pixel, ink); }).share, 0.0) << name;
    EXPECT_TRUE(ShellTest::waitUntil([&] { return inked() > 0.005; }, 60000))
        << name << " shows ink in " << pen.toStdString() << ": " << inked();
  }
  park(screen);
  const QImage loaded = settled(screen, masks);
  ASSERT_FALSE(loaded.isNull()) << "the loaded window keeps changing";
  keep(loaded, "SkinLoaded.png");
  std::vector<QRect> deckALoaded = masks;
  const QPoint cueA = skin.at("DeckA.Cue", 0.1, 0.5);
  EXPECT_EQ(QColor(loaded.pixel(cueA)).name().toStdString(), skin.colour("/Scheme/DeckA").name().toStdString())
      << "deck A's Cue lit";
  deckALoaded.push_back(skin.area("DeckA.Cue"));
  deckALoaded.push_back(skin.area("MixerA.Gain"));
  for (const auto& [name, pen] : loading) {
    const QRect area = skin.area(QString::fromStdString(name));
    EXPECT_GT(difference(loaded.copy(area), idle.copy(area), {}).pixels, 0) << name << " shows the track";
    deckALoaded.push_back(area);
  }
  EXPECT_EQ(difference(loaded, idle, deckALoaded).pixels, 0)
      << difference(loaded, idle, deckALoaded) << " outside deck A's title, waveform and overview";

  listen(*recorder, 1.0);
  EXPECT_LT(markerDb(*recorder, markerA, 1.0), -70.0) << "silence before Play";
  recorder->countXruns();
  const size_t logAtPlay = server.serverLog().size();
  EXPECT_TRUE(playUntilHeard(screen, skin, *recorder, "DeckA", markerA)) << "deck A plays";
  // While it plays, two pictures 2 s apart: deck A's waveform and elapsed time move, and only what
  // follows the playing deck changes besides them: its overview's and position bar's play
  // positions, the time readouts, and the meters of its channel and of the master, which follow
  // the kicks on its beats.
  std::vector<QRect> deckAPlaying = masks;
  for (const char* moving : {"DeckA.Waveform", "DeckA.Overview", "DeckA.Position", "MixerA.Meter", "MasterMeter"}) {
    deckAPlaying.push_back(skin.area(moving));
    ASSERT_FALSE(deckAPlaying.back().isEmpty()) << moving;
  }
  // The lamps the play lights reach the window a moment after the sound: the first picture waits
  // for the rest of the window to settle.
  const QImage playing = settled(screen, deckAPlaying);
  ASSERT_FALSE(playing.isNull()) << "the playing window keeps changing beyond deck A's moving parts";
  listen(*recorder, 2.0);
  QImage later = screen.image(_main);
  // A loaded machine may paint a frame late: the moving parts get a few more seconds to show it.
  for (const char* moving : {"DeckA.Waveform", "DeckA.Elapsed"})
    EXPECT_TRUE(ShellTest::waitUntil(
        [&] {
          later = screen.image(_main);
          return playing.copy(skin.area(moving)) != later.copy(skin.area(moving));
        },
        10000))
        << moving;
  keep(playing, "SkinPlaying.png");
  keep(later, "SkinPlaying2s.png");
  for (const char* still : {"DeckB.Waveform", "DeckC.Waveform", "DeckD.Waveform"})
    EXPECT_EQ(playing.copy(skin.area(still)), later.copy(skin.area(still))) << still;
  EXPECT_EQ(difference(later, playing, deckAPlaying).pixels, 0)
      << difference(later, playing, deckAPlaying) << " outside what follows deck A's play";

  // Deck B starts on the crossfader's right; the crossfader to deck A's end: deck B is not heard yet.
  drag(screen, skin.at("Crossfader"), skin.at("Crossfader", -0.6), 10);
  const QRect remainingB = skin.area("DeckB.Remaining");
  const QImage idleB = screen.image(_main).copy(remainingB);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckB", track("deck2.wav")));
  ASSERT_TRUE(changes(screen, remainingB, idleB)) << "deck B shows its track's time";
  click(screen, skin.at("DeckB.Sync"));
  click(screen, skin.at("DeckB.Play"));
  listen(*recorder, 2.0);
  const double aBefore = markerDb(*recorder, markerA, 1.5);
  const double bBefore = markerDb(*recorder, markerB, 1.5);
  keep(screen.image(_main), "SkinTwoDecksPlaying.png");

  // The crossfader dragged from deck A's end to deck B's: A falls, B rises.
  drag(screen, skin.at("Crossfader", 0.02), skin.at("Crossfader", 1.5), 20);
  listen(*recorder, 2.0);
  const double aAfter = markerDb(*recorder, markerA, 1.5);
  const double bAfter = markerDb(*recorder, markerB, 1.5);
  EXPECT_LT(aAfter, aBefore - 30.0) << "deck A falls";
  EXPECT_GT(bAfter, bBefore + 30.0) << "deck B rises";

  // Crossfader centred by a double click: both decks sound; deck A's channel fader to zero silences
  // it, while it plays on.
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

  // A quiet set: two tracks loaded, played, synced and mixed left no warning and no developer's note.
  EXPECT_EQ(panelWarnings(), QStringList());
  EXPECT_EQ(debugNotes(), QStringList());

  // Deck A still plays as the window closes (its Play lit in its colour): its 60 s track has not
  // ended, so the state file must keep it playing.
  const QPoint playA = skin.at("DeckA.Play", 0.1, 0.5);
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] { return QColor(screen.image(_main).pixel(playA)) == skin.colour("/Scheme/DeckA"); }, 5000))
      << "deck A plays when the window closes";
  // The close button asks first; yes ends the program, which saves both tracks and deck 1 playing.
  click(screen, QPoint(1280 - kWindowMargin - 20, kWindowMargin + 16));
  Window box = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (box = screen.window("Warning")) != 0; }, 20000))
      << "the close button asks first";
  screen.xdotool({"windowfocus", "--sync", QString::number(box)});
  screen.xdotool({"key", "--clearmodifiers", "y"});
  ASSERT_TRUE(_host->waitForFinished(60000)) << "the program ends after the answer";
  EXPECT_EQ(_host->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(_host->exitCode(), 0);
  const auto [deck1Plays, trackNames] = storedDecks();
  EXPECT_TRUE(deck1Plays) << "/Engine/Deck1/Deck/Play";
  EXPECT_EQ(trackNames, QStringList({track("deck1.wav"), track("deck2.wav")}));
}

TEST_F(SkinRunTest, ADjRecordsTheMasterIntoAFileNamedThroughTheRecButtons) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("deck1.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker));
  const double marker = TrackFixtures::kDeck1Marker;
  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);
  const QRect remainingA = skin.area("DeckA.Remaining");
  const QImage empty = screen.image(_main).copy(remainingA);
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("deck1.wav")));
  ASSERT_TRUE(changes(screen, remainingA, empty)) << "deck A shows its track's time";
  ASSERT_TRUE(playUntilHeard(screen, skin, *recorder, "DeckA", marker)) << "deck A plays";

  // The file named through "Rec file" and the save dialog, typed without its extension: the
  // dialog's filter gives it ".wav".
  click(screen, skin.at("RecordFile"));
  Window dialog = 0;
  ASSERT_TRUE(ShellTest::waitUntil([&] { return (dialog = screen.window("Save File")) != 0; }, 20000))
      << "the save dialog shows";
  screen.xdotool({"windowfocus", "--sync", QString::number(dialog)});
  screen.xdotool({"type", "--delay", "20", track("set")});
  screen.xdotool({"key", "Return"});
  ASSERT_TRUE(ShellTest::waitUntil([&] { return screen.window("Save File") == 0; }, 20000)) << "and closes";
  const QString file = track("set.wav");

  // Rec on until its lamp is lit, three seconds heard, Rec off until its lamp is out. The recording
  // starts before its lamp lights and ends after the click that stops it: its length lies between
  // what the master played from the lamp to that click and from the click that started it to the
  // lamp going out, by the server's clock that drives both.
  const QPoint lamp = skin.at("Record", 0.1, 0.5);
  const QColor recording = skin.colour("/Scheme/Recorder/Recording");
  const auto lit = [&] { return QColor(screen.image(_main).pixel(lamp)) == recording; };
  ASSERT_FALSE(lit());
  const long clickedOn = recorder->recordedFrames();
  click(screen, skin.at("Record"));
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil(lit, 20000)) << "Rec lights" << (keep(screen.image(_main), "SkinRecFailed.png"), "");
  const long litAt = recorder->recordedFrames();
  listen(*recorder, 3.0);
  const double heardDb = markerDb(*recorder, marker, 2.0);
  const long clickedOff = recorder->recordedFrames();
  click(screen, skin.at("Record"));
  park(screen);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return !lit(); }, 20000)) << "Rec goes out";
  const long outAt = recorder->recordedFrames();

  // The take is in the named file once its writer has finished it: stereo at the program's rate,
  // as long as the take, and deck A's marker at the level the master played it.
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatReader> reader;
  ASSERT_TRUE(ShellTest::waitUntil(
      [&] {
        reader.reset(wav.createReaderFor(new juce::FileInputStream(juce::File(file.toStdString())), true));
        return reader && reader->lengthInSamples >= clickedOff - litAt - 2L * recorder->period();
      },
      20000))
      << file.toStdString() << (QFileInfo::exists(file) ? " stays shorter than the take" : " is not written");
  EXPECT_EQ(reader->numChannels, 2u);
  EXPECT_EQ(reader->sampleRate, kRate);
  const long length = static_cast<long>(reader->lengthInSamples);
  // The engine's cycle and the recorder's may lie a period apart in the server's graph.
  const long slack = 2L * recorder->period();
  EXPECT_GE(length, clickedOff - litAt - slack);
  EXPECT_LE(length, outAt - clickedOn + slack);
  juce::AudioBuffer<float> buffer(2, static_cast<int>(length));
  ASSERT_TRUE(reader->read(&buffer, 0, static_cast<int>(length), 0, true, true));
  const std::vector<float> left(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
  const double fileDb = TestSupport::bandLevelDb(left, length / 4, length, marker, kRate);
  EXPECT_GT(heardDb, -45.0);
  EXPECT_NEAR(fileDb, heardDb, 1.0) << "the file's marker against the master's";
  EXPECT_FALSE(QFileInfo::exists(track("set001.wav"))) << "one take, one file";
}

TEST_F(SkinRunTest, ATracksTagsShowAsTextAndTheMarkupInThemFetchesNothing) {
  // A title naming an image on a server of the test, and an artist naming a local image: shown as
  // HTML they would make the panel connect to the server and open the file.
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  int connections = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      ++connections;
      socket->deleteLater();
    }
  });
  const QString images = QString::fromStdString(scratchFolder()) + "/images";
  ASSERT_TRUE(QDir().mkpath(images));
  const QString picture = images + "/probe.png";
  QImage probe(8, 8, QImage::Format_RGB32);
  probe.fill(Qt::red);
  ASSERT_TRUE(probe.save(picture));
  const QString title = QString("<img src=\"http://127.0.0.1:%1/cover.png?user=dj\">").arg(server.serverPort());
  const QString artist = "<img src=\"" + QUrl::fromLocalFile(picture).toString() + "\">";
  ASSERT_TRUE(TrackFixtures::writeWav(track("source.wav"), TrackFixtures::kDeck1Bpm, TrackFixtures::kDeck1Marker, 10));
  QProcess lame;
  lame.start("lame",
             {"--quiet", "--id3v2-only", "--ta", artist, "--tt", title, track("source.wav"), track("hostile.mp3")});
  ASSERT_TRUE(lame.waitForFinished(120000) && lame.exitCode() == 0) << lame.readAllStandardError().toStdString();
  OpenWatch watch(picture);
  ASSERT_TRUE(watch.watching());

  SkinLayout skin;
  ASSERT_TRUE(skin.loaded());
  ShellTest::SharedJackServer jack;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  ASSERT_FALSE(watch.opened());
  const QRect titleArea = skin.area("DeckA.Title");
  ASSERT_FALSE(titleArea.isEmpty());
  ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", track("hostile.mp3")));
  park(screen);
  // The tags as text: "artist – title" fills the title's width up to its ellipsis, where the file's
  // name or two images would not.
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return inkIn(screen, titleArea).width() > titleArea.width() * 8 / 10; }, 60000))
      << "the title shows the tags' text: ink " << inkIn(screen, titleArea).width() << " of " << titleArea.width()
      << (keep(screen.image(_main), "SkinHostileTags.png"), "");
  EXPECT_TRUE(TestSupport::holds([&] { return connections == 0 && !watch.opened(); }, 5000))
      << connections << " connection(s) to the server named in the title; the artist's file "
      << (watch.opened() ? "opened" : "left alone");
  EXPECT_EQ(connections, 0);
  EXPECT_FALSE(watch.opened());
}

}  // namespace
