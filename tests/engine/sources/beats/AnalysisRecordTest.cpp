// The beat detector's record of the analysis file: the round trip through the real loader, what
// each file version derives, and damaged beat lists that fall back to analysis without a hang.
#include <gtest/gtest.h>

#include <vector>

#include "ClickTrack.h"
#include "DetectorOwner.h"
#include "common/analysis/AnalysisFileWriter.h"
#include "common/analysis/GridRecord.h"
#include "engine/sources/LoadedTrack.h"
#include "fakes/WarningCapture.h"

namespace {

using GridRecord::bytesOf;
using GridRecord::detectorFor;
using GridRecord::kLength;
using GridRecord::kRate;
using GridRecord::Record;

// Each case reads a record back as the given file version and checks what the grid derives from
// it. A record left at its defaults reads as 120 BPM, so the second beat lies half a second in, at
// frame 22050; a case changes just the fields whose handling depends on the version.
TEST(AnalysisRecord, Versions) {
  struct Case {
    const char* name;
    int version;
    bool sample;
    Record record;
    double corrected;  // the corrected BPM after reading
    double analysed;   // the analysed BPM after reading (decks)
    int32_t beat1;     // the second grid beat after reading
    double barOffset;
    bool warning;
  };
  Record shifted;
  // Half a beat: with 22050 frames to a beat, the v6 case with anchors moves its second beat by
  // 11025 frames to 33075 and ends with no bar offset, while the case without anchors stays at
  // 22050 and keeps 0.5.
  shifted.barOffset = 0.5f;
  shifted.anchor = true;
  Record offsetOnly = shifted;
  offsetOnly.anchor = false;
  Record v5;
  // At 125 BPM a beat lasts 60 / 125 = 0.48 s, hence the 21168 frames expected below.
  v5.second = 125.0f;
  Record noAnalysed;
  noAnalysed.second = 0.0f;
  Record sampleTempo;
  sampleTempo.second = 100.0f;
  Record noBpm;
  noBpm.detected = 0.0f;
  for (const Case& c : {
           Case{"v11", 11, false, Record{}, 0.0, 120.0, 22050, 0.0, false},
           Case{"v6 anchors shift by the bar offset", 6, false, shifted, 0.0, 120.0, 22050 + 11025, 0.0, false},
           Case{"v6 without anchors keeps the offset", 6, false, offsetOnly, 0.0, 120.0, 22050, 0.5, false},
           Case{"v5 rebuilds at the analysed tempo", 5, false, v5, 0.0, 125.0, 21168, 0.0, false},
           Case{"v6 analysed 0 takes the detected", 6, false, noAnalysed, 0.0, 120.0, 22050, 0.0, false},
           Case{"sample v8 takes the detected", 8, true, sampleTempo, 120.0, 0.0, 22050, 0.0, false},
           Case{"sample v9 reads the corrected", 9, true, sampleTempo, 100.0, 0.0, 22050, 0.0, false},
           Case{"stored BPM 0 reads 120", 11, false, noBpm, 0.0, 120.0, 22050, 0.0, true},
       }) {
    SCOPED_TRACE(c.name);
    WarningCapture capture;
    auto detector = detectorFor();
    const QByteArray bytes = c.record.bytes();
    // The stream reads straight from bytes without a copy, so the array has to outlive it.
    juce::MemoryInputStream in(bytes.constData(), static_cast<size_t>(bytes.size()), false);
    ASSERT_TRUE(detector->readAnalysis(in, c.version, c.sample));
    detector->withGrid([&](const BeatGrid& grid) {
      EXPECT_DOUBLE_EQ(grid.correctedBpm(), c.corrected);
      if (!c.sample) {
        EXPECT_NEAR(grid.analysedBpm(), c.analysed, 1e-3);
      }
      EXPECT_EQ(grid.walker()->getBeatPosition(1), c.beat1);
      EXPECT_NEAR(grid.barOffset(), c.barOffset, 1e-6);
      EXPECT_NEAR(grid.detectedBpm(), c.version == 5 ? 125.0 : 120.0, 0.01);
    });
    // Compared both ways: the warning must appear for the stored BPM of 0 and must stay away in
    // the other cases.
    EXPECT_EQ(capture.warnings().contains("Unable to read the current BPM for this audio file"), c.warning)
        << capture.warnings().join("|").toStdString();
  }
}

class LoadedClickTrack : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(ClickTrack::write(track.file("click.wav"), ClickTrack::beatsOf(20, 120.0))); }
  juce::File vkd() const { return track.file("click.vkd"); }

  // Declared before track, which is given its address: members are destroyed in reverse order, so
  // the loader goes first.
  DetectorOwner owner;
  LoadedTrack track{&owner};
};

TEST_F(LoadedClickTrack, RecordRoundTripIsByteIdentical) {
  track.load(track.file("click.wav"));
  ASSERT_TRUE(vkd().existsAsFile());
  juce::MemoryOutputStream first;
  ASSERT_TRUE(owner.detector->writeAnalysis(first));

  track.load(track.file("click.wav"));  // restored from the analysis file
  // The counter runs over both loads, so 1 means that the first load analysed the audio and the
  // second read the record.
  EXPECT_EQ(owner.reads, 1);
  EXPECT_TRUE(owner.readResult);
  juce::MemoryOutputStream second;
  ASSERT_TRUE(owner.detector->writeAnalysis(second));
  // readAnalysis creates a new detector before it reads, so the second record can't come from
  // values left over from the first load.
  EXPECT_EQ(bytesOf(second), bytesOf(first));
  EXPECT_NEAR(owner.detector->getBpm(), 120.0, 0.05);
}

TEST_F(LoadedClickTrack, DamagedBeatListsFallBackToAnalysis) {
  Record hugeOnsets;
  hugeOnsets.onsetCount = 0x7FFFFFFF;
  Record hugeGrid;
  hugeGrid.correctedCount = 0x7FFFFFFF;
  Record tooManyForTheMap;
  tooManyForTheMap.onsetCount = 21 * 10 + 1;
  struct Case {
    const char* name;
    QByteArray record;
  };
  for (const Case& c :
       {Case{"onset count 0x7FFFFFFF", hugeOnsets.bytes()}, Case{"corrected count 0x7FFFFFFF", hugeGrid.bytes()},
        Case{"onset count beyond the map's room", tooManyForTheMap.bytes()},
        Case{"cut short", Record{}.bytes().left(200)}}) {
    SCOPED_TRACE(c.name);
    WarningCapture capture;
    AnalysisFileWriter file(11);
    file.hasHeader(false).bytes(c.record);
    // The cut record has to end the file: peaks written after it would stand where its missing
    // bytes belong.
    if (c.record.size() > 200)
      file.peaks(10);
    ASSERT_TRUE(file.writeTo(vkd()));
    // The owner lives through all cases, so its counters are reset before each load.
    owner.reads = 0;
    owner.analysedFrames = 0;
    track.load(track.file("click.wav"));
    EXPECT_EQ(owner.reads, 1);
    EXPECT_FALSE(owner.readResult);
    // 20 s at 44100 Hz are 882000 frames: the whole track went through the analysis.
    EXPECT_EQ(owner.analysedFrames, 20 * 44100) << "analysed anew";
    EXPECT_NEAR(owner.detector->getBpm(), 120.0, 0.05);
    EXPECT_FALSE(capture.warnings().filter("analysed again").isEmpty()) << capture.warnings().join("|").toStdString();
  }
}

}  // namespace
