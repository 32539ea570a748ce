// The painters of the waveform overview drawn onto images from deck 1's waveform model that the
// engine's end of a real pipe 3 fed: a 10-second track (441000 frames at 44100 Hz) of full peaks on
// a canvas of 400 x 60 device pixels with margins of 2 at the top and 13 at the bottom, so that the
// waveform's columns run from y = 2 to y = 45 and one column is 1102.5 frames.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>
#include <limits>

#include "OverviewImages.h"
#include "WaveformFeed.h"
#include "app/qml/OverviewPainters.h"

namespace {

using namespace wavefeed;
using namespace overview;

constexpr float kTop = 2;
constexpr float kBottom = 13;
constexpr int kMiddle = 24;                          // a row every waveform column covers
constexpr int kLowest = kHeight - int(kBottom) - 2;  // the bottom border with the default width 2
// Peaks whose frames reach at least 50 %, 75 % and 100 % of the track.
constexpr size_t kHalfPeaks = 862;
constexpr size_t kThreeQuarterPeaks = 1292;
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kCyan(0, 255, 255);
const QColor kWhite(Qt::white);

class OverviewPaintersTest : public WaveformFeed {
protected:
  void SetUp() override {
    WaveformFeed::SetUp();
    if (HasFatalFailure())
      return;
    sampler = deck(0);
  }

  /// The engine starts the track; peakCount full peaks have arrived.
  void startTrack(size_t peakCount) {
    feed(NewTrack, 0);
    feed(TrackLength, 0, words({kFrames}));
    feed(SampleRate, 0, float64(kRate));
    addPeaks(0, peakCount);
  }
  void addPeaks(size_t from, size_t to) {
    feed(Samples, 0, float32s(std::vector<float>(to - from, 1.0f), 0, to - from));
  }

  static QImage canvas() {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBlack);
    return image;
  }
  Sampler* sampler = nullptr;
};

TEST_F(OverviewPaintersTest, EachArrivalDrawsOnlyItsNewColumnsUntilTheTrackIsComplete) {
  startTrack(kHalfPeaks);
  OverviewWaveformPainter painter(sampler, QSize(kWidth, kHeight), kTop, kBottom);
  // A new colour draws the columns not drawn yet: here all of the first half.
  painter.setRemainingPenColor(kRed);
  EXPECT_EQ(int(kWidth * painter.drawnFraction()), 200);
  // Nothing has arrived since: the picture keeps its red columns.
  painter.setRemainingPenColor(kYellow);
  addPeaks(kHalfPeaks, kThreeQuarterPeaks);
  painter.redrawPixmaps();
  const QImage& picture = painter.remainingPixmap();
  const QVector<std::pair<int, QColor>> columns = {
      {0, kRed}, {199, kRed}, {200, kYellow}, {299, kYellow}, {300, QColor(Qt::transparent)}};
  for (const auto& [x, colour] : columns)
    EXPECT_EQ(picture.pixelColor(x, kMiddle), colour) << x;
  // Every column is symmetric about the middle, between the margins and the bottom border.
  EXPECT_EQ(picture.pixelColor(250, int(kTop)), kYellow);
  EXPECT_EQ(picture.pixelColor(250, kLowest), kYellow);
  EXPECT_EQ(picture.pixelColor(250, int(kTop) - 1).alpha(), 0);
  EXPECT_EQ(picture.pixelColor(250, kLowest + 1).alpha(), 0);

  // The rest arrives; a complete track draws every column again.
  addPeaks(kThreeQuarterPeaks, kAllPeaks);
  painter.redrawPixmaps();
  EXPECT_EQ(painter.remainingPixmap().pixelColor(399, kMiddle), kYellow);
  EXPECT_EQ(painter.remainingPixmap().pixelColor(0, kMiddle), kRed);
  painter.setRemainingPenColor(kCyan);
  for (int x : {0, 200, 399})
    EXPECT_EQ(painter.remainingPixmap().pixelColor(x, kMiddle), kCyan) << x;
}

