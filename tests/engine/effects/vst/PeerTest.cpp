// Velk::VstHost against a peer that does not follow the exchange: hostile counts and indexes, stale
// and late answers, samples that are not numbers, a ring lock kept past a block's deadline (also
// while the engine thread waits for it), a damaged ring, and a peer that dies holding a ring lock. The peer is a thread
// of the test attached to the host's exchange, behind a real process that only sleeps.

#include "VstTestSupport.h"

#include "engine/effects/vst/VstHost.h"
#include "platform/ipc/NamedLock.h"
#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/SharedMemoryMapping.h"
#include "platform/ipc/SlotRingLayout.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using TestSupport::waitUntil;
using Velk::VstHost;
using Velk::VstExchange::HostSlot;
using Velk::VstExchange::PluginSlot;

namespace {

constexpr int kFrames = 512;

struct PeerRun {
  explicit PeerRun(int parameterCount = 2) : host(program.folder(), program.folder()) {
    host.setPluginPath("/nowhere/peer.so");
    host.setDeck(0);
    host.start();
    peer = std::make_unique<VstTest::ScriptedPeer>(host.exchangeKey(), parameterCount);
  }
  ~PeerRun() {
    peer.reset();
    host.kill();
  }
  bool running() {
    return waitUntil([&] { return host.state() == VstHost::Running || host.state() == VstHost::Stopped; }, 20000) &&
           host.state() == VstHost::Running;
  }
  // Waits until the host runs, switches it on and waits until a block comes back wet (x 0.5).
  bool playsWet() {
    if (!running())
      return false;
    host.setEnabled(true);
    return waitUntil([&] { return std::abs(block() - 0.2) < 1e-6; });
  }
  // One block of constant 0.4 through the host; the left output's first sample.
  double block() {
    std::vector<double> in(kFrames, 0.4), outLeft(kFrames), outRight(kFrames);
    host.process(in.data(), in.data(), outLeft.data(), outRight.data(), kFrames);
    return outLeft[0];
  }
  // Runs the engine tick and its events; true once the host has a failure text.
  bool failed() {
    host.exchangeState();
    QCoreApplication::processEvents();
    return !host.errorString().isEmpty();
  }

  VstTest::ExchangeSweep sweep;
  VstTest::SleepingProgram program;
  VstHost host;
  std::unique_ptr<VstTest::ScriptedPeer> peer;
};

}  // namespace

TEST(VstHostPeer, ParameterCountsOutsideTheRangeFailTheStart) {
  const struct {
    int count;
    bool accepted;
  } cases[] = {{-1, false}, {16001, false}, {16000, true}, {0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    PeerRun run(c.count);
    ASSERT_TRUE(run.peer->isAttached());
    if (c.count == 16000) {
      // Accepted: the names are asked for one by one.
      ASSERT_TRUE(
          waitUntil([&] { return run.host.parameterCount() == 16000 && !run.host.parameterName(3).isEmpty(); }));
      EXPECT_EQ(run.host.state(), VstHost::Connecting);
      EXPECT_EQ(run.host.parameterName(3), "P3");
      continue;
    }
    if (c.accepted) {
      ASSERT_TRUE(run.running());
      EXPECT_EQ(run.host.parameterCount(), 0);
      continue;
    }
    ASSERT_TRUE(waitUntil([&] { return run.host.state() == VstHost::Stopped; }));
    EXPECT_EQ(run.host.errorString(), "Shared memory corrupted");
    EXPECT_EQ(run.host.exitReason(), VstHost::NoExit);
  }
}

TEST(VstHostPeer, AnAnswerForAParameterThatDoesNotExistFailsTheStart) {
  PeerRun run;
  run.peer->answerIndex = 7;  // of 2
  ASSERT_TRUE(waitUntil([&] { return run.host.state() == VstHost::Stopped; }));
  EXPECT_EQ(run.host.errorString(), "Shared memory corrupted");
}

TEST(VstHostPeer, AStaleAnswerPassesTheInputAndATimelyOneIsWetAtOnce) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());
  EXPECT_EQ(run.host.parameterName(1), "P1");
  run.peer->sequenceLag = 2;
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(run.block(), 0.4) << "block " << i;
  run.peer->sequenceLag = 0;
  int wetAfter = 0;
  while (std::abs(run.block() - 0.2) > 1e-6 && wetAfter < 3)
    ++wetAfter;
  EXPECT_LT(wetAfter, 3);
  EXPECT_FALSE(run.failed());

  // Switched off: the input passes, and the peer is still woken once per chunk.
  run.host.setEnabled(false);
  const int wakes = run.peer->wakes;
  std::vector<double> in(2500, 0.4), outLeft(2500), outRight(2500);
  run.host.process(in.data(), in.data(), outLeft.data(), outRight.data(), 2500);
  EXPECT_EQ(outLeft, in);
  EXPECT_EQ(outRight, in);
  // On a busy machine the peer may answer after the block's deadline: its count is waited for.
  EXPECT_TRUE(waitUntil([&] { return run.peer->wakes - wakes >= 3; }));
  EXPECT_TRUE(TestSupport::holds([&] { return run.peer->wakes - wakes == 3; }));
}

