// The scrolling waveform in a real window under xvfb-run: deck 1's model fed through the engine's
// end of a real pipe 3 (a 10-second track at 44100 Hz with full peaks and its regular grid, then the
// test's beats), a strip of 710 x 100 device pixels showing 7.1 seconds, so one column is 441
// frames. The mouse is the real pointer moved by xdotool; every request is read as its bytes at the
// engine's end of pipe 3.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QStyleHints>
#include <QtEndian>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "QmlViewFixture.h"
#include "WaveformFeed.h"
#include "app/qml/QmlWaveformWidget.h"

namespace WaveformWidgetTestLocal {

using namespace wavefeed;

constexpr int kFrames = 441000;
constexpr double kRate = 44100;
constexpr int kFramesPerColumn = 441;
constexpr int kPlayPosition = 220500;  // a beat of the regular grid, under the now line
constexpr int kNowLine = 355;
// Four columns, the nearest an anchor comes to its neighbours, as the strip's float seconds give
// them: 7.1 as a float is a hair short, so one frame short of 4 x 441.
const int kAnchorGap = int(4 * kRate * double(7.1f) / 710);
const QPoint kStripAt(20, 20);

// Marker graphics of one colour each, 4 pixels wide.
struct MarkerGraphic {
  const char* property;
  const char* colour;
};
const MarkerGraphic kMarkers[] = {
    {"svgBeatMarker", "#0000ff"},         {"svgDownbeatMarker", "#000080"},
    {"svgAnchoredBeatMarker", "#ffff00"}, {"svgAnchoredDownbeatMarker", "#ff8000"},
    {"svgLoopInMarker", "#00ffff"},       {"svgLoopOutMarker", "#008080"},
    {"svgCueMarker", "#808080"},          {"svgQuickCueMarker", "#ff00ff"},
};

QByteArray markerSvg(const char* colour) {
  return QString(
             "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='100'>"
             "<rect width='4' height='100' fill='%1'/></svg>")
      .arg(colour)
      .toUtf8();
}

/// The skin: deck 1's strip with all markers, and a strip of deck 3 that knows no context object.
QByteArray stripView() {
  QByteArray qml = "import QtQuick 2.0\nimport Velk 1.0\nRectangle { width: 760; height: 900; color: 'black'\n";
  QByteArray assignments;
  int index = 0;
  for (const MarkerGraphic& marker : kMarkers) {
    qml += QString(
               "SvgDocument { id: doc%1; source: 'Svg/marker%1.svg' }\n"
               "SvgItem { id: item%1; document: doc%1; visible: false }\n"
               "SVGMarker { id: marker%1; svg: item%1 }\n")
               .arg(index)
               .toUtf8();
    assignments += QString("%1: marker%2; ").arg(marker.property).arg(index).toUtf8();
    ++index;
  }
  qml +=
      "QmlWaveformWidget { objectName: 'strip'; x: 20; y: 20; width: 710; height: 100\n"
      "  rootObject: Velk; sampler: Velk.getSampler('/Engine/Deck1/Sampler')\n"
      "  waveformPenColor: '#00ff00'; waveformLoopPenColor: '#ff0000'; nowLinePenColor: '#ffffff'\n  " +
      assignments +
      "}\n"
      "QmlWaveformWidget { objectName: 'bare'; x: 20; y: 780; width: 710; height: 100\n"
      "  sampler: Velk.getSampler('/Engine/Deck3/Sampler') }\n}\n";
  return qml;
}

/// One request as the engine reads it: the length word, then the record.
struct Request {
  int32_t type;
  int32_t deck;
  QByteArray record;
  int32_t word(int index) const { return qFromLittleEndian<qint32>(record.constData() + 4 * index); }
  float amount() const {
    const quint32 bits = qFromLittleEndian<quint32>(record.constData() + 12);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
};

class WaveformWidgetTest : public QmlViewOn<WaveformFeed> {
protected:
  void SetUp() override {
    QmlViewOn::SetUp();
    if (HasFatalFailure())
      return;
    services.skin = skinFolder();
    int index = 0;
    for (const MarkerGraphic& marker : kMarkers)
      ASSERT_TRUE(writeSkinFile(QString("Svg/marker%1.svg").arg(index++), markerSvg(marker.colour)));
    ASSERT_NE(showWith(root.get(), stripView()), nullptr);
    view->move(0, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view->mapToGlobal(QPoint(0, 0)) == QPoint(0, 0); }));
    strip = item<QmlWaveformWidget>("strip");
    ASSERT_NE(strip, nullptr);
    loadFullTrack(0);
    strip->setTrackPosition(kPlayPosition);
    takeRequests();
  }
  void TearDown() override {
    QProcess::execute("xdotool", {"mouseup", "1"});
    view.reset();
    QmlViewOn::TearDown();
  }

