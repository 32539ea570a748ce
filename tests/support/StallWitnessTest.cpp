/*
 * Checks the stall witness twice: its span arithmetic on hand-written lists, then its live watcher
 * threads against a real stop of the process. The first test runs a table through commonStalls and
 * sums the spans returned. The second stops itself with SIGSTOP, has a forked child continue it,
 * and asks the witness about the time between; it is skipped where the witness is not watching.
 */
#include <csignal>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/StallWitness.h"

namespace {

using TestSupport::monotonicNs;
using TestSupport::StallSpan;

// Only time in which every processor was stalled counts, clipped to the span asked about.
TEST(StallWitness, CommonStallIsWhereEveryProcessorWasStalledAtOnce) {
  struct Case {
    const char* what;
    // An empty inner list is a processor that never stalled, which leaves nothing in common.
    std::vector<std::vector<StallSpan>> perProcessor;
    int64_t from, to;
    int64_t stalled;
    std::size_t spans = 1;
  };
  // For three processors, [0,50] and [10,60] share [10,50]; the third's [20,30] and [40,45] cut
  // that to 10 + 5 = 15 in two spans.
  const Case cases[] = {
      {"no processor", {}, 0, 100, 0, 0},
      {"one processor, whole span", {{{10, 20}}}, 0, 100, 10},
      {"two at once", {{{10, 30}}, {{20, 40}}}, 0, 100, 10},
      {"one stalled, the other ran", {{{10, 30}}, {}}, 0, 100, 0, 0},
      {"one after the other", {{{10, 20}}, {{20, 30}}}, 0, 100, 0, 0},
      {"clipped to the span asked about", {{{0, 100}}, {{0, 100}}}, 40, 60, 20},
      {"outside the span", {{{0, 10}}, {{0, 10}}}, 20, 30, 0, 0},
      {"overlapping spans of one processor merge", {{{10, 30}, {20, 50}, {45, 60}}, {{0, 100}}}, 0, 100, 50},
      {"spans in any order", {{{70, 80}, {10, 20}}, {{15, 75}}}, 0, 100, 10, 2},
      {"three processors", {{{0, 50}}, {{10, 60}}, {{20, 30}, {40, 45}}}, 0, 100, 15, 2},
      {"an empty span asked about", {{{0, 100}}, {{0, 100}}}, 50, 50, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<StallSpan> common = TestSupport::commonStalls(c.perProcessor, c.from, c.to);
    int64_t stalled = 0;
    for (std::size_t i = 0; i < common.size(); ++i) {
      stalled += common[i].to - common[i].from;
      if (i > 0) {
        EXPECT_LT(common[i - 1].to, common[i].from) << c.what << ": in order and apart";
      }
    }
    EXPECT_EQ(stalled, c.stalled) << c.what;
    EXPECT_EQ(common.size(), c.spans) << c.what;
  }
}

// A stop of the whole process stands for the machine taking every processor away: no watcher runs
// until it goes on, so the stop is witnessed as a stall of them all. The time before it is not.
TEST(StallWitness, AStopOfTheWholeProcessIsWitnessedAsAStall) {
  TestSupport::StallWitness witness;
  if (!witness.watching())
    GTEST_SKIP() << "this machine gives the test fewer than two processors or no real-time priority";
  const int64_t before = monotonicNs();
  usleep(20000);
  const int64_t stopAt = monotonicNs();
  const pid_t parent = getpid();
  // Forked before the stop, since a stopped process cannot wake itself.
  const pid_t waker = fork();
  ASSERT_GE(waker, 0);
  if (waker == 0) {
    usleep(60000);
    kill(parent, SIGCONT);
    // Skips the destructors: the child's copy of the witness has no running threads to join.
    _exit(0);
  }
  raise(SIGSTOP);
  const int64_t after = monotonicNs();
  waitpid(waker, nullptr, 0);
  // Joins the watchers, so their span lists no longer change when read below.
  witness.stop();
  ASSERT_GE(after - stopAt, 50000000) << "the process went on before it was woken";
  EXPECT_GE(witness.stalledNs(stopAt, after), 40000000) << "the stop was seen on every processor";
  for (int processor : witness.processors())
    EXPECT_GE(witness.stalledNsOn(processor, stopAt, after), 40000000) << "processor " << processor;
  EXPECT_EQ(witness.stalledNsOn(-1, stopAt, after), 0) << "a processor not watched";
  // The 2 ms margin, two beats, keeps out a stall whose beat fell due just before the stop.
  EXPECT_LT(witness.stalledNs(before, stopAt - 2000000), 10000000) << "the watchers ran while the test slept";
}

}  // namespace
