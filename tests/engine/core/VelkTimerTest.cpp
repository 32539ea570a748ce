// The engine clock: time from audio blocks or the Qt timer, the beat-flash states it publishes, its
// flash handles, and the receivers it calls at every tick, also while other threads register and
// remove them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/VelkTimer.h"
#include "fakes/WarningCapture.h"

namespace {

State twoState(bool on) {
  return TwoStateTranslator::createInitialState(on, false, "Off", "On");
}

/// Records the times it is called with; may run an action from inside the call.
class RecordingReceiver : public VelkTimer::TimeReceiver {
public:
  void updateTime(double time, double elapsed, VelkTimer*) override {
    times.push_back(time);
    elapsedTimes.push_back(elapsed);
    if (onUpdate)
      onUpdate();
  }
  std::vector<double> times;
  std::vector<double> elapsedTimes;
  std::function<void()> onUpdate;
};

struct TimerFixture : ::testing::Test {
  TimerFixture() {
    for (int n = 1; n <= 4; ++n)
      flash(n)->setState(twoState(false), true);
  }
  Property* flash(int deckNumber) {
    return map->getProperty("/Engine/Deck" + std::to_string(deckNumber) + "/Deck/ButtonFlashState");
  }
  bool flashOn(Property* property) { return property->translatorAs<TwoStateTranslator>()->state(); }
  /// One audio block followed by an engine tick, which publishes the flashes.
  void runBlock(double seconds) {
    timer->audioTick(seconds);
    timer->tick();
  }
  Property* deckProperty(int deckNumber, const char* leaf) {
    return map->getProperty("/Engine/Deck" + std::to_string(deckNumber) + "/Deck/" + leaf);
  }

  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  ilx::RefPtr<VelkTimer> timer{new VelkTimer(map.get())};
};

}  // namespace

TEST_F(TimerFixture, AStoppedDeckAt120BpmFlashesEveryQuarterSecond) {
  Property* deck1 = flash(1);
  std::vector<double> toggles;
  bool last = flashOn(deck1);
  for (int block = 1; block <= 110; ++block) {
    runBlock(0.01);
    if (flashOn(deck1) != last) {
      last = !last;
      toggles.push_back(block * 0.01);
    }
  }
  // On at the first step, then off and on again every 0.25 s (to within one block).
  ASSERT_EQ(toggles.size(), 5u);
  EXPECT_NEAR(toggles[0], 0.01, 1e-9);
  for (size_t i = 1; i < toggles.size(); ++i)
    EXPECT_NEAR(toggles[i] - toggles[i - 1], 0.25, 0.0101) << "toggle " << i;
  // The other stopped decks run at the same default tempo.
  EXPECT_EQ(flashOn(flash(2)), flashOn(deck1));
}

TEST_F(TimerFixture, ADeckAtZeroBpmHoldsItsFlash) {
  deckProperty(2, "CurrentBPM")
      ->setState(NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 200.0f, 0.0f, "%.1f"), true);
  runBlock(0.01);
  const bool held = flashOn(flash(2));
  for (int block = 0; block < 100; ++block) {
    runBlock(0.01);
    ASSERT_EQ(flashOn(flash(2)), held);
  }
}

TEST_F(TimerFixture, APlayingDeckFlashesFromItsBarPhase) {
  deckProperty(3, "Play")->setState(twoState(true), true);
  Property* phase = deckProperty(3, "Phase");
  struct Case {
    float barPhase;
    bool on;
  };
  // Four beats to the bar: on while the fractional part of phase x 4 is at most 0.5.
  const Case cases[] = {{0.0f, true}, {0.1f, true},  {0.125f, true}, {0.2f, false},
                        {0.3f, true}, {0.85f, true}, {0.9f, false}};
  for (const Case& c : cases) {
    phase->setState(NormalizedFloatTranslator::createInitialState(c.barPhase, 0.0f, 0.0f, 1.0f, 0.0f, "%.2f"), true);
    runBlock(0.001);
    EXPECT_EQ(flashOn(flash(3)), c.on) << "bar phase " << c.barPhase;
  }
}