TEST_F(OverviewPaintersTest, BordersNowLineAndLoopMarkersKeepInsideTheCanvas) {
  startTrack(kAllPeaks);
  struct Case {
    const char* name;
    float top, bottom;
    std::function<void(QPainter*)> paint;
    int row;                // the row probed, or -1 to probe column
    int column;             // the column probed when row is -1
    QVector<int> expected;  // lit columns of the row, or lit rows of the column
  };
  OverviewWaveformPainter borders(nullptr, QSize(kWidth, kHeight), kTop, kBottom);
  borders.setBordersPenColor(kWhite);
  OverviewWaveformPainter noBorders(nullptr, QSize(kWidth, kHeight), 0, 0);
  noBorders.setBordersPenColor(kWhite);
  OverviewLoopMarkerPainter loop(sampler, QSize(kWidth, kHeight), kTop, kBottom);
  loop.setPenColor(kWhite);
  loop.setPenWidth(1);
  OverviewNowLinePainter nowLine(sampler, QSize(kWidth, kHeight), kTop, kBottom);
  nowLine.setPenColor(kWhite);
  nowLine.setPenWidth(3);
  QVector<int> everyColumnButTheFirst;
  for (int x = 1; x < kWidth; ++x)
    everyColumnButTheFirst.append(x);
  const Case cases[] = {
      {"top border", kTop, kBottom, [&](QPainter* p) { borders.paint(p); }, 2, 0, everyColumnButTheFirst},
      {"bottom border", kTop, kBottom, [&](QPainter* p) { borders.paint(p); }, kLowest, 0, everyColumnButTheFirst},
      {"no margins, no borders", 0, 0, [&](QPainter* p) { noBorders.paint(p); }, 0, 0, {}},
      {"now line at 0 with a pen 3 wide",
       kTop,
       kBottom,
       [&](QPainter* p) { nowLine.paint(p, 0, 0); },
       kMiddle,
       0,
       {1, 2, 3}},
      {"now line at W with a pen 3 wide",
       kTop,
       kBottom,
       [&](QPainter* p) { nowLine.paint(p, kWidth, kFrames); },
       kMiddle,
       0,
       {397, 398, 399}},
  };
  for (const Case& each : cases) {
    QImage image = canvas();
    QPainter painter(&image);
    each.paint(&painter);
    painter.end();
    EXPECT_EQ(each.row >= 0 ? litColumns(image, each.row) : litRows(image, each.column), each.expected) << each.name;
  }

  // A loop-in at the track's end stands in the last column; one beyond it nowhere.
  const std::pair<int, QVector<int>> loopIns[] = {{kFrames, {kWidth - 1}}, {kFrames + 1, {}}, {kFrames / 2, {199}}};
  for (const auto& [position, expected] : loopIns) {
    feed(LoopIn, 0, words({position}));
    QImage image = canvas();
    QPainter painter(&image);
    loop.paint(&painter);
    painter.end();
    EXPECT_EQ(litColumns(image, 0), expected) << position;
    if (!expected.isEmpty()) {
      EXPECT_EQ(litRows(image, expected[0]).last(), kLowest) << position;
    }
  }
}

TEST_F(OverviewPaintersTest, TheDisplayedSpanCoversTheScrollingWaveformsFramesAndThinsTheNowLine) {
  startTrack(kAllPeaks);
  OverviewNowLinePainter nowLine(sampler, QSize(kWidth, kHeight), kTop, kBottom);
  nowLine.setPenColor(kWhite);
  nowLine.setPenWidth(5);
  nowLine.setDrawDisplayedSpan(true);
  // The scrolling waveform showed a tenth of the track on either side of the play position.
  const int position = kFrames / 2;
  sampler->setMostLeftSample(position - kFrames / 10);
  sampler->setMostRightSample(position + kFrames / 10);
  QVector<int> lineWidths;
  QImage image;
  for (int paint = 0; paint < 2; ++paint) {
    image = canvas();
    QPainter painter(&image);
    nowLine.paint(&painter, 200, position);
    painter.end();
    lineWidths.append(litColumns(image, kMiddle).size());
  }
  EXPECT_EQ(lineWidths, QVector<int>({5, 2}));
  // floor(0.1 x 399) = 39 columns on either side of the now line; the square cap of the pen 2
  // wide reaches one column further left.
  const QVector<int> span = litColumns(image, kLowest);
  ASSERT_FALSE(span.isEmpty());
  EXPECT_EQ(span.first(), 200 - 39 - 1);
  EXPECT_EQ(span.last(), 200 + 39);
}

