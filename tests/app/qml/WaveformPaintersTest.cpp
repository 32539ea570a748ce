// The painters of the scrolling waveform drawn onto images from a deck's waveform model that the
// engine's end of a real pipe 3 fed: a 10-second track at 44100 Hz with full peaks and its regular
// grid, on a canvas of 710 x 100 device pixels showing 7.1 seconds, so that one column is 441 frames.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>

#include "WaveformFeed.h"
#include "app/qml/DisplayLinePainters.h"
#include "app/qml/DisplayPhaseGridPainter.h"
#include "app/qml/DisplayWaveformPainter.h"

namespace {

constexpr int kFrames = 441000;
constexpr double kRate = 44100;
constexpr int kWidth = 710;
constexpr int kHeight = 100;
constexpr int kFramesPerColumn = 441;
const QColor kBackground(Qt::black);
const QColor kWaveform(0, 255, 0);
const QColor kLoop(255, 0, 0);

class WaveformPaintersTest : public WaveformFeed {
protected:
  void SetUp() override {
    WaveformFeed::SetUp();
    if (HasFatalFailure())
      return;
    sampler = deck(0);
    sampler->setRequestWriter(root->waveformRequestWriter());
    waveform.setWaveformPenColor(kWaveform);
    waveform.setWaveformLoopPenColor(kLoop);
  }

  /// The engine loads the track with full peaks; peakCount of them have arrived.
  void loadFullTrack(size_t peakCount = kFrames / Sampler::kFramesPerPeak + 1) {
    using namespace wavefeed;
    feed(NewTrack, 0);
    feed(TrackLength, 0, words({kFrames}));
    feed(SampleRate, 0, float64(kRate));
    feed(Samples, 0, float32s(std::vector<float>(peakCount, 1.0f), 0, peakCount));
  }

  /// The grid and the waveform around the play position, as the widget paints them.
  QImage paintStrip(int trackPosition) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    grid.layout(trackPosition, 7.1f, 1.0, false, false);
    waveform.setTrackPosition(trackPosition);
    firstFrame = lastFrame = -1;
    waveform.paint(&painter, 7.1, 1.0, false, false, &firstFrame, &lastFrame);
    return image;
  }

  /// The frame at the start of column c while the now line shows the play position. The strip's
  /// 7.1 seconds are a float a little short of 7.1, so the columns may start one column later.
  static int columnStart(int trackPosition, int column) {
    return trackPosition + (column - kWidth / 2) * kFramesPerColumn;
  }

  Sampler* sampler = nullptr;
  DisplayPhaseGridPainter grid{nullptr, QSize(kWidth, kHeight), 6, 6};
  DisplayWaveformPainter waveform{nullptr, QSize(kWidth, kHeight), 6, 6};
  int firstFrame = -1;
  int lastFrame = -1;

  void attach() {
    grid.setSampler(sampler);
    waveform.setSampler(sampler);
  }
};

TEST_F(WaveformPaintersTest, ColumnsFollowTheTrackTheLoopAndWhatHasArrived) {
  using namespace wavefeed;
  // A play position on a column boundary of the regular grid: column c starts at columnStart.
  const int position = 99225;
  struct Case {
    const char* name;
    size_t peaks;  // arrived
    bool loop;
    std::function<QColor(int start)> expected;  // the colour of the column starting at that frame
  };
  const Case cases[] = {
      {"the whole track, no loop", kFrames / 256 + 1, false,
       [](int start) { return start < 0 ? kBackground : kWaveform; }},
      {"a loop from 1000 to 5000", kFrames / 256 + 1, true,
       [](int start) {
         if (start < 0)
           return kBackground;
         return start >= 1000 && start + kFramesPerColumn <= 5000 ? kWaveform : kLoop;
       }},
      {"a third of the track arrived", 400, false,
       [](int start) { return start < 0 || start > 400 * 256 ? kBackground : kWaveform; }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    loadFullTrack(each.peaks);
    feed(LoopIn, 0, words({1000}));
    feed(LoopOut, 0, words({5000}));
    attach();
    waveform.setLoop(each.loop);
    const QImage image = paintStrip(position);
    int checked = 0;
    for (int column = 0; column < kWidth; ++column) {
      const int start = columnStart(position, column);
      ASSERT_EQ(QColor(image.pixel(column, 5)), kBackground) << "column " << column;
      ASSERT_EQ(QColor(image.pixel(column, 94)), kBackground) << "column " << column;
      const QColor expected = each.expected(start);
      if (expected != each.expected(start + kFramesPerColumn))
        continue;  // a column at an edge, whichever of the two it is
      ++checked;
      // The column line runs from the top margin down to the bottom margin.
      ASSERT_EQ(QColor(image.pixel(column, 6)), expected) << "column " << column << " from " << start;
      ASSERT_EQ(QColor(image.pixel(column, 93)), expected) << "column " << column;
    }
    EXPECT_GT(checked, kWidth - 5);
  }
}

TEST_F(WaveformPaintersTest, TheFramesDrawnReachOneColumnBeforeTheFirst) {
  loadFullTrack();
  attach();
  paintStrip(220500);
  // The first column starts within one column of the strip's left edge.
  EXPECT_NEAR(firstFrame, 220500 - 156555 - kFramesPerColumn, kFramesPerColumn);
  EXPECT_NEAR(lastFrame, 220500 + 156555, kFramesPerColumn);
  // The regular grid: a marker every 22050 frames, so every 50 columns.
  const QVector<WaveformMarker*> visible = sampler->visibleBeatMarkers();
  ASSERT_GE(visible.size(), 14);
  for (const WaveformMarker* marker : visible)
    EXPECT_NEAR(marker->x, 355 + (marker->position - 220500) / double(kFramesPerColumn), 1e-3) << marker->position;
}

TEST_F(WaveformPaintersTest, NothingIsDrawnOrReportedWithoutATrackLength) {
  using namespace wavefeed;
  loadFullTrack();
  attach();
  // A new track empties the model; the engine tells the length later, while the skin goes on
  // writing positions.
  feed(NewTrack, 0);
  feed(SampleRate, 0, float64(kRate));
  feed(Samples, 0, float32s(std::vector<float>(100, 1.0f), 0, 100));
  ASSERT_EQ(sampler->trackLength(), 0);
  const QImage image = paintStrip(220500);
  EXPECT_EQ(firstFrame, -1);
  EXPECT_EQ(lastFrame, -1);
  QImage empty(kWidth, kHeight, QImage::Format_RGB32);
  empty.fill(kBackground);
  EXPECT_EQ(image, empty);
}

TEST_F(WaveformPaintersTest, AMarginInEffectChangesNothing) {
  DisplayNowLinePainter line(nullptr, QSize(kWidth, kHeight), 6, 6);
  line.scaleOffsets(2);
  ASSERT_EQ(line.effectiveTopOffset(), 12);
  line.setTopOffset(12);  // the value in effect
  EXPECT_EQ(line.topOffset(), 6);
  line.setTopOffset(6);  // a new one: both take it
  EXPECT_EQ(line.topOffset(), 6);
  EXPECT_EQ(line.effectiveTopOffset(), 6);
}

}  // namespace