TEST_F(TimerFixture, TheGlobalFlashIsOnDuringTheFirstHalfOfEverySecond) {
  Property* global = map->findProperty("/Engine/Master/GlobalButtonFlashState");
  ASSERT_NE(global, nullptr);
  ASSERT_TRUE(global->translatorAs<TwoStateTranslator>());
  for (int block = 1; block <= 300; ++block) {
    runBlock(0.01);
    const double second = block * 0.01 - std::floor(block * 0.01 + 1e-9);
    if (std::abs(second - 0.5) < 0.015 || second < 0.015)
      continue;  // at the edges rounding decides
    ASSERT_EQ(flashOn(global), second < 0.5) << "at " << block * 0.01;
  }
}

TEST_F(TimerFixture, LongBlocksSwitchToTheQtTimerAtTheNextTickAndShortBlocksSwitchBack) {
  RecordingReceiver receiver;
  timer->addTimeReceiver(&receiver);
  timer->audioTick(0.2);
  EXPECT_FALSE(timer->isQtTimerRunning());
  timer->tick();
  EXPECT_TRUE(timer->isQtTimerRunning());
  EXPECT_NEAR(receiver.times.back(), 0.2, 1e-12);

  timer->audioTick(0.2);  // the Qt timer does the steps now
  timer->tick();
  EXPECT_NEAR(receiver.times.back(), 0.2, 1e-12);

  // While it runs, the Qt timer steps 0.1 s at a time on the engine thread.
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 350)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  timer->tick();
  const double qtSteps = (receiver.times.back() - 0.2) / 0.1;
  EXPECT_GE(qtSteps, 1.0 - 1e-9);
  EXPECT_NEAR(qtSteps, std::round(qtSteps), 1e-9);

  timer->audioTick(0.01);  // asks to stop; no step of its own yet
  const double before = receiver.times.back();
  timer->tick();
  EXPECT_FALSE(timer->isQtTimerRunning());
  EXPECT_NEAR(receiver.times.back(), before, 1e-12);
  timer->audioTick(0.01);
  timer->tick();
  EXPECT_NEAR(receiver.times.back(), before + 0.01, 1e-12);
  EXPECT_NEAR(receiver.elapsedTimes.back(), 0.01, 1e-12);
}

TEST_F(TimerFixture, DuringAPipeHangTimeAdvancesButFlashesAndReceiversRest) {
  RecordingReceiver receiver;
  timer->addTimeReceiver(&receiver);
  timer->audioTick(0.01);
  timer->tick();
  const bool flashBefore = flashOn(flash(1));
  timer->setPipeHang(true);
  for (int block = 0; block < 40; ++block)
    timer->audioTick(0.01);
  timer->tick();
  EXPECT_EQ(flashOn(flash(1)), flashBefore);
  EXPECT_EQ(receiver.times.size(), 1u);
  timer->setPipeHang(false);
  timer->tick();
  ASSERT_EQ(receiver.times.size(), 2u);
  EXPECT_NEAR(receiver.times.back(), 0.41, 1e-9);
  EXPECT_GE(timer->time(), 0.41);
}

TEST_F(TimerFixture, ReceiversAreListedOnceAndRemovedWholly) {
  RecordingReceiver a, b;
  timer->addTimeReceiver(&a);
  timer->addTimeReceiver(&a);
  timer->addTimeReceiver(&b);
  EXPECT_TRUE(a.times.empty());  // registrations wait for the tick
  timer->tick();
  EXPECT_EQ(a.times.size(), 1u);
  EXPECT_EQ(b.times.size(), 1u);
  timer->removeTimeReceiver(&a);
  timer->tick();
  EXPECT_EQ(a.times.size(), 1u);
  EXPECT_EQ(b.times.size(), 2u);
  timer->addTimeReceiver(nullptr);
  timer->removeTimeReceiver(nullptr);
  {
    RecordingReceiver shortLived;
    timer->addTimeReceiver(&shortLived);
    timer->tick();
    EXPECT_EQ(shortLived.times.size(), 1u);
  }  // its destructor removes it
  timer->tick();
  EXPECT_EQ(b.times.size(), 4u);
}

