// The beat analysis of click tracks through the real track loader, unpaced, in its slices: tempo,
// grid positions and downbeat, the analysis record's round trip and its versions, and damaged
// records that fall back to analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ClickTrack.h"
#include "DetectorOwner.h"
#include "engine/sources/LoadedTrack.h"

namespace BeatAnalysisTestLocal {

constexpr double kRate = 44100.0;

struct GridBeat {
  int32_t position, number;
};

// getBeats fills three integers per beat, the frame first and the beat's number second; the third
// is not used here. The buffer size goes in as a count of integers, while count comes back in
// beats. The number modulo 4 is the place in the bar: 5 becomes 1, and 0 marks a downbeat.
std::vector<GridBeat> gridOf(const BeatDetector& detector) {
  std::vector<int32_t> records(3 * 10000);
  int32_t count = 0;
  detector.getBeats(records.data(), static_cast<int32_t>(records.size()), &count);
  std::vector<GridBeat> grid;
  for (int32_t k = 0; k < count; ++k)
    grid.push_back({records[3 * k], records[3 * k + 1] % 4});
  return grid;
}

/// The index of the true beat nearest to position.
size_t nearestBeat(const ClickTrack::Track& track, int32_t position) {
  // Needs the beats in ascending order, as beatsOf makes them; the result is the first beat at or
  // after position.
  const auto after = std::lower_bound(track.beats.begin(), track.beats.end(), position);
  if (after == track.beats.begin())
    return 0;
  // The end is tested first because it must not be dereferenced. A tie goes to the later beat:
  // with beats at 0 and 22050, position 11025 gives index 1 and 11024 gives index 0.
  if (after == track.beats.end() || position - *(after - 1) < *after - position)
    return static_cast<size_t>(after - track.beats.begin()) - 1;
  return static_cast<size_t>(after - track.beats.begin());
}

TEST(BeatAnalysis, ClickTracks) {
  struct Case {
    const char* name;
    double seconds, bpm, drift, offset;
  };
  for (const Case& c :
       {Case{"128", 60, 128.0, 0.0, 0.25}, Case{"120", 60, 120.0, 0.0, 0.0}, Case{"174", 60, 174.0, 0.0, 0.1},
        Case{"drift", 60, 120.0, 0.02, 0.3}, Case{"short", 20, 120.0, 0.0, 0.2}}) {
    SCOPED_TRACE(c.name);
    DetectorOwner owner;
    bool gridBeforeLast = false;
    owner.afterSlice = [&](BeatDetector& detector, bool last) {
      // A grid seen after any earlier slice sets the flag for good; the last slice is left out
      // because a grid is expected there.
      if (!last)
        gridBeforeLast |= detector.withGrid([](const BeatGrid& grid) { return grid.walker() != nullptr; });
    };
    LoadedTrack loaded(&owner);
    const ClickTrack::Track track = ClickTrack::beatsOf(c.seconds, c.bpm, c.drift, c.offset);
    ASSERT_TRUE(ClickTrack::write(loaded.file("click.wav"), track));
    loaded.load(loaded.file("click.wav"));
    ASSERT_TRUE(owner.detector);
    BeatDetector& detector = *owner.detector;
    if (c.seconds < 30) {
      EXPECT_FALSE(gridBeforeLast) << "a track shorter than 30 s gets its grid from the last update only";
    }
    // With drift the tempo runs from 120 towards 122.4 BPM, so there is no single value to
    // compare.
    if (c.drift == 0.0) {
      EXPECT_NEAR(detector.getBpm(), c.bpm, 0.05);
    }

    const std::vector<GridBeat> grid = gridOf(detector);
    // Stops at an empty or far too sparse grid, for which the loop below would check little or
    // nothing.
    ASSERT_GT(grid.size(), track.beats.size() / 2);
    int32_t worst = 0;
    for (const GridBeat& beat : grid) {
      const size_t k = nearestBeat(track, beat.position);
      worst = std::max(worst, std::abs(beat.position - track.beats[k]));
      if (beat.number == 0) {
        EXPECT_EQ(k % 4, 0u) << "downbeat at " << beat.position;
      }
    }
    // 15 ms, cut to 661 whole frames, is the most that a grid beat may lie off its nearest click.
    EXPECT_LE(worst, static_cast<int32_t>(0.015 * kRate));
    EXPECT_GE(grid.size() + 1, track.beats.size());
  }
}

TEST(BeatAnalysis, FeedStopsWhenAskedAndLimitsTheWrongWayRoundUseTheDefaults) {
  const ClickTrack::Track track = ClickTrack::beatsOf(20, 120.0);
  const std::vector<float> mono = ClickTrack::samples(track);
  struct Case {
    const char* name;
    bool stop;
    int low, high;
    double bpm;
  };
  for (const Case& c : {Case{"mono", false, 60, 250, 120.0}, Case{"stopped", true, 60, 250, -1.0},
                        Case{"high below low", false, 250, 60, 120.0}}) {
    BeatDetectionContext context;
    context.bpmLowLimit = c.low;
    context.bpmHighLimit = c.high;
    BeatDetector detector(kRate, track.frames, std::make_shared<BeatMap>(20.0, 44100, false), context);
    const int32_t slice = 65536;
    // 882000 frames make 13 full slices and one of 30032, and just that one is passed as the last.
    for (int32_t p = 0; p < track.frames; p += slice) {
      const int32_t n = std::min(slice, track.frames - p);
      detector.feed(
          mono.data() + p, nullptr, n, [&] { return c.stop; }, p + n == track.frames);
    }
    EXPECT_NEAR(detector.getBpm(), c.bpm, 0.05) << c.name;
    // With the limits given as 250 and 60 the low end is still 60, so the reversed pair was not
    // taken over as it stands.
    EXPECT_EQ(detector.histogram().low(), 60) << c.name;
  }
}

}  // namespace BeatAnalysisTestLocal
