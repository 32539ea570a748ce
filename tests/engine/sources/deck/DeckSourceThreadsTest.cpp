// The deck source under its threads: broken loops that a tempo alignment once hung on, the block's
// real-time behaviour, loads racing the audio thread, and fresh loads that sound from their first blocks.
#include <atomic>
#include <cmath>
#include <thread>

#include "DeckSourceRig.h"
#include "support/ThreadActivity.h"

namespace {

using DeckSourceThreads = DeckSourceRig;

/// Counts without locking or allocating, as a real observer on the audio thread must.
class CountingObserver : public EngineObserver {
public:
  void trackEndReached(int) override { ends.fetch_add(1, std::memory_order_relaxed); }
  void beatGridChanged(int) override { gridChanges.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> ends{0}, gridChanges{0};
};

TEST_F(DeckSourceThreads, AnAlignmentInsideABrokenLoopReturnsWithinTheBlock) {
  DeckSource& source = clickDeck();
  struct Case {
    const char* name;
    std::function<void()> breakLoop;
  } cases[] = {
      {"cleared cues", [&] { source.clearCuePoints(false); }},
      {"in after out", [&] { source.setLoopPoints(5000, 1000, false); }},
      {"in equals out", [&] { source.setLoopPoints(3000, 3000, false); }},
  };
  for (const Case& c : cases) {
    source.setLoopPoints(0, source.getTotalLength(), false);
    source.setLoopActive(true, false);
    moveTo(source, 100000);
    c.breakLoop();
    source.play();
    settle(source, kBlock);
    const int32_t before = source.getPosition();
    source.alignPosition(before - 5000);
    settle(source, kBlock);
    EXPECT_NEAR(source.getPosition(), before - 5000 + kBlock, 2) << c.name;
    // The loop-aware bar phase has no loop length to count in: the plain phase.
    const double phase = source.getBarPhase(true, nullptr);
    EXPECT_NEAR(phase, source.getBarPhase(false, nullptr), 1e-12) << c.name;
    EXPECT_TRUE(phase >= 0.0 && phase < 1.0) << c.name;
    source.stop();
    settle(source, kBlock);
  }
}

TEST_F(DeckSourceThreads, TheBlockNeitherAllocatesNorLocksOnceWarm) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  CountingObserver counting;
  ilx::RefPtr<EngineListener> quiet{new EngineListener(map.map.get())};
  quiet->addObserver(&counting);
  auto source = std::make_unique<DeckSource>(kRate, 1, -1, false, quiet.get(), device.get());
  source->trackLoader()->setPaced(false);
  loadNow(*source, rampTrack(20 * 44100));
  source->setLoopPoints(44100, 3 * 44100, false);
  source->setLoopActive(true, false);
  source->nudge(true, true);  // a grid nudge notifies every block
  source->play();
  render(*source, 44100);  // warm-up: fades, reader, streaming blocks in reach

  std::vector<double> left(kBlock), right(kBlock);
  Velk::ThreadActivity::Counts counted;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(waitResident(*source, 0, 4 * 44100));
    Velk::ThreadActivity::Scope scope;
    source->readBlock(left.data(), right.data(), kBlock);
    counted += scope.counts();
  }
  EXPECT_EQ(counted.allocations(), 0) << counted;
  EXPECT_EQ(counted.releases(), 0) << counted;
  EXPECT_EQ(counted.mutexLocks, 0) << counted;
  EXPECT_EQ(counted.blockingCalls(), 0) << counted;
  EXPECT_EQ(counting.gridChanges.load(), 400 + 44100 / kBlock + 1);

