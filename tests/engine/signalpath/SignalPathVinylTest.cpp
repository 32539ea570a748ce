// Decks following generated timecode through the real decoder: the deck's target against the record,
// a needle drop under skip protection, settings changed on the engine thread while four decks follow
// on an audio thread, and what the audio thread does meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "engine/audio/AudioDevice.h"
#include "tests/engine/signalpath/VinylRig.h"
#include "tests/engine/signalpath/timecode/generator/TimecodeGenerator.h"
#include "tests/support/ThreadActivity.h"

namespace SignalPathVinylTestLocal {

constexpr int kGeneration = 4;
constexpr double kRate = 44100.0;
// The deck's zero lies one lead-in step into the record's code.
constexpr double kLeadInFrames = 155.0 * 512.0;

/// A record played into a control pair, block by block.
struct Record {
  Record(double seconds, double speedValue) : position(seconds * kRate), speed(speedValue) {}
  /// Renders n frames into left and right; returns the record position (nominal samples) they start at.
  double render(float* left, float* right, int n) {
    const double at = position;
    position = generator.render(left, right, n, position, speed, kRate);
    return at;
  }
  TimecodeGenerator generator{kGeneration};
  double position;
  double speed;
};

TEST(SignalPathVinyl, TheDeckFollowsGeneratedTimecodeWithinOneTimecodeFrameForwardsAndBackwards) {
  for (double speed : {1.0, -1.0}) {
    VinylPath rig(64, true);
    rig.path->setTimecodeGeneration(kGeneration);
    rig.path->setExternalControl(true, false, false);
    rig.source()->logMotion = false;
    rig.source()->length = 1 << 30;
    Record record(100.0, speed);
    int checked = 0, off = 0;
    double worst = 0.0;
    for (int block = 0; block < static_cast<int>(4.0 * kRate / 64); ++block) {
      const double at = record.render(rig.controlLeft.data(), rig.controlRight.data(), 64);
      rig.block();
      if (block * 64 < kRate)
        continue;  // locking
      ++checked;
      const double error = std::fabs(rig.source()->externalTarget.load() - (at - kLeadInFrames));
      worst = std::max(worst, error);
      off += error > 512.0;
    }
    EXPECT_GT(checked, 2000);
    EXPECT_EQ(off, 0) << "speed " << speed << ", worst " << worst << " frames";
    EXPECT_NEAR(rig.source()->externalSpeed.load(), speed, 0.02);
  }
}

TEST(SignalPathVinyl, ANeedleDropAheadPlaysOnInRelativeModeForTheSkipTimeThenIsReported) {
  VinylPath rig(64, true);
  rig.path->setTimecodeGeneration(kGeneration);
  rig.path->setExternalControl(true, false, false);
  rig.source()->logMotion = false;
  rig.source()->length = 1 << 30;
  Record record(100.0, 1.0);
  auto play = [&](double seconds) {
    for (double t = 0.0; t < seconds; t += 64 / kRate) {
      record.render(rig.controlLeft.data(), rig.controlRight.data(), 64);
      rig.block();
    }
  };
  play(1.5);
  rig.path->setSkipProtection(1.0);
  play(0.5);
  ASSERT_FALSE(rig.source()->externalRelative.load());
  rig.log.clear();
  record.position += 30.0 * kRate;
  // Seconds of audio since the drop, counted in blocks.
  double seconds = 0.0;
  bool relativeThroughout = true;
  while (rig.log.count("listener.externalPlayStarted") == 0 && seconds < 2.0) {
    play(64 / kRate);
    seconds += 64 / kRate;
    if (seconds > 0.2)  // the decoder has found the new place
      relativeThroughout = relativeThroughout && rig.source()->externalRelative.load();
  }
  EXPECT_TRUE(relativeThroughout);
  EXPECT_GE(seconds, 0.8);
  EXPECT_LT(seconds, 1.0);
  play(1.0);
  EXPECT_EQ(rig.log.count("listener.externalPlayStarted"), 1);
  EXPECT_TRUE(rig.source()->externalRelative.load());
  EXPECT_EQ(rig.log.count("listener.relativeModeChanged"), 0);
}

/// Counts the follower's notifications without locking or allocating, so that the audio thread may
/// send them while it is counted.
struct CountingNotifications : EngineObserver {
  void externalControlChanged(int, bool on) override { (on ? freeWheelStarts : freeWheelEnds).fetch_add(1); }
  void skipProtectionEnded(int, bool resumed) override { (resumed ? resumes : stops).fetch_add(1); }
  void externalPlayStarted(int) override { jumpsConfirmed.fetch_add(1); }
  std::atomic<int> freeWheelStarts{0}, freeWheelEnds{0}, stops{0}, resumes{0}, jumpsConfirmed{0};
};

/// A real AudioDevice with four real signal paths on the rig's fakes and real decoders, an engine
/// timer, and one generated record per control input; every deck follows its own input.
struct FourFollowing {
  static constexpr int kDecks = 4;