  void loadFullTrack(int deckIndex) {
    const std::vector<float> peaks(kFrames / Sampler::kFramesPerPeak + 1, 1.0f);
    loadTrack(deckIndex, kFrames, kRate, peaks, peaks.size());
  }
  /// The engine sends its grid: beats {position, anchored}, beat numbers counting from 0.
  void sendGrid(int deckIndex, const std::vector<std::pair<int, bool>>& grid) {
    std::vector<std::array<int32_t, 3>> records;
    for (const auto& [position, anchored] : grid)
      records.push_back({position, int32_t(records.size()), anchored ? 1 : 0});
    feed(BeatDataHeader, deckIndex, words({0, int32_t(records.size() * 3)}));
    feed(BeatData, deckIndex, beats(records));
  }
  /// The regular grid's beats with the given ones anchored, or moved.
  static std::vector<std::pair<int, bool>> regularGrid(std::initializer_list<int> anchored,
                                                       std::map<int, int> moved = {}) {
    std::vector<std::pair<int, bool>> grid;
    for (int position = 0; position < kFrames; position += 22050) {
      const int at = moved.count(position) ? moved[position] : position;
      grid.push_back({at, std::find(anchored.begin(), anchored.end(), position) != anchored.end()});
    }
    return grid;
  }

  /// Every request the panel has sent so far.
  QList<Request> takeRequests() {
    QList<Request> requests;
    for (QByteArray message = takeRequest(); !message.isEmpty(); message = takeRequest()) {
      const QByteArray record = message.mid(4);
      requests.append({qFromLittleEndian<qint32>(record.constData() + 8),
                       qFromLittleEndian<qint32>(record.constData() + 4), record});
    }
    return requests;
  }
  /// Waits until a request of that type arrived; all requests up to then are kept in seen.
  bool waitForRequest(int32_t type) {
    return TestSupport::waitUntil([&] {
      seen += takeRequests();
      return std::any_of(seen.begin(), seen.end(), [&](const Request& each) { return each.type == type; });
    });
  }
  QList<Request> seenOf(int32_t type) const {
    QList<Request> found;
    for (const Request& each : seen)
      if (each.type == type)
        found.append(each);
    return found;
  }

  void xdotool(const QStringList& arguments) {
    ASSERT_EQ(QProcess::execute("xdotool", arguments), 0) << arguments.join(' ').toStdString();
  }
  /// The screen point of a device pixel of the strip.
  QPoint onStrip(int x, int y) const { return view->mapToGlobal(kStripAt + QPoint(x, y)); }
  void pointerTo(const QPoint& at) {
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == at; }));
  }
  /// Moves the pointer along the time axis and waits until the strip has put it back.
  void dragBy(int dx, const QPoint& pressPoint) {
    xdotool({"mousemove_relative", "--", QString::number(dx), "0"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == pressPoint; }));
    // The put-back motion reaches the strip as a move without delta.
    QCoreApplication::processEvents();
  }
  bool waitForCursor(Qt::CursorShape shape) {
    return TestSupport::waitUntil([&] { return strip->cursor().shape() == shape; });
  }
  /// Hovers the point until the strip shows the cursor; true when it does. Qt Quick folds pointer
  /// moves together and drops a hover where the last one was, so the pointer steps between the
  /// point and the pixel below it (the same place along the time axis) until the strip saw it.
  bool hoverAt(const QPoint& at, Qt::CursorShape shape) {
    for (int step = 0; step < 20; ++step) {
      pointerTo(at + QPoint(0, step % 2));
      if (TestSupport::waitUntil([&] { return strip->cursor().shape() == shape; }, 500))
        return true;
    }
    return false;
  }

  QmlWaveformWidget* strip = nullptr;
  QList<Request> seen;
};

