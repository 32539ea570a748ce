// The sampler row of the Default skin worked with the mouse on the real program, heard by a JACK
// client of the test on the master: a short sample loaded through the first sampler's Load button
// and the file dialog plays once and ends, plays in half the time with its speed knob turned all
// the way up until a double click resets it, and plays round and round with Loop until Stop.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SkinRun.h"

namespace {

using namespace SkinRunSupport;

// The sample: three seconds of the fixture's marker tone, its kicks on the right channel only, so
// that the left channel the checks read holds the tone alone.
constexpr int kSampleSeconds = 3;
constexpr double kMarker = TrackFixtures::kDeck1Marker;
// The marker counts as gone well below where it is heard (-45 dB) and above the noise floor.
constexpr double kGoneDb = -70.0;

class SamplerRowTest : public SkinRunTest {
protected:
  /// Waits, listening half a second at a time, until the marker's level over that half second
  /// holds the condition.
  bool markerUntil(JackTestClient& recorder, const std::function<bool(double)>& holds, int ms = 30000) {
    return ShellTest::waitUntil(
        [&] {
          listen(recorder, 0.5);
          return holds(markerDb(recorder, kMarker, 0.5));
        },
        ms);
  }
  /// Plays the sample once from the row's Play until it has ended; how long its tone was heard, in
  /// seconds, counted in 20 ms windows of the recording.
  double playOnce(const XvfbServer& screen, const SkinLayout& skin, JackTestClient& recorder) {
    const long from = recorder.recordedFrames();
    if (!playUntilHeard(screen, skin, recorder, "Sampler1", kMarker) ||
        !markerUntil(
            recorder, [](double db) { return db < kGoneDb; }, (kSampleSeconds + 20) * 1000))
      return -1.0;
    const long to = recorder.recordedFrames();
    const std::vector<float> left = recorder.recorded(0, from, to);
    const long window = frames(0.02);
    int heard = 0;
    for (long at = 0; at + window <= long(left.size()); at += window)
      heard += TestSupport::bandLevelDb(left, at, at + window, kMarker, kRate) > -45.0 ? 1 : 0;
    return heard * 0.02;
  }
};

TEST_F(SamplerRowTest, ASampleLoadedThroughTheRowPlaysLoopsStopsAndChangesSpeed) {
  ASSERT_TRUE(TrackFixtures::writeWav(track("sample.wav"), TrackFixtures::kDeck1Bpm, kMarker, kSampleSeconds,
                                      TrackFixtures::Kicks::RightOnly));
  SkinLayout skin(QSize(1280, 800), engineRacks);
  ASSERT_TRUE(skin.loaded());
  for (const char* control :
       {"Sampler1.Load", "Sampler1.Name", "Sampler1.Play", "Sampler1.Loop", "Sampler1.Stop", "Sampler1.Speed"})
    ASSERT_FALSE(skin.area(control).isEmpty()) << control << " in the skin";
  ShellTest::SharedJackServer server;
  XvfbServer screen(1440, 900);
  ASSERT_NE(screen.x(), nullptr) << "Xvfb runs";
  ASSERT_NO_FATAL_FAILURE(startOn(screen));
  std::unique_ptr<JackTestClient> recorder = record(server);

  const QRect name = skin.area("Sampler1.Name");
  const QImage empty = screen.image(_main).copy(name);
  ASSERT_NO_FATAL_FAILURE(openThrough(screen, skin, "Sampler1.Load", track("sample.wav")));
  ASSERT_TRUE(changes(screen, name, empty)) << "the slot shows its sample's name";

  // Once: the whole sample is heard, then it ends.
  const double once = playOnce(screen, skin, *recorder);
  EXPECT_NEAR(once, kSampleSeconds, 0.3) << "the sample plays once, whole";

  // The speed knob dragged all the way up: twice the speed, the sample's key kept (its tone stays
  // where it was), so it is heard half as long. A double click brings the normal speed back.
  const QPoint knob = skin.at("Sampler1.Speed");
  drag(screen, knob, knob - QPoint(0, 150), 10);
  EXPECT_NEAR(playOnce(screen, skin, *recorder), kSampleSeconds / 2.0, 0.3) << "twice the speed";
  moveTo(screen, knob);
  screen.xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  EXPECT_NEAR(playOnce(screen, skin, *recorder), kSampleSeconds, 0.3) << "the double click resets the speed";

  // With Loop: heard steadily for three lengths of the sample, every quarter second of it near the
  // tone's steady level (-31 dB): the loop follows the master's tempo and phase, and a re-alignment
  // that cross-fades the key-locked sound between two positions of the tone cancels part of it (a
  // quarter second fell to about -42 dB while each periodic check moved the loop by the jitter of the
  // master's clock). The quietest quarter measured about -32.5 dB; Stop ends it. A cycle the server
  // loses (11 ms) takes less than a decibel off a quarter second, well inside the bound.
  click(screen, skin.at("Sampler1.Loop"));
  ASSERT_TRUE(playUntilHeard(screen, skin, *recorder, "Sampler1", kMarker)) << "the looped sample plays";
  const long loopFrom = listen(*recorder, 3.0 * kSampleSeconds);
  const std::vector<float> looped = recorder->recorded(0, loopFrom, recorder->recordedFrames());
  double quietest = 0.0;
  for (long at = 0; at + frames(0.25) <= long(looped.size()); at += frames(0.25))
    quietest = std::min(quietest, TestSupport::bandLevelDb(looped, at, at + frames(0.25), kMarker, kRate));
  RecordProperty("quietestLoopedQuarterDb", std::to_string(quietest));
  EXPECT_GT(quietest, -36.0) << "the looped sample goes round without breaking up";
  EXPECT_GT(markerDb(*recorder, kMarker, 0.5), -45.0) << "the looped sample goes round";
  click(screen, skin.at("Sampler1.Stop"));
  EXPECT_TRUE(markerUntil(*recorder, [](double db) { return db < kGoneDb; })) << "Stop silences the sampler";
}

}  // namespace
