// The painters of the scrolling waveform drawn onto images from a deck's waveform model that the
// engine's end of a real pipe 3 fed: a 10-second track at 44100 Hz with full peaks and its regular
// grid, on a canvas of 710 x 100 device pixels showing 7.1 seconds, so that one column is 441 frames.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "WaveformFeed.h"
#include "app/qml/DisplayLinePainters.h"
#include "app/qml/DisplayPhaseGridPainter.h"
#include "app/qml/DisplayWaveformPainter.h"

namespace WaveformPaintersTestLocal {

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

  /// The engine loads a track of any length and rate; the first peakCount of its peaks arrive.
  void loadTrackOf(int frames, double rate, size_t peakCount) {
    using namespace wavefeed;
    feed(NewTrack, 0);
    feed(TrackLength, 0, words({frames}));
    feed(SampleRate, 0, float64(rate));
    feed(Samples, 0, float32s(std::vector<float>(peakCount, 1.0f), 0, peakCount));
  }
  /// The engine's beat data replaces the grid: records of {position, beat number, anchor flag}.
  void sendBeats(const std::vector<std::array<int32_t, 3>>& records) {
    using namespace wavefeed;
    feed(BeatDataHeader, 0, words({0, int32_t(records.size() * 3)}));
    // As the engine splits a long grid: messages of at most 1000 records.
    for (size_t first = 0; first < records.size(); first += 1000) {
      const auto from = records.begin() + long(first);
      feed(BeatData, 0, beats({from, from + long(std::min<size_t>(1000, records.size() - first))}));
    }
  }

  /// The grid and the waveform around the play position, as the widget paints them.
  QImage paintStrip(int trackPosition, float seconds = 7.1f, double zoom = 1.0, bool anchorMode = false,
                    bool playing = false) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter painter(&image);
    grid.layout(trackPosition, seconds, zoom, anchorMode, playing);
    waveform.setTrackPosition(trackPosition);
    firstFrame = lastFrame = -1;
    waveform.paint(&painter, seconds, zoom, anchorMode, playing, &firstFrame, &lastFrame);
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

TEST_F(WaveformPaintersTest, PastTheLastMarkerTheGridIsPlacedAroundThePositionNotWalkedWhole) {
  // An hour of track with its regular grid of 7200 markers, the last one half a second before the
  // end, where every track without beats plays its last half second.
  constexpr int kHour = 3600 * 44100;
  loadTrackOf(kHour, kRate, 1000);
  attach();
  const QVector<WaveformMarker*> markers = sampler->beatMarkers();
  ASSERT_EQ(markers.size(), 7200);
  for (const int position : {markers.last()->position + 1, markers.last()->position + 11025, kHour - 1}) {
    SCOPED_TRACE(position);
    paintStrip(position);
    // The markers the layout placed: from one left of the strip to the grid's end, eight or nine
    // 50 columns apart, each where its frame is.
    const QVector<WaveformMarker*> visible = sampler->visibleBeatMarkers();
    EXPECT_GE(visible.size(), 8);
    EXPECT_LE(visible.size(), 10);
    EXPECT_TRUE(visible.contains(markers.last()));
    for (const WaveformMarker* marker : visible)
      EXPECT_NEAR(marker->x, 355 + (double(marker->position) - position) / kFramesPerColumn, 1e-3) << marker->position;
  }
}

TEST_F(WaveformPaintersTest, GridsDenserThanThePixelsPlaceNoMoreMarkersThanTheCanvasHas) {
  struct Case {
    const char* name;
    std::function<void()> load;
    int position;
  };
  const Case cases[] = {
      {"100,000 beats 4 frames apart",
       [this] {
         loadFullTrack();
         std::vector<std::array<int32_t, 3>> records;
         for (int32_t beat = 0; beat < 100000; ++beat)
           records.push_back({4 * beat, beat, beat % 1000 == 0 ? 1 : 0});
         sendBeats(records);
       },
       200000},
      {"the longest track, played at its end",
       [this] { loadTrackOf(std::numeric_limits<int32_t>::max(), kRate, 1000); }, std::numeric_limits<int32_t>::max()},
  };
  for (const Case& each : cases) {
    each.load();
    attach();
    for (const bool anchorMode : {false, true}) {
      for (const bool playing : {false, true}) {
        SCOPED_TRACE(std::string(each.name) + (anchorMode ? ", anchor mode" : "") + (playing ? ", playing" : ""));
        paintStrip(each.position, 7.1f, 1.0, anchorMode, playing);
        const QVector<WaveformMarker*> visible = sampler->visibleBeatMarkers();
        EXPECT_LE(visible.size(), 2 * (kWidth + 3));
        EXPECT_EQ(std::set<WaveformMarker*>(visible.cbegin(), visible.cend()).size(), size_t(visible.size()))
            << "each marker listed once";
      }
    }
  }
}

TEST_F(WaveformPaintersTest, ExtremeStripsGridsAndPositionsKeepTheMarkersInOrderOnScreen) {
  constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
  constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::array<int32_t, 3>> beats;  // none: the regular grid
    int position;
    float seconds;
    double zoom;
    bool anchorMode;
  };
  const Case cases[] = {
      {"a zoom that is no number", {}, 220500, 7.1f, kNaN, false},
      {"an infinite zoom", {}, 220500, 7.1f, kInfinity, false},
      {"a vanishing zoom", {}, 220500, 7.1f, 1e-300, false},
      {"seconds that are no number", {}, 220500, float(kNaN), 1.0, true},
      {"negative seconds", {}, 220500, -7.1f, 1.0, false},
      {"the lowest position", {}, kLowest, 7.1f, 1.0, false},
      {"the highest position", {}, kHighest, 7.1f, 1.0, true},
      // Neighbours further apart than an int reaches.
      {"beats at the ends of the int range", {{kLowest + 1, 0, 1}, {kHighest - 1, 1, 1}}, 0, 7.1f, 1.0, true},
      {"beats at the ends, outside anchor mode", {{kLowest + 1, 0, 1}, {kHighest - 1, 1, 1}}, 0, 7.1f, 1.0, false},
      {"beats at the ends, played beyond them", {{kLowest + 1, 0, 1}, {kHighest - 1, 1, 1}}, kHighest, 7.1f, 1.0, true},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    loadFullTrack();
    if (!each.beats.empty())
      sendBeats(each.beats);
    attach();
    for (const bool playing : {false, true}) {
      paintStrip(each.position, each.seconds, each.zoom, each.anchorMode, playing);
      QVector<WaveformMarker*> visible = sampler->visibleBeatMarkers();
      EXPECT_LE(visible.size(), 2 * (kWidth + 3));
      std::sort(visible.begin(), visible.end(),
                [](const WaveformMarker* a, const WaveformMarker* b) { return a->position < b->position; });
      for (int i = 0; i < visible.size(); ++i) {
        ASSERT_TRUE(std::isfinite(visible[i]->x)) << visible[i]->position;
        if (i > 0) {
          EXPECT_GE(visible[i]->x, visible[i - 1]->x) << "a later marker never stands left of an earlier one";
        }
      }
      if (firstFrame != -1 || lastFrame != -1) {
        EXPECT_LE(firstFrame, lastFrame);
      }
    }
  }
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

}  // namespace WaveformPaintersTestLocal
