// The signal path under its two threads: loads on the engine thread while four decks render on an
// audio thread never destroy a source on the audio thread, fake sources or the program's own, and
// warm blocks, the Device's sync calls and the clock mode's bar phase allocate, lock and call the
// system not at all.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "engine/signalpath/SignalPath.h"
#include "engine/sources/AudioFixtures.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"
#include "tests/engine/signalpath/ProgramParts.h"
#include "tests/engine/signalpath/SignalPathRig.h"
#include "tests/engine/signalpath/SyncStep.h"

namespace {

double syncClockMs = 0.0;
double syncClock() {
  return syncClockMs;
}

/// Runs work on a thread of its own, counting what that thread does.
template <class Work>
Velk::ThreadActivity::Counts countedOnAThread(Work work) {
  Velk::ThreadActivity::Counts counts;
  std::thread audio([&] {
    Velk::ThreadActivity::Scope counting;
    work();
    counts = counting.counts();
  });
  audio.join();
  return counts;
}

/// What an audio thread must not do: allocate or free, lock, sleep or wait.
void expectNothingBlocking(const Velk::ThreadActivity::Counts& counts) {
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  EXPECT_EQ(counts.mutexLocks, 0) << counts;
  EXPECT_EQ(counts.blockingCalls(), 0) << counts;
}

/// The parts the paths of the thousand loads get.
enum class DeckParts { Fakes, Program };
std::string partsName(DeckParts parts) {
  return parts == DeckParts::Fakes ? "FakeSources" : "TheProgramsSources";
}
void PrintTo(DeckParts parts, std::ostream* out) {
  *out << partsName(parts);
}

class SignalPathThousandLoads : public ::testing::TestWithParam<DeckParts> {};

// The program's parts load real tracks: a handful of tiny WAV files, each reused, so that a load
// meets another deck's load of the same file and the analysis file a retired source wrote.
TEST_P(SignalPathThousandLoads, WhileFourDecksRenderDestroyNoSourceOnTheAudioThread) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QStringList tracks;
  for (int file = 0; file < 5; ++file) {
    const QString name = QStringLiteral("tiny%1.wav").arg(file);
    ASSERT_TRUE(Fixtures::writeLong(Fixtures::fileIn(folder.path(), qPrintable(name)), 2205 * (file + 1)));
    tracks << folder.filePath(name);
  }
  FakeSourceGraveyard programGraveyard;
  std::shared_ptr<SignalPathParts> deckParts;
  if (GetParam() == DeckParts::Program)
    deckParts = std::make_shared<ObservedProgramParts>(programGraveyard);
  FourPaths rig(128, deckParts);
  FakeSourceGraveyard& graveyard = deckParts ? programGraveyard : rig.graveyard;
  rig.parts->prepare = [](FakeTimeStretchableAudioSource& source) {
    source.output = 0.25;
    source.playing = true;
  };
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  // A source's end frees its memory: the audio thread frees none.
  Velk::ThreadActivity::Total audioCounts;
  std::thread audio([&] {
    graveyard.forbiddenThread = std::this_thread::get_id();
    Velk::ThreadActivity::Scope counting(audioCounts);
    while (!stop.load()) {
      rig.block();
      blocks.fetch_add(1);
    }
  });
  ASSERT_TRUE(TestSupport::waitFor([&] { return blocks.load() > 0; }));
  for (int i = 0; i < 1000; ++i) {
    rig.path(i % 4).load(tracks[i % tracks.size()], i % 2);
    rig.path(i % 4).play();
    if (i % 7 == 0)
      rig.device->idle();
  }
  // Let the audio thread go on while the retired sources drain.
  ASSERT_TRUE(TestSupport::waitFor(
      [&] {
        rig.device->idle();
        int waiting = 0;
        for (int deck = 0; deck < 4; ++deck)
          waiting += rig.path(deck).retiredSourceCount();
        return waiting == 0;
      },
      60000));
  stop = true;
  audio.join();
  EXPECT_EQ(graveyard.destroyed.load(), 1000);
  EXPECT_EQ(graveyard.destroyedOnForbiddenThread.load(), 0);
  EXPECT_GT(blocks.load(), 0);
  if (Velk::ThreadActivity::isAvailable()) {
    EXPECT_EQ(audioCounts.counts().releases(), 0) << audioCounts.counts();
  }
}

INSTANTIATE_TEST_SUITE_P(SignalPathThreads, SignalPathThousandLoads,
                         ::testing::Values(DeckParts::Fakes, DeckParts::Program),
                         [](const ::testing::TestParamInfo<DeckParts>& info) { return partsName(info.param); });