TEST_F(TimerFixture, AReceiverRemovedDuringATickIsNotCalledAfterwards) {
  RecordingReceiver first, second, third;
  first.onUpdate = [&] { timer->removeTimeReceiver(&second); };
  timer->addTimeReceiver(&first);
  timer->addTimeReceiver(&second);
  timer->addTimeReceiver(&third);
  timer->tick();
  EXPECT_EQ(first.times.size(), 1u);
  EXPECT_TRUE(second.times.empty());
  EXPECT_EQ(third.times.size(), 1u);
  first.onUpdate = nullptr;
  timer->tick();
  EXPECT_TRUE(second.times.empty());
  EXPECT_EQ(third.times.size(), 2u);

  // A receiver destroyed by another receiver during the walk is not called either.
  auto doomed = std::make_unique<RecordingReceiver>();
  timer->addTimeReceiver(doomed.get());
  first.onUpdate = [&] { doomed.reset(); };
  timer->tick();
  EXPECT_EQ(third.times.size(), 3u);
  // A nested tick from inside a receiver does nothing.
  first.onUpdate = [&] { timer->tick(); };
  timer->tick();
  EXPECT_EQ(first.times.size(), 4u);
}

TEST_F(TimerFixture, TheTickLogsTheChecksTheAudioThreadFailed) {
  timer->tick();  // whatever earlier code left
  WarningCapture capture;
  std::thread audio([] { VELK_RT_ASSERT(1 + 1 == 3); });
  audio.join();
  EXPECT_TRUE(capture.warnings().isEmpty());
  timer->tick();
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings().first().startsWith("Assertion failed(1 + 1 == 3) "));
  timer->tick();
  EXPECT_EQ(capture.warnings().size(), 1);
}

TEST_F(TimerFixture, FlashHandlesFollowTheDeckNamedInThePath) {
  struct Case {
    const char* path;
    int deckOverride;
    int expectedIndex;
  };
  const Case cases[] = {
      {"/Engine/Deck3/Deck/Play", 7, 2},   {"/Engine/Deck3/Deck/Play", 0, 0},
      {"/Engine/Master/Crossfader", 7, 4}, {"", 1, 4},
      {"Deck2/Deck/Play", -1, 4},          {"/Engine/Deck4/Mixer/Volume", -1, 3},
      {"/Engine/deck1/Deck/Play", 2, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(timer->flashSourceForPath(c.path, c.deckOverride)->index(), c.expectedIndex) << c.path;
}

TEST_F(TimerFixture, FlashHandlesReadTheTimerAndReadOnOnceItIsGone) {
  ilx::RefPtr<VelkTimer::BeatFlash> deck1 = timer->flashSourceForPath("/Engine/Deck1/Deck/Play", -1);
  ilx::RefPtr<VelkTimer::BeatFlash> master = timer->flashSourceForPath("", -1);
  for (int block = 0; block < 30; ++block)
    timer->audioTick(0.01);  // 0.6 beats at 120 BPM, 0.3 s
  timer->tick();
  EXPECT_FALSE(deck1->isBeatFlashOn());
  EXPECT_TRUE(master->isBeatFlashOn());
  EXPECT_EQ(deck1->isBeatFlashOn(), flashOn(flash(1)));
  timer.reset();
  EXPECT_TRUE(deck1->isBeatFlashOn());
  EXPECT_TRUE(master->isBeatFlashOn());
}

// Several threads register and remove receivers while the engine thread ticks and the audio thread
// steps the time. A receiver is destroyed right after its removal returns; calling it afterwards
// would be a use after free (seen by the sanitizers) and is caught by its flag here.
TEST_F(TimerFixture, RegistrationFromSeveralThreadsWhileTicking) {
  struct Guarded : VelkTimer::TimeReceiver {
    void updateTime(double, double, VelkTimer*) override {
      EXPECT_FALSE(removed.load(std::memory_order_acquire));
      calls.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<bool> removed{false};
    std::atomic<int> calls{0};
  };
  std::atomic<bool> running{true};
  std::thread audio([&] {
    while (running.load(std::memory_order_acquire))
      timer->audioTick(0.001);
  });
  std::vector<std::thread> workers;
  std::atomic<int> removals{0};
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 150; ++i) {
        auto receiver = std::make_unique<Guarded>();
        timer->addTimeReceiver(receiver.get());
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        timer->removeTimeReceiver(receiver.get());
        receiver->removed.store(true, std::memory_order_release);
        removals.fetch_add(1);
      }
    });
  }
  Guarded steady;
  timer->addTimeReceiver(&steady);
  while (removals.load() < 450)
    timer->tick();
  for (std::thread& worker : workers)
    worker.join();
  running.store(false);
  audio.join();
  timer->tick();
  EXPECT_GT(steady.calls.load(), 0);
  timer->removeTimeReceiver(&steady);
}