  explicit FourFollowing(int blockSize, double recordSeconds)
      : records{{recordSeconds, 1.0}, {recordSeconds, 1.0}, {recordSeconds, 1.0}, {recordSeconds, 1.0}} {
    listener->addObserver(&notifications);
    parts->prepare = [](FakeTimeStretchableAudioSource& source) {
      source.logMotion = false;
      source.fullyDecoded = true;
      source.length = 1 << 30;
    };
    device = new AudioDevice(listener.get(), nullptr, timer.get(), deviceParts);
    device->setAudioFormat(kRate, blockSize);
    frames = blockSize;
    for (int i = 0; i < kDecks; ++i) {
      out[i].assign(static_cast<size_t>(blockSize), 0.0f);
      controlLeft[i].assign(static_cast<size_t>(blockSize), 0.0f);
      controlRight[i].assign(static_cast<size_t>(blockSize), 0.0f);
      leftPointers[i] = controlLeft[i].data();
      rightPointers[i] = controlRight[i].data();
      device->setTimecodeGeneration(i, kGeneration);
      device->setTimecodeThreshold(i, -30);
      device->setTimecodeChannel(i, i);
      device->setExternalControl(i, true, false);
    }
    timer->tick();
  }
  std::shared_ptr<FakeTimeStretchableAudioSource> source(int deck) { return parts->newest(deck); }
  /// Renders the records and runs one Device block (audio thread).
  void block() {
    renderRecords();
    process();
  }
  /// The next block of every record (the generator allocates: outside what the audio thread counts).
  void renderRecords() {
    for (int i = 0; i < kDecks; ++i)
      records[i].render(leftPointers[i], rightPointers[i], frames);
  }
  /// One Device block.
  void process() {
    int masterDeck = 0;
    double tempo = 120.0, barPhase = 0.0, nextBpm = 0.0, toNext = 0.0;
    unsigned char scratching = 0;
    timer->audioTick(frames / kRate);
    device->process(out[0].data(), out[1].data(), nullptr, nullptr, out[2].data(), out[3].data(), nullptr, nullptr,
                    nullptr, nullptr, leftPointers, rightPointers, nullptr, nullptr, frames, &masterDeck, &tempo,
                    &barPhase, &nextBpm, &toNext, &scratching);
  }
  /// How far deck's target lies from its record, in frames.
  double trackingError(int deck) {
    return std::fabs(source(deck)->externalTarget.load() - (records[deck].position - kLeadInFrames));
  }

  CallLog log;
  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  CountingNotifications notifications;
  std::shared_ptr<FakeSignalPathParts> parts{std::make_shared<FakeSignalPathParts>(log)};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  RealPathDeviceParts deviceParts{log, parts};
  ilx::RefPtr<AudioDevice> device;
  int frames = 0;
  Record records[kDecks];
  std::vector<float> out[kDecks], controlLeft[kDecks], controlRight[kDecks];
  float* leftPointers[kDecks] = {};
  float* rightPointers[kDecks] = {};
};

TEST(SignalPathVinyl, SettingsChangedEveryEngineTickWhileFourDecksFollowLeaveDecodingWorking) {
  FourFollowing rig(256, 100.0);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    while (!stop.load()) {
      rig.block();
      blocks.fetch_add(1);
    }
  });
  // The engine thread: every tick a deck changes its input, an input its generation and threshold.
  for (int tick = 0; tick < 400; ++tick) {
    const int deck = tick % FourFollowing::kDecks;
    rig.device->setTimecodeChannel(deck, (deck + tick / 4) % FourFollowing::kDecks);
    rig.device->setTimecodeGeneration(deck, tick % 9);
    rig.device->setTimecodeThreshold(deck, -40 + tick % 41);
    rig.timer->tick();
    rig.device->idle();
    const int seen = blocks.load();
    while (blocks.load() == seen)
      std::this_thread::yield();
  }
  for (int i = 0; i < FourFollowing::kDecks; ++i) {
    rig.device->setTimecodeGeneration(i, kGeneration);
    rig.device->setTimecodeThreshold(i, -30);
    rig.device->setTimecodeChannel(i, i);
  }
  // Three seconds of audio to lock again.
  const int resumeAt = blocks.load() + static_cast<int>(3.0 * kRate / rig.frames);
  while (blocks.load() < resumeAt) {
    rig.timer->tick();
    rig.device->idle();
  }
  stop = true;
  audio.join();
  for (int i = 0; i < FourFollowing::kDecks; ++i)
    EXPECT_LT(rig.trackingError(i), 2048.0) << "deck " << i;
}

TEST(SignalPathVinyl, TheAudioThreadNeitherAllocatesNorLocksWhileFourDecksFollowSkipStopAndFreeWheel) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  // Two seconds before the record's end: each deck locks, then free-wheels past it.
  FourFollowing rig(256, 728.0);
  rig.device->setSkipProtection(true);  // the first lock counts as a needle drop and arms the skip timer
  for (int i = 0; i < 20; ++i)          // warm-up outside the count
    rig.block();
  Velk::ThreadActivity::Total total;
  for (int block = 0; block < 1000; ++block) {
    if (block == 700)
      for (Record& record : rig.records)
        record.speed = 0.0;  // the record stops dead: the stop timer arms
    rig.renderRecords();
    {
      Velk::ThreadActivity::Scope counting(total);
      rig.process();
    }
    rig.timer->tick();
  }
  EXPECT_TRUE(total.counts().isZero()) << total.counts();
  EXPECT_EQ(rig.notifications.freeWheelStarts.load(), FourFollowing::kDecks);
  EXPECT_EQ(rig.notifications.stops.load(), FourFollowing::kDecks);
  EXPECT_EQ(rig.notifications.jumpsConfirmed.load(), FourFollowing::kDecks);
}

}  // namespace SignalPathVinylTestLocal