TEST_F(WaveformWidgetTest, TheStripShowsTheFramesAroundThePlayPositionUnderTheNowLine) {
  const QImage image = repaintAndGrab();
  Sampler* model = deck(0);
  EXPECT_NEAR(model->mostLeftSample(), kPlayPosition - 156555, kFramesPerColumn);
  EXPECT_NEAR(model->mostRightSample(), kPlayPosition + 156555, kFramesPerColumn);
  // Outside anchor mode the grid's markers lie 50 pixels apart.
  const QVector<WaveformMarker*> visible = model->visibleBeatMarkers();
  ASSERT_GE(visible.size(), 14);
  for (const WaveformMarker* marker : visible)
    EXPECT_NEAR(marker->x, kNowLine + (marker->position - kPlayPosition) / 22050 * 50.0, 1e-3);
  // A beat (the regular grid's 12th) and a downbeat (its 9th), a beat and two beats away.
  EXPECT_EQ(QColor(image.pixel(kStripAt + QPoint(kNowLine + 50, 50))), QColor("#0000ff"));
  EXPECT_EQ(QColor(image.pixel(kStripAt + QPoint(kNowLine - 100, 50))), QColor("#000080"));
  // The now line: one white column between the margins.
  for (int y = 6; y < 94; ++y)
    ASSERT_EQ(QColor(image.pixel(kStripAt + QPoint(kNowLine, y))), QColor(Qt::white)) << y;
  EXPECT_EQ(QColor(image.pixel(kStripAt + QPoint(kNowLine + 10, 50))), QColor(0, 255, 0));

  // Vertical, in the swapped size, the line runs across.
  strip->setVertical(true);
  strip->setSize(QSizeF(100, 710));
  const QImage vertical = repaintAndGrab();
  EXPECT_EQ(strip->paintRect().size(), QSize(710, 100));
  for (int x = 6; x < 94; ++x)
    ASSERT_EQ(QColor(vertical.pixel(kStripAt + QPoint(x, kNowLine))), QColor(Qt::white)) << x;
}

TEST_F(WaveformWidgetTest, DevicePixelsDrawTheStripAtTheWindowsScale) {
  const double ratio = view->quickWindow()->effectiveDevicePixelRatio();
  if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
    EXPECT_EQ(ratio, 2.0);
  }
  const int f = int(ratio);
  const QImage frame = repaintAndGrab();
  EXPECT_EQ(strip->paintRect(), QRect(0, 0, 710 * f, 100 * f));
  // The now line is one device pixel wide in the middle of the device canvas.
  const int line = kStripAt.x() * f + 355 * f;
  const int middle = (kStripAt.y() + 50) * f;
  EXPECT_EQ(QColor(frame.pixel(line, middle)), QColor(Qt::white));
  EXPECT_NE(QColor(frame.pixel(line - 1, middle)), QColor(Qt::white));
  EXPECT_NE(QColor(frame.pixel(line + 1, middle)), QColor(Qt::white));
  // The strip shows its seconds whatever the scale.
  EXPECT_NEAR(deck(0)->mostLeftSample(), kPlayPosition - 156555, kFramesPerColumn);
  EXPECT_NEAR(deck(0)->mostRightSample(), kPlayPosition + 156555, kFramesPerColumn);
}

TEST_F(WaveformWidgetTest, CueAndLoopMarkersStandWhereTheirFramesAreAndAnUnsetQuickCueNowhere) {
  // Quick cue 1 and the cue 75 columns to each side, the loop's ends 120 columns; quick cue 2 and
  // the others have no position.
  feed(QuickCue, 0, words({0, kPlayPosition + 75 * kFramesPerColumn}));
  feed(Cue, 0, words({kPlayPosition - 75 * kFramesPerColumn}));
  feed(LoopIn, 0, words({kPlayPosition - 120 * kFramesPerColumn}));
  feed(LoopOut, 0, words({kPlayPosition + 120 * kFramesPerColumn}));
  strip->setDrawPhaseGrid(false);
  const QImage image = repaintAndGrab();
  struct Expected {
    const char* colour;
    int x;
  };
  const Expected markers[] = {
      {"#ff00ff", kNowLine + 75}, {"#808080", kNowLine - 75}, {"#00ffff", kNowLine - 120}, {"#008080", kNowLine + 120}};
  for (const Expected& marker : markers) {
    SCOPED_TRACE(marker.colour);
    // Each marker is 4 pixels wide, centred on the middle of its frame's column, give or take one.
    std::vector<int> columns;
    for (int x = 0; x < 710; ++x)
      if (QColor(image.pixel(kStripAt + QPoint(x, 50))) == QColor(marker.colour))
        columns.push_back(x);
    ASSERT_EQ(columns.size(), 4u);
    EXPECT_NEAR(columns.front(), marker.x - 2, 1);
  }
}

