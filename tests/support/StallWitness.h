#pragma once
// Watches for the times the machine itself stops the test's processors.
//
// On a virtual machine whose kernel accounts no stolen time, a processor the host takes away runs
// nothing of the guest meanwhile, yet the thread that was on it goes on counting CPU time: a block
// of the audio thread that the host interrupted for 10 ms looks, on the thread's own clock, like
// 10 ms of Velk's work. The witness runs one thread per processor the test may use, pinned to it
// at the highest real-time priority, which wakes every millisecond; nothing of the guest can keep
// it from running for long (the kernel's own short sections aside), so a late wake-up on every
// processor at once is a span in which the machine ran none of them. Velk's own work cannot
// make such a span: it runs on one processor while the others' witnesses wake on time.

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <time.h>

namespace TestSupport {

/// The monotonic clock in nanoseconds: the clock of the witness's spans and of the program's logged
/// late blocks.
inline int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

/// A span on the monotonic clock, in nanoseconds.
struct StallSpan {
  int64_t from = 0;
  int64_t to = 0;
};

/// The spans within [from, to] that lie in a span of every list at once (each list: the spans one
/// processor was seen stalled, in any order, overlapping or not), in order and disjoint. No list, none.
std::vector<StallSpan> commonStalls(const std::vector<std::vector<StallSpan>>& perProcessor, int64_t from, int64_t to);

class StallWitness {
public:
  /// Starts watching every processor the calling thread may run on.
  StallWitness();
  /// Stops watching.
  ~StallWitness();
  StallWitness(const StallWitness&) = delete;
  StallWitness& operator=(const StallWitness&) = delete;

  /// Whether each processor got its watcher at the highest real-time priority; without that
  /// permission nothing is witnessed, and stalledNs is always 0.
  bool watching() const { return _watching; }
  /// Stops watching (the spans seen so far stay); called again, it does nothing.
  void stop();
  /// After stop: the spans within [from, to] (monotonic clock, ns) in which every watched processor
  /// was stalled at once.
  std::vector<StallSpan> stalls(int64_t from, int64_t to) const;
  /// After stop: their total length.
  int64_t stalledNs(int64_t from, int64_t to) const;
  /// The processors watched (every one the test may use, when watching).
  std::vector<int> processors() const;
  /// After stop: the time within [from, to] in which one watched processor was stalled, whatever the
  /// others did; 0 for a processor not watched.
  int64_t stalledNsOn(int processor, int64_t from, int64_t to) const;

private:
  struct Watcher;
  std::vector<std::unique_ptr<Watcher>> _watchers;
  bool _watching = false;
};

}  // namespace TestSupport