TEST_F(OverviewPaintersTest, NothingButTheBordersWithoutATrackLength) {
  startTrack(kAllPeaks);
  feed(LoopIn, 0, words({kFrames / 2}));
  feed(Cue, 0, words({kFrames / 4}));
  feed(QuickCue, 0, words({0, kFrames / 3}));
  // A new track: the skin writes positions and markers arrive before the length.
  feed(NewTrack, 0);
  feed(SampleRate, 0, float64(kRate));
  addPeaks(0, 100);
  // At position 0 of a length 0 a division gives no number, which a column clamp would turn into 0.
  feed(LoopIn, 0, words({0}));
  feed(Cue, 0, words({kFrames / 4}));
  feed(QuickCue, 0, words({0, kFrames / 3}));
  const QSize size(kWidth, kHeight);
  OverviewWaveformPainter waveform(sampler, size, kTop, kBottom);
  waveform.setTrackPosition(kFrames / 2);
  waveform.setBordersPenColor(kWhite);
  OverviewLoopMarkerPainter loop(sampler, size, kTop, kBottom);
  OverviewCueMarkerPainter cue(sampler, size, kTop, kBottom);
  OverviewTempoAnchorsPainter anchors(sampler, size, kTop, kBottom);
  OverviewPartPainter parts(sampler, size, kTop, kBottom);
  OverviewNowLinePainter nowLine(sampler, size, kTop, kBottom);
  nowLine.setDrawDisplayedSpan(true);
  waveform.redrawPixmaps();
  QImage image = canvas();
  QPainter painter(&image);
  waveform.paint(&painter);
  loop.paint(&painter);
  cue.paint(&painter);
  anchors.paint(&painter);
  parts.paint(&painter);
  nowLine.paint(&painter, 0, kFrames / 2);
  painter.end();
  for (int x : {0, 100, 200, 399})
    EXPECT_EQ(litRows(image, x), x == 0 ? QVector<int>() : QVector<int>({int(kTop), kLowest})) << x;
}

// Each part is a line along the top in its colour, from the column of its first frame to that of
// its last; frames beyond the track stay off the canvas, however far they lie.
TEST_F(OverviewPaintersTest, PartsAreLinesAlongTheTopInTheirColours) {
  constexpr int kHour = 3600 * 44100;
  constexpr int32_t kFar = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    int length;
    QVector<WaveformPart> parts;
    QVector<int> lit;                         // the columns lit on the top row, from..to
    QVector<std::pair<int, QColor>> colours;  // on the top row
  };
  const Case cases[] = {
      {"two halves, the later drawn over the earlier's last column",
       kFrames,
       {{0, kFrames / 2, kRed}, {kFrames / 2, kFrames, kYellow}},
       {0, kWidth - 1},
       {{0, kRed}, {199, kRed}, {200, kYellow}, {399, kYellow}}},
      {"a quarter of an hour-long track", kHour, {{kHour / 4, kHour / 2, kCyan}}, {100, 200}, {{150, kCyan}}},
      {"from before the start", kFrames, {{-kFrames, kFrames / 4, kRed}}, {0, 100}, {{0, kRed}}},
      {"beyond the end", kFrames, {{kFar - 1, kFar, kRed}}, {}, {}},
      {"before the start", kFrames, {{-kFar, -kFar + 1, kRed}}, {}, {}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    feed(NewTrack, 0);
    feed(TrackLength, 0, words({each.length}));
    sampler->setParts(each.parts);
    OverviewPartPainter parts(sampler, QSize(kWidth, kHeight), kTop, kBottom);
    QImage image = canvas();
    QPainter painter(&image);
    parts.paint(&painter);
    painter.end();
    QVector<int> lit;
    if (!each.lit.isEmpty())
      for (int x = each.lit.first(); x <= each.lit.last(); ++x)
        lit.push_back(x);
    EXPECT_EQ(litColumns(image, int(kTop)), lit);
    for (const auto& [x, colour] : each.colours)
      EXPECT_EQ(image.pixelColor(x, int(kTop)), colour) << x;
    // Only the top row.
    EXPECT_EQ(litColumns(image, int(kTop) + 1), QVector<int>());
  }
}

TEST_F(OverviewPaintersTest, ANewTrackHasNoParts) {
  startTrack(kAllPeaks);
  sampler->setParts({{0, kFrames, kRed}});
  feed(NewTrack, 0);
  EXPECT_TRUE(sampler->parts().isEmpty());
}

TEST_F(OverviewPaintersTest, TheCuePainterTellsItsPenPropertiesAndTakesThem) {
  OverviewCueMarkerPainter cue(nullptr, QSize(kWidth, kHeight), kTop, kBottom);
  const QMetaObject* meta = cue.metaObject();
  EXPECT_STREQ(meta->className(), "OverviewCueMarkerPainter");
  EXPECT_EQ(meta->methodCount(), meta->methodOffset());
  ASSERT_EQ(meta->propertyCount() - meta->propertyOffset(), 2);
  const char* names[] = {"cueMarkerPenColor", "cueMarkerPenWidth"};
  for (int index = 0; index < 2; ++index) {
    const QMetaProperty property = meta->property(meta->propertyOffset() + index);
    EXPECT_STREQ(property.name(), names[index]);
    EXPECT_TRUE(property.isWritable()) << names[index];
    EXPECT_FALSE(property.isReadable()) << names[index];
  }
  EXPECT_TRUE(cue.setProperty("cueMarkerPenColor", kCyan));
  EXPECT_TRUE(cue.setProperty("cueMarkerPenWidth", 4));
  EXPECT_EQ(cue.cueMarkerPen().color(), kCyan);
  EXPECT_EQ(cue.cueMarkerPen().width(), 4);
}

}  // namespace