TEST(VstHostPeer, TrackedAndLearnedIndexesOutsideTheParametersAreDropped) {
  PeerRun run;
  ASSERT_TRUE(run.running());
  std::vector<std::pair<int, double>> tracked;
  QObject::connect(&run.host, &VstHost::tracked, [&](int index, double value) { tracked.emplace_back(index, value); });
  struct Learned {
    int index = -2;
    QString name;
  } learned;
  QObject::connect(&run.host, &VstHost::learned, [&] { learned = {run.host.learnedIndex(), run.host.learnedName()}; });

  run.host.setTrackedParameters({1, 5});
  run.peer->control([](PluginSlot& plugin, const HostSlot&) {
    plugin.tracked[0] = {5, 0.9};
    plugin.tracked[1] = {1, 0.75};
    plugin.tracked[2] = {-7, 0.5};
    plugin.trackedUpdateCounter += 1;
    return true;
  });
  ASSERT_TRUE(waitUntil([&] {
    run.host.exchangeState();
    return !tracked.empty();
  }));
  EXPECT_TRUE(TestSupport::holds([&] {
    run.host.exchangeState();
    return tracked.size() == 1;
  }));
  EXPECT_EQ(tracked, (std::vector<std::pair<int, double>>{{1, 0.75}}));
  EXPECT_EQ(run.host.parameterValue(1), 0.75);

  run.host.setLearnMode(2);
  run.peer->control([](PluginSlot& plugin, const HostSlot& host) {
    if (host.learnRequestCounter == plugin.learnAck)
      return false;
    plugin.learnedIndex = 7;  // of 2
    // 20 bytes that cut a two-byte character.
    std::memcpy(plugin.learnedName, "Lautst\xc3\xa4rke  \xc3\xbc\xc3\xbc\xc3\xbc\xc3", 20);
    plugin.learnedValue = 0.5;
    plugin.learnAck = host.learnRequestCounter;
    return true;
  });
  ASSERT_TRUE(waitUntil([&] {
    run.host.exchangeState();
    return learned.index != -2;
  }));
  EXPECT_EQ(learned.index, -1);
  EXPECT_EQ(learned.name, QString::fromUtf8("Lautst\xc3\xa4rke  \xc3\xbc\xc3\xbc\xc3\xbc"));
}

TEST(VstHostPeer, LateAnswersAreDryAndASecondOfLatenessFailsTheHost) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());

  // 50 answers 8 ms late, each past the block's 5.8 ms.
  run.peer->delayMs = 8;
  run.peer->delayedWakes = 50;
  const int wakes = run.peer->wakes;
  int dry = 0;
  while (run.peer->wakes < wakes + 50 && dry < 200)
    dry += run.block() == 0.4 ? 1 : 0;
  EXPECT_GE(dry, 49);
  int toWet = 0;
  while (std::abs(run.block() - 0.2) > 1e-6 && toWet < 3)
    ++toWet;
  EXPECT_LT(toWet, 3);
  EXPECT_FALSE(run.failed());

  // From now on every answer is late: the host fails once a second of lateness has summed up.
  run.peer->delayedWakes = 1000000;
  QElapsedTimer late;
  late.start();
  int blocks = 0;
  int lateDry = 0;
  while (!run.failed() && blocks < 2000) {
    lateDry += run.block() == 0.4 ? 1 : 0;
    ++blocks;
  }
  EXPECT_GE(lateDry, blocks * 9 / 10);  // a rare answer that makes it in time is wet
  EXPECT_EQ(run.host.errorString(), "Shared memory corrupted");
  // Lateness is waited time: the failure cannot come before a second has passed.
  EXPECT_GE(late.elapsed(), 1000) << blocks << " blocks";
  EXPECT_EQ(run.block(), 0.4);

  // The failure let the process go: a stop ends the run at once, keeping the failure's text.
  int finished = 0;
  QObject::connect(&run.host, &VstHost::finished, [&] { ++finished; });
  run.host.stop();
  EXPECT_EQ(run.host.state(), VstHost::Stopped);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(run.host.errorString(), "Shared memory corrupted");
  EXPECT_EQ(run.host.exitReason(), VstHost::NoExit);
}

TEST(VstHostPeer, APeerKilledWhileHoldingARingLockBlocksNothing) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const QString lockName = Velk::VstExchange::pluginLockName(run.host.exchangeKey());
  const pid_t child = fork();
  if (child == 0) {
    Velk::NamedLock* lock = Velk::NamedLock::attach(lockName);
    const char taken = lock && lock->lock(5000) ? 1 : 0;
    (void)!write(ready[1], &taken, 1);
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  ASSERT_EQ(taken, 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);

  // The peer itself waited for the lock meanwhile: its first answers may come late (dry), then
  // every block is wet again.
  int wet = 0;
  for (int i = 0; i < 40; ++i)
    wet += std::abs(run.block() - 0.2) < 1e-6 ? 1 : 0;
  EXPECT_GE(wet, 30);
  EXPECT_NEAR(run.block(), 0.2, 1e-6);
  EXPECT_FALSE(run.failed());
}