TEST_F(WaveformWidgetTest, InverseMirrorsTheWaveform) {
  // A waveform of varying peaks, without grid.
  loadTrack(0, kFrames, kRate, trackPeaks(kFrames / 256 + 1, 800), 500);
  strip->setTrackPosition(kPlayPosition);
  strip->setDrawPhaseGrid(false);
  const QImage upright = repaintAndGrab();
  strip->setInverse(true);
  const QImage mirrored = repaintAndGrab();
  // Each column's line hangs from the top margin, or stands on the bottom one, as long either way.
  int lit = 0;
  for (int x = 0; x < 710; ++x) {
    if (x == kNowLine)
      continue;
    std::vector<int> rows[2];
    for (int y = 0; y < 100; ++y) {
      if (QColor(upright.pixel(kStripAt + QPoint(x, y))) == QColor(0, 255, 0))
        rows[0].push_back(y);
      if (QColor(mirrored.pixel(kStripAt + QPoint(x, y))) == QColor(0, 255, 0))
        rows[1].push_back(y);
    }
    ASSERT_EQ(rows[0].empty(), rows[1].empty()) << x;
    if (rows[0].empty())
      continue;
    ++lit;
    EXPECT_EQ(rows[0].front(), 6) << x;
    EXPECT_NEAR(rows[1].back(), 93, 1) << x;
    EXPECT_NEAR(rows[0].size(), rows[1].size(), 1) << x;
  }
  EXPECT_GT(lit, 700);
}

TEST_F(WaveformWidgetTest, APressScratchesAndEachMoveNudgesFromThePressPoint) {
  const QPoint press = onStrip(kNowLine, 50);
  pointerTo(press);
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(waitForRequest(4));
  for (const Request& each : seen)
    EXPECT_EQ(each.record.toHex(), QByteArray::fromHex("10000000 00000000 04000000 01000000").toHex());
  EXPECT_EQ(strip->mouseMode(), QmlWaveformWidget::ScratchMode);
  EXPECT_EQ(strip->cursor().shape(), Qt::BlankCursor);
  seen.clear();

  dragBy(-10, press);
  ASSERT_TRUE(waitForRequest(5));
  const QList<Request> nudges = seenOf(5);
  ASSERT_EQ(nudges.size(), 1);
  EXPECT_EQ(nudges[0].deck, 0);
  EXPECT_EQ(nudges[0].record.size(), 16);
  EXPECT_EQ(nudges[0].amount(), float((10.0 * 441) / (44100 * 1.8)));
  seen.clear();

  xdotool({"mouseup", "1"});
  ASSERT_TRUE(waitForRequest(4));
  EXPECT_EQ(seen.last().word(3), 0);
  // The track did not move: the pointer stays at the press point.
  EXPECT_EQ(QCursor::pos(), press);
  EXPECT_TRUE(TestSupport::waitUntil([&] { return strip->cursor().shape() == Qt::ArrowCursor; }));
}

TEST_F(WaveformWidgetTest, ShiftedDragsShiftTheGridOncePerGridTheEngineSends) {
  strip->setShiftPressed(true);
  ASSERT_TRUE(strip->gridEditArmed());
  const QPoint press = onStrip(kNowLine + 20, 50);
  pointerTo(press);
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return strip->mouseMode() == QmlWaveformWidget::ShiftGridMode; }));
  for (int move = 0; move < 3; ++move)
    dragBy(-10, press);
  ASSERT_TRUE(waitForRequest(0));
  EXPECT_EQ(seenOf(0).size(), 1);
  // 10 columns of 441 frames, as the strip's float seconds give them: a hair short of 7.1 s.
  EXPECT_EQ(seenOf(0).first().word(3), int(-10 * (kRate * double(7.1f)) / 710));
  EXPECT_NEAR(seenOf(0).first().word(3), -10 * kFramesPerColumn, 1);
  EXPECT_TRUE(seenOf(5).isEmpty());

  // The engine answers with the shifted grid: one more shift may go.
  sendGrid(0, regularGrid({}));
  ASSERT_TRUE(strip->gridEditArmed());
  dragBy(-10, press);
  dragBy(-10, press);
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    seen += takeRequests();
    return seenOf(0).size() >= 2;
  }));
  EXPECT_EQ(seenOf(0).size(), 2);
  xdotool({"mouseup", "1"});
}