  // The end of the track, reported from the block, neither.
  source->resyncPosition();
  source->setLoopActive(false, false);
  source->stop();
  source->setPosition(source->getTotalLength(), 0);
  settle(*source, kBlock);
  settle(*source, kBlock);
  const int ends = counting.ends.load();
  {
    Velk::ThreadActivity::Scope scope;
    source->readBlock(left.data(), right.data(), kBlock);
    const Velk::ThreadActivity::Counts end = scope.counts();
    EXPECT_EQ(end.allocations() + end.releases() + end.mutexLocks + end.blockingCalls(), 0) << end;
  }
  EXPECT_EQ(counting.ends.load(), ends + 1);
  source.reset();
}

TEST_F(DeckSourceThreads, LoadsAndUnloadsRaceTheAudioThreadCleanly) {
  const QString click = clickTrack("a.wav", 20.0);
  const QString ramp = rampTrack(15 * 44100, "b.wav");
  DeckSource& source = make(0);
  std::atomic<bool> running{true};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<double> left(kBlock), right(kBlock);
    while (running.load()) {
      source.readBlock(left.data(), right.data(), kBlock);
      source.getBarPhase(true, nullptr);
      source.getNextBarPosition();
      blocks.fetch_add(1);
      std::this_thread::yield();
    }
  });
  source.play();
  for (const QString& track : {click, ramp, QString(), click}) {
    source.load(track, false, -1.0, true, false);
    if (!track.isEmpty()) {
      ASSERT_TRUE(TestSupport::waitFor([&] { return source.isFullyDecoded(); }, 120000));
    }
    source.setBeatLoop(2, false, true);
    source.setQuickCue(0, true);
    source.idle();
    source.notifyPositionAndTempo(120.0, -1.0);
  }
  const int seen = blocks.load();
  ASSERT_TRUE(TestSupport::waitFor([&] { return blocks.load() > seen + 10; }));
  running.store(false);
  audio.join();
  EXPECT_EQ(observer.count("trackUnloaded 0"), 1);
  EXPECT_EQ(observer.count("trackDecoded 0"), 3);
}

// A load hands the audio thread its track with the start already on its way into memory, so that a
// play right after the load sounds from its first block: a deck, and a player that loads its sample
// and plays it at once, before the load is done. Nothing reads the track before the check; every
// run has its own file, as a track read back from its analysis file is made resident another way.
TEST_F(DeckSourceThreads, AFreshLoadKeepsItsStartResidentAndSoundsFromTheFirstBlocks) {
  struct FreshLoad {
    const char* name;
    int deck, sampler;
    bool sampleMode;
  };
  constexpr float kLevel = 0.5f;
  std::vector<double> left(kBlock), right(kBlock);
  for (const FreshLoad& load : {FreshLoad{"deck", 1, -1, false}, FreshLoad{"sampler", DeckSource::kNoDeck, 0, true}}) {
    for (int run = 0; run < 12; ++run) {
      SCOPED_TRACE(QStringLiteral("%1 %2").arg(load.name).arg(run).toStdString());
      const QByteArray name = QStringLiteral("%1-%2.wav").arg(load.name).arg(run).toUtf8();
      EXPECT_TRUE(Fixtures::write(file(name.constData()), 2 * 44100, 2, kRate, 32, [](int, int) { return kLevel; }));
      sources.clear();
      DeckSource& source = make(load.deck, load.sampler);
      source.load(path(name.constData()), load.sampleMode, -1.0, true, false);
      source.setPosition(0, 0);
      source.play();
      ASSERT_TRUE(TestSupport::waitFor([&] { return source.isFullyDecoded(); }, 60000));
      ASSERT_TRUE(TestSupport::waitFor([&] { return source.trackLoader()->isResident(0); }, 60000));
      double loudest = 0.0;
      for (int block = 0; block < 8; ++block) {
        source.readBlock(left.data(), right.data(), kBlock);
        for (double v : left)
          loudest = std::max(loudest, std::abs(v));
      }
      EXPECT_EQ(source.getPosition(), 8 * kBlock);
      ASSERT_NEAR(loudest, kLevel, 1e-6);
    }
  }
}

}  // namespace