// The program answered (its wake is there), but it still holds the plug-in ring's lock when the
// block reads the answer, and keeps it past the block's deadline: as a late answer, each chunk is
// dry and the host runs on; once the lock is back, the blocks are wet again.
TEST(VstHostPeer, ARingLockKeptPastTheDeadlineMakesTheChunkLateAndDry) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());

  const QString key = run.host.exchangeKey();
  std::unique_ptr<Velk::NamedLock> holder(Velk::NamedLock::attach(Velk::VstExchange::pluginLockName(key)));
  std::unique_ptr<Velk::NamedSemaphore> answered(
      Velk::NamedSemaphore::attach(Velk::VstExchange::hostSemaphoreName(key)));
  ASSERT_TRUE(holder && answered);
  ASSERT_TRUE(holder->lock(5000));
  for (int i = 0; i < 10; ++i) {
    answered->wake();
    EXPECT_EQ(run.block(), 0.4) << "block " << i;
  }
  // (The engine tick is left out meanwhile: a control exchange that waits a whole second for the
  // lock fails the host, as one with a hung program must.)
  holder->unlock();
  EXPECT_FALSE(run.failed()) << run.host.errorString().toStdString();

  EXPECT_TRUE(waitUntil([&] { return std::abs(run.block() - 0.2) < 1e-6; }));
  EXPECT_FALSE(run.failed()) << run.host.errorString().toStdString();
  EXPECT_EQ(run.host.state(), VstHost::Running);
}

// A plug-in ring whose current index points outside it is damage, not lateness: the host fails
// long before a second of late chunks could have summed up.
TEST(VstHostPeer, ADamagedRingFailsTheHostAtOnce) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());

  const std::unique_ptr<Velk::SharedMemoryMapping> block = Velk::SharedMemoryMapping::attach(
      Velk::VstExchange::baseName(run.host.exchangeKey()), Velk::VstExchange::kBlockSize);
  ASSERT_TRUE(block);
  auto* current =
      reinterpret_cast<std::int32_t*>(static_cast<unsigned char*>(block->data()) +
                                      Velk::VstExchange::kPluginRingOffset + Velk::SlotRingLayout::kCurrentOffset);
  __atomic_store_n(current, 7, __ATOMIC_RELEASE);  // of 3 slots

  // Each block waits at most half its 11.6 ms: 100 of them stay far below a second.
  int blocks = 0;
  while (!run.failed() && blocks < 100) {
    EXPECT_EQ(run.block(), 0.4);
    ++blocks;
  }
  EXPECT_EQ(run.host.errorString(), "Shared memory corrupted") << blocks << " blocks";
  EXPECT_EQ(run.host.exitReason(), VstHost::NoExit);
}

// The plug-in's output is limited to -1..1 on its way to the deck; a sample that is not a number
// has no place in that range and arrives as silence, never as NaN.
TEST(VstHostPeer, PluginSamplesThatAreNotNumbersReachTheDeckAsSilence) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());
  const struct {
    float gain;
    double out;  // for the input 0.4
  } cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0},
               {std::numeric_limits<float>::infinity(), 1.0},
               {-std::numeric_limits<float>::infinity(), -1.0},
               {0.5f, 0.2}};
  for (const auto& c : cases) {
    run.peer->gain = c.gain;
    EXPECT_TRUE(waitUntil([&] { return std::abs(run.block() - c.out) < 1e-6; })) << c.gain;
  }
  EXPECT_FALSE(run.failed());
}

// The engine thread's control exchange may wait up to a second for a ring lock that a hung program
// keeps. An audio block meanwhile never waits for the engine thread: it passes dry within its own
// budget (half its 11.6 ms), and takes no lock while it tries.
TEST(VstHostPeer, ABlockNeverWaitsForTheEngineThreadsExchange) {
  PeerRun run;
  ASSERT_TRUE(run.playsWet());
  std::unique_ptr<Velk::NamedLock> holder(
      Velk::NamedLock::attach(Velk::VstExchange::pluginLockName(run.host.exchangeKey())));
  ASSERT_TRUE(holder && holder->lock(5000));

  std::atomic<bool> exchanging{false};
  qint64 blockMs = -1;
  double out = -1.0;
  std::thread audio([&] {
    while (!exchanging.load())
      std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the exchange is waiting now
    QElapsedTimer watch;
    watch.start();
    out = run.block();
    blockMs = watch.elapsed();
  });
  QElapsedTimer exchange;
  exchange.start();
  exchanging = true;
  run.host.exchangeState();  // waits for the ring lock, in vain
  const qint64 exchangeMs = exchange.elapsed();
  audio.join();
  holder->unlock();
  ASSERT_GE(exchangeMs, 500) << "the exchange did not wait for the lock";
  EXPECT_LT(blockMs, 250) << "a watchdog for the 5.8 ms budget";
  EXPECT_EQ(out, 0.4);
}
