// Skip protection of a real signal path on a scripted decoder: which jumps and speed falls count as
// a needle skip, how the skip ends at its time-out, the stop report, and the skip timer itself under
// an audio thread that arms it while the engine ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/signalpath/SkipProtectionTimer.h"
#include "tests/engine/signalpath/VinylRig.h"

namespace SignalPathSkipTestLocal {

using Row = ScriptedTimecodeDecoder::Row;

/// A deck following a record at speed for a while, with skip protection switched on afterwards.
struct Following : VinylPath {
  explicit Following(double speed = 1.0, double seconds = 0.5, bool protection = true) : VinylPath(512) {
    path->setExternalControl(true, false, false);
    source()->logMotion = false;
    source()->length = 1 << 30;
    playRecord(kStart, speed, seconds + 1.0);
    run(seconds);
    position = kStart + (decoder->calls.load() - 1) * speed * kFramesPerChunk;
    path->setSkipProtection(protection ? 1.0 : 0.0);
    log.clear();
  }
  /// The next chunks report the record from position at on, moving at speed.
  void record(double at, double speed) {
    playRecord(at, speed, 3.0);
    block();
  }
  bool skipping() { return path->readings().reacquiring; }

  static constexpr double kStart = 3000.0;
  double position = 0.0;
};

TEST(SignalPathSkip, AJumpOfMoreThan155FramesIsASkipThatForcesRelativeModeQuietly) {
  struct Case {
    double jump;
    bool skip;
  };
  for (const Case& c : {Case{155.0, false}, Case{156.0, true}, Case{-156.0, true}}) {
    Following rig;
    rig.record(rig.position + c.jump, 1.0);
    EXPECT_EQ(rig.skipping(), c.skip) << c.jump;
    EXPECT_EQ(rig.source()->externalRelative.load(), c.skip) << c.jump;
    EXPECT_EQ(rig.log.count("listener.relativeModeChanged"), 0) << c.jump;
    if (c.skip) {  // the deck plays on at its recent speed
      EXPECT_NEAR(rig.source()->externalSpeed.load(), 1.0, 1e-9);
    }
  }
}

TEST(SignalPathSkip, AtTheTimeOutANeedleBackHomeRestoresTheModeAndOneStillAwayIsReportedOnce) {
  {
    // A chunk at standstill is a skip; the record then runs on from where it was.
    Following rig;
    std::vector<Row> rows{{1, 0.0, 1.0, rig.position, 0.0}};
    for (int i = 1; i < 1000; ++i)
      rows.push_back({1, 1.0, 1.0, rig.position + i * VinylPath::kFramesPerChunk, 0.0});
    rig.decoder->play(rows);
    rig.block();
    ASSERT_TRUE(rig.skipping());
    rig.run(0.85);
    EXPECT_EQ(rig.log.starting("listener.relativeModeChanged"),
              std::vector<std::string>{"listener.relativeModeChanged 0 0"});
    EXPECT_FALSE(rig.skipping());
    EXPECT_FALSE(rig.source()->externalRelative.load());
    EXPECT_EQ(rig.log.count("listener.externalPlayStarted"), 0);
  }
  {
    Following rig;
    rig.record(rig.position + 400.0, 1.0);
    const double seconds = rig.secondsUntil("listener.externalPlayStarted", 2.0);
    EXPECT_GE(seconds, 0.8);
    EXPECT_LT(seconds, 0.8 + 3 * 512 / VinylPath::kRate);
    rig.run(1.0);
    EXPECT_EQ(rig.log.count("listener.externalPlayStarted"), 1);
    EXPECT_TRUE(rig.source()->externalRelative.load());
    EXPECT_FALSE(rig.skipping());
  }
}

TEST(SignalPathSkip, AReversalIsASkipUnlessAWheelHoldsTheDeckAfterASlowRunButAlwaysAfterAFastOne) {
  struct Case {
    double runSpeed;
    bool wheelHeld;
    bool skip;
  };
  for (const Case& c :
       {Case{0.5, false, true}, Case{0.5, true, false}, Case{1.0, false, true}, Case{1.0, true, true}}) {
    Following rig(c.runSpeed, 4.0);
    rig.source()->wheelHeld = c.wheelHeld;
    rig.record(rig.position, -0.5);
    EXPECT_EQ(rig.skipping(), c.skip) << c.runSpeed << " held " << c.wheelHeld;
  }
}

TEST(SignalPathSkip, TheMasterTempoIsNotFollowedWhileASkipIsPendingConfirmedOrRecovering) {
  struct Case {
    const char* name;
    bool standstill;    // the skip is a chunk at standstill, after which the record runs on (recovering);
                        // else a jump whose needle stays away (confirmed)
    const char* ended;  // the notification of the chunk that ends the skip
  } cases[] = {{"confirmed", false, "listener.externalPlayStarted"},
               {"recovering", true, "listener.relativeModeChanged"}};
  for (const Case& c : cases) {
    Following rig;
    rig.source()->beatLength = 22050.0;
    rig.source()->bpm = 120.0;
    rig.source()->currentBpm = 120.0;
    double tempo = 121.0;
    // One flatten step after the engine tick that ends each block: the skip's time-out moves the
    // state on in that tick, so every state is seen.
    auto follows = [&] {
      rig.log.clear();
      rig.path->followMasterTempo(tempo += 0.5);
      return rig.log.count("source.setReferenceSpeed") > 0;
    };
    ASSERT_TRUE(follows()) << c.name;
    if (c.standstill) {
      std::vector<Row> rows{{1, 0.0, 1.0, rig.position, 0.0}};
      for (int i = 1; i < 1000; ++i)
        rows.push_back({1, 1.0, 1.0, rig.position + i * VinylPath::kFramesPerChunk, 0.0});
      rig.decoder->play(rows);
      rig.block();
    } else {
      rig.record(rig.position + 400.0, 1.0);
    }
    int skipping = 0;
    bool ended = false;
    for (int n = 0; n < 200 && !ended; ++n) {
      ASSERT_TRUE(rig.skipping()) << c.name << " block " << n;
      ++skipping;
      EXPECT_FALSE(follows()) << c.name << " block " << n;
      rig.block();
      ended = rig.log.count(c.ended) > 0;
    }
    EXPECT_TRUE(ended) << c.name;
    EXPECT_GT(skipping, 60) << c.name;  // the 0.8 s skip time in blocks of 512
    EXPECT_FALSE(rig.skipping()) << c.name;
    EXPECT_TRUE(follows()) << c.name;
  }
}

TEST(SignalPathSkip, TheSkipProtectionTimeSetsTheSkipDelayButNotTheStopDelay) {
  Following rig;
  rig.map.map->getProperty("/Constants/SkipProtectionTime")->setState(text("1.5"), false);
  rig.record(rig.position + 400.0, 1.0);
  const double skipSeconds = rig.secondsUntil("listener.externalPlayStarted", 3.0);
  EXPECT_GE(skipSeconds, 1.5);
  EXPECT_LT(skipSeconds, 1.5 + 3 * 512 / VinylPath::kRate);

  rig.record(rig.position, 0.0);
  const double stopSeconds = rig.secondsUntil("listener.skipProtectionEnded", 2.0);
  EXPECT_GE(stopSeconds, 0.4);
  EXPECT_LT(stopSeconds, 0.4 + 3 * 512 / VinylPath::kRate);
}

TEST(SignalPathSkip, WithoutTheProtectionTheDeckFollowsJumps) {
  Following rig(1.0, 0.5, false);
  rig.record(rig.position + 5000.0, 1.0);
  EXPECT_FALSE(rig.skipping());
  EXPECT_FALSE(rig.source()->externalRelative.load());
  const double expected = std::trunc((rig.position + 5000.0 - 155.0) * 512.0 / 44100.0 * 44100.0);
  EXPECT_NEAR(rig.source()->externalTarget.load(), expected, 2048.0);
}

TEST(SignalPathSkip, ASuddenStopIsReportedAfterItsDelayAGradualOneNeverAndMovingAgainAlways) {
  {
    Following rig(1.0, 0.5, false);
    rig.record(rig.position, 0.0);
    const double seconds = rig.secondsUntil("listener.skipProtectionEnded", 2.0);
    EXPECT_EQ(rig.log.starting("listener.skipProtectionEnded"),
              std::vector<std::string>{"listener.skipProtectionEnded 0 0"});
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, 0.4 + 3 * 512 / VinylPath::kRate);
    rig.record(rig.position, 1.0);
    EXPECT_EQ(rig.log.countStarting("listener.skipProtectionEnded 0 1"), 1);
  }
  {
    // Slowed by hand over two seconds, then standing.
    Following rig(1.0, 0.5, false);
    std::vector<Row> rows;
    const int chunks = static_cast<int>(2.0 * VinylPath::kRate / 64.0);
    for (int i = 0; i <= chunks; ++i)
      rows.push_back({1, 1.0 - static_cast<double>(i) / chunks, 1.0, rig.position + i * 0.05, 0.0});
    rig.decoder->play(rows);
    rig.run(4.0);
    EXPECT_EQ(rig.log.count("listener.skipProtectionEnded"), 0);
  }
}

