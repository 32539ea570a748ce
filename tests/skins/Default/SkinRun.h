// The Default skin run's fixture: the skin laid out in the test's own process to find where its
// controls sit, the real program on a screen of its own, and what the tests compare and hear.
#pragma once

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
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/FakePanelServices.h"

#include "support/WaitUntil.h"

// Last: Xlib's macros would clash with names in the headers above.
#include "support/XvfbServer.h"

namespace SkinRunSupport {

using TestSupport::JackTestClient;

const char* const kMainTitle = "Velk";
constexpr double kRate = TrackFixtures::kRate;
/// The main window's frame around the skin's view, in pixels.
constexpr int kWindowMargin = 4;

inline long frames(double seconds) {
  return std::lround(seconds * kRate);
}

/// Where the Default skin puts its controls in the main window: the skin laid out in this process
/// at the view's size in the program's window, without an engine (the layout does not follow the
/// states, but a handle's place does: drags start at a control's middle, as every knob and fader
/// takes a drag anywhere on it).
/// The engine's rack states that the skin builds controls from: four effect slots and the VST place
/// per deck, and four samplers, each with states of the rack's own among them.
inline void engineRacks(LocalStateMap& states) {
  for (int deck = 1; deck <= 4; ++deck)
    states.property(QString("/Engine/Deck%1/Mixer/FXRack/children").arg(deck).toUtf8().constData())
        ->setStateRaw(ChildListTranslator::createInitialStateFromList(
            {"Load", "Save", "BypassFX", "ClearFxRack", "FX1", "FX2", "FX3", "FX4", "VstEffect"}));
  states.property("/Engine/Samplers/children")
      ->setStateRaw(ChildListTranslator::createInitialStateFromList({"AutoSave", "SaveSamples", "LoadBank", "SaveBank",
                                                                     "CurrentFolder", "Sampler1", "Sampler2",
                                                                     "Sampler3", "Sampler4"}));
}

/// Lays the item's positioners and lists out as the program draws them: the in-process copy is
/// never drawn, so they would otherwise keep the places their children had when the skin loaded,
/// before their texts, sizes and the engine's rows settled. A pass settles the innermost; the ones
/// around them take their sizes in the next.
inline void layOutAsDrawn(QQuickItem* item) {
  const std::function<void(QQuickItem*)> force = [&](QQuickItem* below) {
    for (QQuickItem* child : below->childItems())
      force(child);
    if (below->metaObject()->indexOfMethod("forceLayout()") >= 0)
      QMetaObject::invokeMethod(below, "forceLayout");
  };
  for (int pass = 0; pass < 4; ++pass)
    force(item);
}

class SkinLayout {
public:
  /// At the size of the program's window: 1280 x 800 unless the window was given another.
  /// engineStates gives the layout the states of the engine that the skin builds controls from
  /// (a rack's children, one control per slot), before the skin loads.
  explicit SkinLayout(QSize window = QSize(1280, 800),
                      const std::function<void(LocalStateMap&)>& engineStates = nullptr) {
    registerQmlTypes();
    _services.skin = QString(VELK_SKINS_DIR) + "/Default";
    loadTextStateFile(_services.skin + "/Schemes/Default.scheme", _states.map(), QString());
    if (engineStates)
      engineStates(_states);
    _view.setResizeMode(QQuickWidget::SizeRootObjectToView);
    _view.resize(window.width() - 2 * kWindowMargin, window.height() - 2 * kWindowMargin);
    _view.setSource(QUrl::fromLocalFile(_services.skin + "/Velk.qml"));
    if (loaded())
      layOutAsDrawn(_view.rootObject());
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
  /// The named item; null when the skin has none.
  QQuickItem* item(const QString& name) const { return findItem(_view.rootObject(), name); }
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
inline bool differ(QRgb a, QRgb b) {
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
inline Difference difference(const QImage& picture, const QImage& reference, const std::vector<QRect>& masked) {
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

inline std::ostream& operator<<(std::ostream& out, const Difference& difference) {
  const QRect& at = difference.bounds;
  return out << difference.pixels << " pixel(s) differ, within " << at.width() << "x" << at.height() << " at " << at.x()
             << "," << at.y();
}

/// The pixels of a picture that are counted: where they lie and their share of the picture.
struct Pixels {
  double share = 0.0;
  QRect bounds;
};

inline Pixels pixelsWhere(const QImage& picture, const std::function<bool(QRgb)>& counted) {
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
    openThrough(screen, skin, deck + ".Open", file);
  }
  /// Opens a file through the named button and the file dialog it shows.
  void openThrough(const XvfbServer& screen, const SkinLayout& skin, const QString& button, const QString& file) {
    click(screen, skin.at(button));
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
  /// Quits by the window's close button and the question it asks; fails when the program does not end.
  void quitProgram(const XvfbServer& screen) {
    click(screen, QPoint(1280 - kWindowMargin - 20, kWindowMargin + 16));
    Window box = 0;
    ASSERT_TRUE(ShellTest::waitUntil([&] { return (box = screen.window("Warning")) != 0; }, 20000))
        << "the close button asks first";
    screen.xdotool({"windowfocus", "--sync", QString::number(box)});
    screen.xdotool({"key", "--clearmodifiers", "y"});
    ASSERT_TRUE(_host->waitForFinished(60000)) << "the program ends after the answer";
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
  /// The opening most runs share: a file opened on deck A through its Open button, its time shown,
  /// then played until its marker tone is heard on the master.
  void openAndPlayDeckA(const XvfbServer& screen, const SkinLayout& skin, JackTestClient& recorder, const QString& file,
                        double marker) {
    const QRect remaining = skin.area("DeckA.Remaining");
    const QImage empty = screen.image(_main).copy(remaining);
    ASSERT_NO_FATAL_FAILURE(open(screen, skin, "DeckA", file));
    ASSERT_TRUE(changes(screen, remaining, empty)) << "deck A shows its track's time";
    ASSERT_TRUE(playUntilHeard(screen, skin, recorder, "DeckA", marker)) << "deck A plays";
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

}  // namespace SkinRunSupport
