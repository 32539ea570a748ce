// The audio thread's checks: counted without logging or allocating, logged per site by the tick.
#include "common/assert/RealTimeAssert.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fakes/WarningCapture.h"
#include "support/ThreadActivity.h"

namespace {

constexpr Velk::AssertSite kBlock{"block != nullptr", "Deck.cpp", 10};
constexpr Velk::AssertSite kFrames{"frames <= capacity", "Deck.cpp", 20};

TEST(RealTimeAssert, TickLogsEachSiteOnceWithItsCountThenStartsAgain) {
  Velk::RealTimeAssertTable table;
  WarningCapture capture;
  // The failures are interleaved on purpose: kBlock, kFrames, kBlock, kBlock must still give one
  // line per site, in order of first failure, with counts 3 and 1.
  table.fail(kBlock);
  table.fail(kFrames);
  table.fail(kBlock);
  table.fail(kBlock);
  EXPECT_TRUE(capture.warnings().isEmpty());  // nothing is logged by the failing thread

  table.logFailures();
  EXPECT_EQ(capture.warnings(),
            (QStringList{"Assertion failed(block != nullptr) Deck.cpp(10) on the audio thread, 3 times",
                         "Assertion failed(frames <= capacity) Deck.cpp(20) on the audio thread, "
                         "1 time"}));

  capture.clear();
  // Logging uses up the counts, so a second call with no new failure logs nothing, and the kFrames
  // failure below starts again at 1 instead of reaching 2.
  table.logFailures();
  EXPECT_TRUE(capture.warnings().isEmpty());
  table.fail(kFrames);
  table.logFailures();
  EXPECT_EQ(capture.warnings(),
            QStringList{"Assertion failed(frames <= capacity) Deck.cpp(20) on the audio thread, 1 time"});
}

TEST(RealTimeAssert, SitesBeyondTheTableAreCountedAsLost) {
  Velk::RealTimeAssertTable table;
  WarningCapture capture;
  std::vector<Velk::AssertSite> sites;
  // The sites differ only in their line number, which is enough to make them separate. All are
  // added before the first failure because push_back may move the elements and invalidate
  // references to them.
  for (int i = 0; i < Velk::RealTimeAssertTable::kSites + 2; ++i)
    sites.push_back({"false", "Many.cpp", i});
  for (const auto& site : sites)
    table.fail(site);
  // The table is full by now. The last site has no slot, so its repeat is lost too: 2 sites too
  // many plus this one make 3. The first site still finds its slot and reaches 2.
  table.fail(sites.back());
  table.fail(sites.front());

  table.logFailures();
  const QStringList lines = capture.warnings();
  ASSERT_EQ(lines.size(), Velk::RealTimeAssertTable::kSites + 1);
  EXPECT_EQ(lines.first(), "Assertion failed(false) Many.cpp(0) on the audio thread, 2 times");
  EXPECT_EQ(lines.last(), "3 assertion failures on the audio thread were not recorded: the table is full");
}

// Threads racing for the same empty slots must end with one slot per site and every failure
// counted.
TEST(RealTimeAssert, ConcurrentFailuresShareOneSlotPerSite) {
  Velk::RealTimeAssertTable table;
  WarningCapture capture;
  constexpr int kThreads = 4;
  constexpr int kRepeats = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&table, t] {
      for (int i = 0; i < kRepeats; ++i)
        table.fail((i + t) % 2 ? kBlock : kFrames);
    });
  }
  for (auto& thread : threads)
    thread.join();
  table.logFailures();
  const QStringList lines = capture.warnings();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  const QString count = QString(" %1 times").arg(kThreads * kRepeats / 2);
  // Which site comes first depends on the race, so only the counts are compared. The leading space
  // in the pattern keeps a longer number such as 14000 from matching.
  EXPECT_TRUE(lines[0].endsWith(count)) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].endsWith(count)) << lines[1].toStdString();
}

TEST(RealTimeAssert, FailingNeitherAllocatesNorLocks) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  Velk::RealTimeAssertTable table;
  Velk::ThreadActivity::Counts counts;
  {
    Velk::ThreadActivity::Scope counting;
    table.fail(kBlock);  // claims a slot
    table.fail(kBlock);  // finds it
    table.fail(kFrames);
    // Read inside the scope but checked after it, so that work done by the expectation itself is
    // not counted.
    counts = counting.counts();
  }
  EXPECT_TRUE(counts.isZero()) << counts;
}

TEST(RealTimeAssert, MacroCountsInTheProcessTable) {
  WarningCapture capture;
  Velk::RealTimeAssertTable::process().logFailures();  // whatever earlier code left
  capture.clear();
  const int frames = 600;
  int reached = 0;
  for (int i = 0; i < 2; ++i) {
    // 600 <= 512 fails on both passes, and reaching the increment each time shows that a failed
    // check lets execution continue. The check after the loop holds and must add no line.
    VELK_RT_ASSERT(frames <= 512);
    ++reached;
  }
  VELK_RT_ASSERT(frames > 0);
  EXPECT_EQ(reached, 2);
  Velk::RealTimeAssertTable::process().logFailures();
  ASSERT_EQ(capture.warnings().size(), 1);
  const QString line = capture.warnings().first();
  EXPECT_TRUE(line.startsWith("Assertion failed(frames <= 512) ")) << line.toStdString();
  EXPECT_TRUE(line.contains("RealTimeAssertTest.cpp(")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("on the audio thread, 2 times")) << line.toStdString();
}

}  // namespace