// A deck's loader tells the Device of the positions an analysis file restores (for decks 1 and 2)
// until its load ends. Here decks 2 to 4 still wait for their track's analysis file, locked by
// another process, when the Device goes; the lock goes once deck 1's path has gone, or when it
// turns stale. The loads end before any path goes, so no loader reaches a path the Device let go.
TEST(SignalPathThreads, TheDeviceGoesWhileDecksStillLoad) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  for (const char* name : {"a.wav", "b.wav"})
    ASSERT_TRUE(Fixtures::writeLong(Fixtures::fileIn(folder.path(), name), 4 * 44100));
  FakeSourceGraveyard graveyard;
  // The cue points a loader restores from an analysis file, each noted with the sources gone by then.
  struct RestoredCues : EngineObserver {
    void cuePointChanged(int deck, int, bool) override {
      if (deck > 0)
        (graveyard->destroyed.load() == 0 ? beforeAnySourceWent : afterSourcesWent).fetch_add(1);
    }
    FakeSourceGraveyard* graveyard = nullptr;
    std::atomic<int> beforeAnySourceWent{0}, afterSourcesWent{0};
  } restored;
  restored.graveyard = &graveyard;
  auto deckParts = std::make_shared<ObservedProgramParts>(graveyard);
  auto rig = std::make_unique<FourPaths>(128, deckParts);
  rig->listener->addObserver(&restored);
  // Both tracks analysed once, so that their analysis files exist.
  for (const char* name : {"a", "b"}) {
    rig->path(0).load(folder.filePath(QStringLiteral("%1.wav").arg(name)), 1);
    const QString analysis = folder.filePath(QStringLiteral("%1.vkd").arg(name));
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFile::exists(analysis) && !QFile::exists(analysis + ".lck"); }));
  }
  const QString lock = folder.filePath("b.vkd.lck");
  ASSERT_TRUE(QFile(lock).open(QIODevice::WriteOnly));
  rig->path(0).load(folder.filePath("a.wav"), 0);  // the replaced source leaves b's analysis file alone
  ASSERT_TRUE(TestSupport::waitFor([&] { return rig->path(0).getDeckSource()->isFullyDecoded(); }));
  for (int deck = 1; deck < 4; ++deck)
    rig->path(deck).load(folder.filePath("b.wav"), 1);
  // Deck 1's path holds its first source, two retired ones and the current one.
  const int firstPathGone = graveyard.destroyed.load() + 4;
  std::thread otherProcess([&] {
    TestSupport::waitFor([&] { return graveyard.destroyed.load() >= firstPathGone; }, 5000);
    QFile::remove(lock);
  });
  rig.reset();
  otherProcess.join();
  EXPECT_EQ(graveyard.destroyed.load(), 4 + 3 * 2);
  // The loads of decks 2 to 4 ended, restoring their cues, before the Device let a source go.
  EXPECT_EQ(restored.beforeAnySourceWent.load(), 3);
  EXPECT_EQ(restored.afterSourcesWent.load(), 0);
}

TEST(SignalPathThreads, WarmBlocksOfFourDecksNeitherAllocateNorLockNorCallTheSystem) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  FourPaths rig(256);
  for (int deck = 0; deck < 4; ++deck) {
    rig.path(deck).load(QStringLiteral("/music/deck%1.wav").arg(deck), 1);
    auto source = rig.parts->newest(deck);
    source->output = 0.1 * (deck + 1);
    source->playing = true;
    source->beatLength = 22050.0;
    source->currentBpm = 120.0;
    rig.path(deck).setEqGain(-3.0 * deck);
    rig.path(deck).setVolume(0.8);
  }
  rig.path(1).setPfl(true);
  rig.parts->racks[2]->activeEffect = true;
  rig.parts->racks[3]->defaultMode = false;
  rig.parts->racks[3]->activeEffect = true;
  rig.device->idle();
  for (int i = 0; i < 20; ++i)
    rig.block();
  const Velk::ThreadActivity::Counts counts = countedOnAThread([&] {
    for (int i = 0; i < 1000; ++i)
      rig.block();
  });
  expectNothingBlocking(counts);
}

TEST(SignalPathThreads, TheSyncCallsOfEveryBlockNeitherAllocateNorLockNorCallTheSystem) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  FourPaths rig(256);
  for (int deck = 0; deck < 4; ++deck) {
    rig.path(deck).load(QStringLiteral("/music/deck%1.wav").arg(deck), 1);
    SyncStep::script(*rig.parts->newest(deck));
  }
  // Deck 4 runs on its own clock, 10 hours after it started.
  syncClockMs = 1000.0;
  rig.path(3).setMillisecondClock(&syncClock);
  rig.path(3).setClockMode(true);
  syncClockMs += 10.0 * 3600.0 * 1000.0 + 500.0;
  // The Device's own sync step: deck 1 leads, decks 2 and 3 follow it at 126 BPM.
  rig.device->setMasterDeck(0);
  for (int deck = 1; deck < 3; ++deck) {
    rig.parts->newest(deck)->currentBpm = 126.0;
    rig.device->setSyncedDeck(deck, true);
  }
  rig.device->idle();
  for (int i = 0; i < 20; ++i)
    rig.block();
  for (int deck = 1; deck < 3; ++deck)
    rig.parts->newest(deck)->speed = 1.0;

  // The Device's blocks: the followers take the master's 120 BPM again in the counted run.
  const Velk::ThreadActivity::Counts deviceCounts = countedOnAThread([&] {
    for (int i = 0; i < 1000; ++i) {
      rig.device->markSyncedDecksForResync();
      rig.block();
    }
  });
  EXPECT_DOUBLE_EQ(rig.parts->newest(1)->speed.load(), 120.0 / 126.0) << "the sync step ran";
  // The calls one by one, on every deck.
  double sink = 0.0;
  const Velk::ThreadActivity::Counts callCounts = countedOnAThread([&] {
    for (int i = 0; i < 1000; ++i)
      for (int deck = 0; deck < 4; ++deck)
        sink += SyncStep::run(rig.path(deck), 128.0, 0.375);
  });
  EXPECT_GT(sink, 0.0);
  EXPECT_NEAR(rig.path(3).getBarPhase(false, nullptr), 0.25, 1e-9) << "500 ms into a 2-second bar";
  expectNothingBlocking(deviceCounts);
  expectNothingBlocking(callCounts);
}

}  // namespace