// A skin may show so long a span that one column is more frames than an int holds: the shift
// stops at the int's ends, in the drag's direction.
TEST_F(WaveformWidgetTest, AShiftOverAHugeSpanStopsAtTheEndsOfTheRange) {
  struct Case {
    float seconds;
    int dx;
    int32_t shift;
  };
  const Case cases[] = {{1e9f, 10, std::numeric_limits<int32_t>::max()},
                        {1e9f, -10, std::numeric_limits<int32_t>::min()},
                        {std::numeric_limits<float>::infinity(), 10, std::numeric_limits<int32_t>::max()}};
  const QPoint press = onStrip(kNowLine + 20, 50);
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << each.seconds << " s, " << each.dx);
    strip->setSecondsToDisplay(each.seconds);
    sendGrid(0, regularGrid({}));
    strip->setShiftPressed(true);
    ASSERT_TRUE(strip->gridEditArmed());
    pointerTo(press);
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return strip->mouseMode() == QmlWaveformWidget::ShiftGridMode; }));
    seen.clear();
    dragBy(each.dx, press);
    ASSERT_TRUE(waitForRequest(0));
    EXPECT_EQ(seenOf(0).first().word(3), each.shift);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return strip->mouseMode() == QmlWaveformWidget::NoMouseMode; }));
    strip->setShiftPressed(false);
  }
}

TEST_F(WaveformWidgetTest, InAnchorModeHoverShowsWhatADragWouldDo) {
  sendGrid(0, regularGrid({kPlayPosition}));
  strip->setAnchorMode(true);
  repaintAndGrab();
  EXPECT_TRUE(hoverAt(onStrip(kNowLine + 50, 50), Qt::CrossCursor));     // a beat
  EXPECT_TRUE(hoverAt(onStrip(kNowLine, 50), Qt::SizeHorCursor));        // the anchor
  EXPECT_TRUE(hoverAt(onStrip(kNowLine + 25, 50), Qt::OpenHandCursor));  // between them

  strip->setAnchorMode(false);
  strip->setExternalControl(true);
  ASSERT_TRUE(hoverAt(onStrip(kNowLine + 30, 50), Qt::ForbiddenCursor));
  const QPoint press = QCursor::pos();
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return strip->mouseMode() == QmlWaveformWidget::BlockedMode; }));
  xdotool({"mousemove_relative", "--", "-10", "0"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return QCursor::pos() == press - QPoint(10, 0); }));
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(waitForRequest(4));
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    seen += takeRequests();
    return !seenOf(4).isEmpty() && seenOf(4).last().word(3) == 0;
  }));
  EXPECT_TRUE(seenOf(5).isEmpty());
}

TEST_F(WaveformWidgetTest, ADoubleClickOnTheOnlyAnchorRemovesIt) {
  sendGrid(0, regularGrid({kPlayPosition}));
  takeRequests();
  strip->setAnchorMode(true);
  repaintAndGrab();
  ASSERT_TRUE(hoverAt(onStrip(kNowLine, 50), Qt::SizeHorCursor));
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(waitForRequest(3));
  QList<Request> edits;
  for (const Request& each : seen)
    if (each.type == 1 || each.type == 3)
      edits.append(each);
  ASSERT_EQ(edits.size(), 2);
  EXPECT_EQ(edits[0].record.toHex(),
            QByteArray::fromHex("14000000 00000000 01000000 545D0300 00000000").toHex());  // 220500, remove
  EXPECT_EQ(edits[1].record.toHex(), QByteArray::fromHex("10000000 00000000 03000000 00000000").toHex());
  EXPECT_FALSE(deck(0)->hasAnchors());
}

/// While it lives, the double-click interval is 2.5 s: longer than this machine takes between the
/// presses of a test, as a quicker machine's default interval may be.
class SlowDoubleClicks {
public:
  SlowDoubleClicks() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(2500); }
  ~SlowDoubleClicks() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(_saved); }

private:
  const int _saved = QGuiApplication::styleHints()->mouseDoubleClickInterval();
};

