// The scrolling waveform in a real window under xvfb-run: deck 1's model fed through the engine's
// end of a real pipe 3 (a 10-second track at 44100 Hz with full peaks and its regular grid, then the
// test's beats), a strip of 710 x 100 device pixels showing 7.1 seconds, so one column is 441
// frames. The mouse is the real pointer moved by xdotool; every request is read as its bytes at the
// engine's end of pipe 3.

#include <gtest/gtest.h>

#include <QCursor>
#include <QPainter>
#include <QProcess>
#include <QtEndian>
#include <cstring>

#include "QmlViewFixture.h"
#include "WaveformFeed.h"
#include "app/qml/QmlWaveformWidget.h"

namespace {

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
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    sendGrid(0, each.grid);
    strip->setAnchorMode(true);
    repaintAndGrab();
    takeRequests();
    seen.clear();
    ASSERT_TRUE(hoverAt(onStrip(kNowLine, 50), each.hovered));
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

}  // namespace
