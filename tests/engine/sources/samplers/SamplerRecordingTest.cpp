// Recording the cue bus into a sampler's file: bar-quantised punch-in and punch-out in loop mode,
// free recording, stops before the punch-in, the reload of the finished file and the order of the
// notifications, with the real recorder writing float WAVs into a temporary folder.

#include <gtest/gtest.h>

#include "engine/sources/samplers/SamplerRig.h"

namespace {

struct RecordingCase {
  const char* name;
  bool loop;
  std::vector<int> samplesToBar;  // one cue block each
  int stopAfter;                  // stopRecording after this many blocks
  bool immediately;
  int firstFrame;  // the cue frame the file starts with
  int frames;      // the file's length
  bool started;    // samplerRecordingStarted was sent
  bool loopAfter;  // loop mode (the unit's and the reloaded source's) afterwards
  bool withTempo;  // the reload takes the stopping block's tempo (else the length's guess)
};

const RecordingCase kRecordings[] = {
    // No bar starts in the first two blocks; the third's bar at 100 punches in, and after the stop
    // the bar at 300 of the last block punches out.
    {"LoopAtBarStarts",
     true,
     {600, 512, 100, 1000, 1000, 300},
     4,
     false,
     2 * 512 + 100,
     412 + 2 * 512 + 300,
     true,
     true,
     true},
    // An immediate stop ends at the next block and records nothing of it.
    {"LoopStoppedImmediately", true, {100, 50}, 1, true, 100, 412, true, true, true},
    // Free recording: from the first block after the start to the first after the stop.
    {"Free", false, {600, 100, 300, 50}, 3, false, 0, 3 * 512, true, false, false},
    // A stop before the first bar start: nothing recorded, loop cleared, no tempo.
    {"LoopStoppedBeforeTheFirstBar", true, {600, 1000, 20}, 2, false, -1, 0, false, false, false},
};

class SamplerRecording : public SamplerRig, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(SamplerRecording, WritesTheCueBlocksAndReloadsTheFile) {
  const RecordingCase& c = GetParam();
  const QString target = path("recording.wav");
  constexpr double kStopTempo = 126.0;
  rack.setSamplerFile(1, target);
  rack.startRecording(1, c.loop ? 1 : 0);
  rack.idle();  // the recorder opens the file
  for (int block = 0; block < int(c.samplesToBar.size()); ++block) {
    if (block == c.stopAfter)
      rack.stopRecording(1, c.immediately ? 1 : 0);
    cueBlock(c.samplesToBar[size_t(block)], block + 1 == int(c.samplesToBar.size()) ? kStopTempo : 120.0);
  }
  ASSERT_TRUE(tickUntil("samplerLoaded 1"));

  QStringList expected;
  if (c.started)
    expected << "samplerRecordingStarted 1";
  expected << "samplerRecordingStopped 1"
           << "samplerLoaded 1";
  EXPECT_EQ(recordingLines(), expected);

  const WavContents wav = readWav(target);
  ASSERT_TRUE(wav.read);
  EXPECT_TRUE(wav.floating);
  EXPECT_EQ(wav.bits, 32u);
  ASSERT_EQ(wav.frames, c.frames);
  if (c.frames > 0) {
    EXPECT_EQ(wav.left.front(), float(cueValue(c.firstFrame)));
    EXPECT_EQ(wav.right.front(), float(-cueValue(c.firstFrame)));
    EXPECT_EQ(wav.left.back(), float(cueValue(c.firstFrame + c.frames - 1)));
  }

  UnitSampler& unit = rack.unit(1);
  DeckSource& source = unit.source();
  EXPECT_EQ(source.getFileName(), target);
  EXPECT_EQ(unit.isLooping(), c.loopAfter);
  settle(source);  // the transport takes the loop switch with its next block
  EXPECT_EQ(source.isLoopActive(), c.loopAfter);
  EXPECT_FALSE(unit.isRecording());
  // The loader applies a sample's tempo just after it reports the sample decoded.
  if (c.frames > 0) {
    const double tempo = c.withTempo ? kStopTempo : 60.0 / (c.frames * 0.25 / kRate);
    EXPECT_TRUE(TestSupport::waitFor([&] { return source.getDetectedBpm() == tempo; }, 60000))
        << source.getDetectedBpm() << " for " << tempo;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SamplerRecording, ::testing::ValuesIn(kRecordings),
                         [](const ::testing::TestParamInfo<RecordingCase>& info) { return info.param.name; });

TEST_F(SamplerRig, RecordingIsOnlyReportedAtTheNextTick) {
  rack.setSamplerFile(0, path("tick.wav"));
  rack.startRecording(0, 1);
  rack.idle();
  cueBlock(100);
  EXPECT_TRUE(rack.unit(0).isRecording());
  EXPECT_EQ(observer.count("samplerRecordingStarted"), 0);
  rack.idle();
  EXPECT_EQ(observer.count("samplerRecordingStarted 0"), 1);
  // The other unit records nothing from the same blocks.
  EXPECT_FALSE(rack.unit(1).isRecording());
}

// The recorder reloads a finished recording one tick after the recording ended; the control node
// lets a sample be loaded as soon as the record button is disarmed, and that load replaces (and
// destroys) the source the recording was meant for.
TEST_F(SamplerRig, ASampleLoadedBeforeTheReloadKeepsTheSamplerAndTheRecordingItsFile) {
  const QString other = rampSample("other.wav", 4 * kBlock);
  const QString target = path("recording.wav");
  rack.setSamplerFile(0, target);
  rack.startRecording(0, 0);
  rack.idle();  // the recorder opens the file
  cueBlock(600);
  cueBlock(600);
  rack.stopRecording(0, 0);
  cueBlock(600);  // the free recording ends here
  rack.idle();    // reports the end and asks the recorder to finish the file
  ASSERT_EQ(observer.count("samplerRecordingStopped 0"), 1);

  LogLines log;
  rack.setSamplerName(0, other);
  rack.idle();  // the recorder finishes the file
  EXPECT_EQ(rack.unit(0).source().getFileName(), other);
  EXPECT_EQ(log.count("a sample was loaded before the recording was finished"), 1);
  EXPECT_EQ(readWav(target).frames, 2 * kBlock);

  // The next recording is reloaded as before.
  rack.setSamplerFile(0, target);
  rack.startRecording(0, 0);
  rack.idle();
  cueBlock(600);
  rack.stopRecording(0, 0);
  cueBlock(600);
  rack.idle();
  rack.idle();
  EXPECT_EQ(rack.unit(0).source().getFileName(), target);
  EXPECT_EQ(readWav(target).frames, kBlock);
}

}  // namespace