TEST_F(WaveformWidgetTest, AnAnchorDragMovesOnlyWhatMayMove) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, bool>> grid;
    Qt::CursorShape hovered;
    int dx;
    QByteArray move;  // hex of the MoveBeatAnchor record; empty when nothing may be sent
  };
  const Case cases[] = {
      {"an anchor moves", regularGrid({kPlayPosition}), Qt::SizeHorCursor, -2,
       "14000000 00000000 02000000 545D0300 E2590300"},
      {"an anchor held at its old place by its neighbour",
       regularGrid({kPlayPosition}, {{kPlayPosition + 22050, kPlayPosition + kAnchorGap}}), Qt::SizeHorCursor, 2, ""},
      {"a beat between two anchors", regularGrid({kPlayPosition - 22050, kPlayPosition + 22050}), Qt::CrossCursor, -2,
       ""},
  };
  const SlowDoubleClicks slowDoubleClicks;
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    sendGrid(0, each.grid);
    strip->setAnchorMode(true);
    repaintAndGrab();
    takeRequests();
    seen.clear();
    ASSERT_TRUE(hoverAt(onStrip(kNowLine, 50), each.hovered));
    // Each case presses where the case before (or the test before) pressed: within the double-click
    // interval Qt takes that for a double click, which takes the anchor away. A press of another
    // button between the two keeps them apart; the strip leaves the right button to the items below.
    xdotool({"click", "3"});
    const QPoint press = QCursor::pos();
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return strip->mouseMode() == QmlWaveformWidget::MoveAnchorMode; }));
    dragBy(each.dx, press);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(TestSupport::waitUntil([&] {
      seen += takeRequests();
      return !seenOf(4).isEmpty() && seenOf(4).last().word(3) == 0;
    }));
    const QList<Request> moves = seenOf(2);
    if (each.move.isEmpty()) {
      EXPECT_TRUE(moves.isEmpty());
    } else {
      ASSERT_EQ(moves.size(), 1);
      EXPECT_EQ(moves[0].record.toHex(), QByteArray::fromHex(each.move).toHex());
    }
    strip->setAnchorMode(false);
  }
}

TEST_F(WaveformWidgetTest, ASkinThatDestroysItsModelAndMarkersKeepsAnEmptyStrip) {
  // One strip on a model of the skin's own, one on deck 1's; both with the skin's markers, handed
  // over once, which a Loader then destroys.
  QByteArray qml =
      "import QtQuick 2.0\nimport Velk 1.0\nRectangle { width: 760; height: 300; color: 'black'\n"
      "SvgDocument { id: doc; source: 'Svg/marker0.svg' }\n"
      "Loader { id: loader; objectName: 'loader'; sourceComponent: Component { Item {\n"
      "  property alias model: own; property alias marker: marker\n"
      "  Sampler { id: own }\n"
      "  SvgItem { id: graphic; document: doc; visible: false }\n"
      "  SVGMarker { id: marker; svg: graphic } } } }\n";
  QByteArray assignments;
  for (const MarkerGraphic& marker : kMarkers)
    assignments += QByteArray(marker.property) + " = loader.item.marker; ";
  qml +=
      "QmlWaveformWidget { id: own; objectName: 'own'; x: 20; y: 20; width: 710; height: 100; rootObject: Velk\n"
      "  Component.onCompleted: { sampler = loader.item.model; " +
      assignments +
      "} }\n"
      "QmlWaveformWidget { id: fed; objectName: 'fed'; x: 20; y: 150; width: 710; height: 100; rootObject: Velk\n"
      "  sampler: Velk.getSampler('/Engine/Deck1/Sampler'); waveformPenColor: '#00ff00'\n"
      "  Component.onCompleted: { " +
      assignments + "} } }\n";
  ASSERT_NE(showWith(root.get(), qml), nullptr);
  auto* own = item<QmlWaveformWidget>("own");
  auto* fed = item<QmlWaveformWidget>("fed");
  ASSERT_TRUE(own && fed && own->sampler() && fed->svgBeatMarker());
  fed->setTrackPosition(kPlayPosition);
  const QImage before = repaintAndGrab();
  // The beat marker of the regular grid's 12th beat.
  ASSERT_EQ(QColor(before.pixel(QPoint(20 + kNowLine + 50, 150 + 50))), QColor("#0000ff"));

  view->rootObject()->findChild<QObject*>("loader")->setProperty("active", false);
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !own->sampler() && !fed->svgBeatMarker();
  }));
  const QImage after = repaintAndGrab();
  EXPECT_EQ(QColor(after.pixel(QPoint(20 + kNowLine + 50, 150 + 50))), QColor(0, 255, 0));
  EXPECT_EQ(QColor(after.pixel(QPoint(20 + kNowLine + 50, 20 + 50))), QColor(Qt::black));
}