/// A skip timer that notes the engine time of the tick that calls it.
struct TickNotingTimer : SkipProtectionTimer {
  using SkipProtectionTimer::SkipProtectionTimer;
  void updateTime(double time, double elapsed, VelkTimer* timer) override {
    tickTime = time;
    SkipProtectionTimer::updateTime(time, elapsed, timer);
  }
  std::atomic<double> tickTime{0.0};
};

TEST(SignalPathSkip, ATimerArmedOverAndOverWhileTheEngineTicksNeverFiresEarlyAndNeverLosesAnArm) {
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.map.get())};
  constexpr double kShort = 0.0005, kLong = 0.002, kStep = 0.0001;
  std::atomic<double> lastFiredAt{-1.0};  // the tick time of the latest callback
  std::atomic<double> earliestDue{0.0};   // no pending arm falls due before it (single arms only)
  std::atomic<bool> early{false};
  std::atomic<int> fired{0};
  // The callback ends by waking the test, which sleeps while the engine works: on a busy machine a
  // round then costs one hand-over between the two threads, not a share of every other process.
  std::mutex firedLock;
  std::condition_variable firedChanged;
  TickNotingTimer* skip = nullptr;
  TickNotingTimer timerUnderTest(timer.get(), kShort, [&] {
    const double now = skip->tickTime.load();
    if (now <= earliestDue.load())
      early = true;
    lastFiredAt = now;
    fired.fetch_add(1);
    { std::lock_guard<std::mutex> wake(firedLock); }
    firedChanged.notify_all();
  });
  skip = &timerUnderTest;
  std::atomic<bool> done{false};
  std::thread engine([&] {
    while (!done.load())
      timer->tick();
  });
  // Sleeps until the condition holds; false when it still fails after the hang bound.
  auto waitFor = [&](const std::function<bool()>& condition) {
    std::unique_lock<std::mutex> wait(firedLock);
    return firedChanged.wait_for(wait, std::chrono::seconds(10), condition);
  };
  // The engine time the audio blocks have reached: the timer's own time runs on with the wall clock
  // between blocks, the time its ticks see does not. Only this thread steps it.
  double stepped = 0.0;
  auto audioBlock = [&] {
    timer->audioTick(kStep);
    stepped += kStep;
  };
  // Moves the engine time just past the due time and waits until the latest arm has fired.
  auto served = [&](double due) {
    while (stepped <= due)
      audioBlock();
    return waitFor([&] { return lastFiredAt.load() > due; });
  };
  int lost = 0;
  // Single arms: each fires once its due time has passed, never before.
  constexpr int kRounds = 34000;  // over 100,000 arms in all
  for (int i = 0; i < kRounds && lost == 0; ++i) {
    const int before = fired.load();
    audioBlock();
    earliestDue = timer->time() + kShort;
    skip->start();
    lost += !served(skip->due());
    // The callback ends before the next round arms.
    lost += !waitFor([&] { return fired.load() > before; });
  }
  // Re-arms with a later due time, landing before, during or after the first arm's callback: the
  // later arm must still fire.
  earliestDue = -1.0;
  for (int i = 0; i < kRounds && lost == 0; ++i) {
    skip->setDelay(kShort);
    skip->start();
    for (int k = 0; k < i % 12; ++k)
      audioBlock();
    skip->setDelay(kLong);
    skip->start();
    lost += !served(skip->due());
  }
  done = true;
  engine.join();
  EXPECT_EQ(lost, 0);
  EXPECT_FALSE(early.load());
  EXPECT_GE(fired.load(), 2 * kRounds);
}

}  // namespace SignalPathSkipTestLocal