TEST_F(WaveformWidgetTest, AStripWithoutContextObjectSendsNothingWhenDragged) {
  loadFullTrack(2);
  auto* bare = item<QmlWaveformWidget>("bare");
  ASSERT_NE(bare, nullptr);
  bare->setTrackPosition(kPlayPosition);
  takeRequests();
  const QPoint press = view->mapToGlobal(QPoint(20 + kNowLine, 830));
  pointerTo(press);
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return bare->mouseMode() == QmlWaveformWidget::ScratchMode; }));
  dragBy(-10, press);
  xdotool({"mouseup", "1"});
  ASSERT_TRUE(TestSupport::waitUntil([&] { return bare->mouseMode() == QmlWaveformWidget::NoMouseMode; }));
  EXPECT_EQ(unreadRequestBytes(), 0u);
}

// The strip as an item of its own, painted onto an image at the scale of 1.
class WaveformStripTest : public WaveformFeed {
protected:
  void SetUp() override {
    WaveformFeed::SetUp();
    if (HasFatalFailure())
      return;
    const std::vector<float> peaks(kFrames / Sampler::kFramesPerPeak + 1, 1.0f);
    loadTrack(0, kFrames, kRate, peaks, peaks.size());
    loadTrack(1, kFrames, kRate, peaks, peaks.size());
    strip.setSize(QSizeF(710, 100));
  }

  /// Paints the strip; the frames it showed.
  std::pair<int, int> paintStrip() {
    QImage image(int(strip.width()), int(strip.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    strip.paint(&painter);
    return {deck(0)->mostLeftSample(), deck(0)->mostRightSample()};
  }

  QmlWaveformWidget strip;
};

TEST_F(WaveformStripTest, APlayPositionNeedsAModelAndATrackThatLong) {
  strip.setTrackPosition(1000);
  EXPECT_EQ(strip.trackPosition(), -1);
  strip.setSampler(deck(0));
  strip.setTrackPosition(kFrames + 1);
  EXPECT_EQ(strip.trackPosition(), -1);
  strip.setTrackPosition(kFrames);
  EXPECT_EQ(strip.trackPosition(), kFrames);
}

TEST_F(WaveformStripTest, TheSpeedZoomsTheStripUnlessTheZoomIsLocked) {
  const std::pair<float, double> speeds[] = {{-150, 0.0}, {250, 2.0}, {-50, 0.5}, {0, 1.0}};
  for (const auto& [speed, factor] : speeds) {
    strip.setSpeed(speed);
    EXPECT_EQ(strip.speedFactor(), factor) << speed;
  }
  strip.setSampler(deck(0));
  strip.setTrackPosition(kPlayPosition);
  const auto [left, right] = paintStrip();
  // Half the speed, half the frames: the strip covers the same playing time.
  strip.setSpeed(-50);
  const auto [zoomedLeft, zoomedRight] = paintStrip();
  EXPECT_NEAR(zoomedRight - zoomedLeft, (right - left) / 2, kFramesPerColumn);
  strip.setLockZoom(true);
  EXPECT_EQ(paintStrip(), std::make_pair(left, right));
}

// Two synced decks play tracks of different tempos, each at the speed that brings it to the
// common tempo, both the same part of a beat past a beat. Drawn at the same seconds of playing
// time, their beat lines stand together across the whole strip.
TEST_F(WaveformStripTest, SyncedStripsKeepTheirBeatLinesTogetherAcrossTheStrip) {
  struct Case {
    double bpmA, speedA, bpmB;  // deck B follows A's tempo
    float seconds;
    int width;
    bool playing;
    double phase;  // part of a beat past the play position's beat
  };
  // A track's regular beat is a whole number of frames, a fraction short of its tempo's: at a
  // whole number of pixels per beat (120 BPM at 441 frames a pixel) that fraction must not cost a
  // pixel per beat.
  const Case cases[] = {
      {120, 0, 128, 10, 1000, true, 0.0},   {120, 0, 128, 10, 1000, true, 0.5},  {120, 0, 125, 10, 1000, true, 0.0},
      {120, 0, 125, 10, 1000, false, 0.25}, {126, 3, 120, 7.1f, 710, true, 0.5}, {128, -2.5, 122, 5, 1101, true, 0.75},
      {90, 8, 174, 12, 1183, true, 0.1},    {140, 0, 100.5, 3, 640, false, 0.9},
  };
  constexpr int kBeats = 60;
  constexpr int kPlayBeat = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bpmA << " at " << c.speedA << "% and " << c.bpmB);
    const double bpm = c.bpmA * (1 + c.speedA / 100);
    const double speeds[2] = {c.speedA, (bpm / c.bpmB - 1) * 100};
    const double beatFrames[2] = {kRate * 60 / c.bpmA, kRate * 60 / c.bpmB};
    std::array<QmlWaveformWidget, 2> strips;
    for (int d = 0; d < 2; ++d) {
      const int frames = int(std::lround(kBeats * beatFrames[d]));
      const std::vector<float> peaks(frames / Sampler::kFramesPerPeak + 1, 1.0f);
      loadTrack(d, frames, kRate, peaks, peaks.size());
      std::vector<std::array<int32_t, 3>> grid;
      for (int beat = 0; beat < kBeats; ++beat)
        grid.push_back({int32_t(std::lround(beat * beatFrames[d])), beat, 0});
      feed(BeatDataHeader, d, words({0, int32_t(grid.size() * 3)}));
      feed(BeatData, d, beats(grid));
      strips[d].setSize(QSizeF(c.width, 100));
      strips[d].setSecondsToDisplay(c.seconds);
      strips[d].setSampler(deck(d));
      strips[d].setSpeed(float(speeds[d]));
      strips[d].setProperty("playing", c.playing);
      strips[d].setTrackPosition(int(std::lround((kPlayBeat + c.phase) * beatFrames[d])));
      QImage image(c.width, 100, QImage::Format_ARGB32_Premultiplied);
      QPainter painter(&image);
      strips[d].paint(&painter);
    }
    std::map<int, double> linesOfA;
    for (const WaveformMarker* marker : deck(0)->visibleBeatMarkers())
      linesOfA[marker->beatNumber] = marker->x;
    int compared = 0;
    for (const WaveformMarker* marker : deck(1)->visibleBeatMarkers()) {
      if (marker->beatNumber < 0 || marker->x < 0 || marker->x > c.width || !linesOfA.count(marker->beatNumber))
        continue;
      EXPECT_NEAR(marker->x, linesOfA[marker->beatNumber], 2.0) << "beat " << marker->beatNumber;
      ++compared;
    }
    // The strip shows its seconds of playing time at the common tempo, give or take the edges.
    EXPECT_GE(compared, int(c.seconds * bpm / 60) - 1);
  }
}

TEST_F(WaveformStripTest, AZeroSizedStripKeepsItsCanvasAndAOnePixelHighOneLaysOut) {
  strip.setSampler(deck(0));
  paintStrip();
  EXPECT_EQ(strip.paintRect(), QRect(0, 0, 710, 100));
  strip.setSize(QSizeF(0, 0));
  EXPECT_EQ(strip.paintRect(), QRect(0, 0, 710, 100));
  strip.setSize(QSizeF(710, 1));
  paintStrip();
  EXPECT_EQ(strip.paintRect(), QRect(0, 0, 710, 1));
}

TEST_F(WaveformStripTest, APlayPositionRightAfterANewTrackPaintsNothing) {
  strip.setSampler(deck(0));
  strip.setTrackPosition(kPlayPosition);
  paintStrip();
  feed(NewTrack, 0);
  EXPECT_EQ(strip.trackPosition(), -1);
  // The rate and the first peaks arrive before the length.
  feed(SampleRate, 0, float64(kRate));
  feed(Samples, 0, float32s(std::vector<float>(100, 1.0f), 0, 100));
  strip.setTrackPosition(0);
  const int shownRight = deck(0)->mostRightSample();
  paintStrip();
  EXPECT_EQ(deck(0)->mostRightSample(), shownRight);
}

TEST_F(WaveformStripTest, AStripMovedToAnotherDeckFollowsThatDeckOnly) {
  strip.setRootObject(root.get());
  strip.setSampler(deck(0));
  strip.setTrackPosition(kPlayPosition);
  strip.setSampler(deck(1));
  // Deck 1 gets a new track: the strip shows deck 2 and keeps its position.
  feed(NewTrack, 0);
  EXPECT_EQ(strip.trackPosition(), kPlayPosition);
  // Deck 2's model sends through the strip's writer: its anchored beats tell the engine.
  feed(BeatDataHeader, 1, words({0, 6}));
  feed(BeatData, 1, beats({{0, 0, 1}, {22050, 1, 0}}));
  QList<QByteArray> requests;
  for (QByteArray request = takeRequest(); !request.isEmpty(); request = takeRequest())
    requests.append(request.toHex(' '));
  EXPECT_EQ(requests,
            QList<QByteArray>({QByteArray::fromHex("10000000 10000000 01000000 03000000 00000000").toHex(' '),
                               QByteArray::fromHex("10000000 10000000 01000000 03000000 01000000").toHex(' ')}));
}

}  // namespace WaveformWidgetTestLocal
