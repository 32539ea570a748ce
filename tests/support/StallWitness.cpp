#include "support/StallWitness.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <pthread.h>
#include <sched.h>

namespace TestSupport {

namespace {

constexpr int64_t kNsPerS = 1000000000;
// The watchers' beat, and the least lateness kept as a stall: well above the wake-up latency of a
// real-time thread, well below the periods whose blocks the stalls are set against.
constexpr int64_t kBeatNs = 1000000;
constexpr int64_t kLeastStallNs = 200000;
// Spans a watcher keeps; room for hours of a busy machine, taken before the watching starts.
constexpr std::size_t kKeptSpans = 1 << 16;

/// The spans sorted and merged where they touch or overlap, clipped to [from, to].
std::vector<StallSpan> merged(std::vector<StallSpan> spans, int64_t from, int64_t to) {
  std::sort(spans.begin(), spans.end(), [](const StallSpan& a, const StallSpan& b) { return a.from < b.from; });
  std::vector<StallSpan> out;
  for (StallSpan span : spans) {
    span.from = std::max(span.from, from);
    span.to = std::min(span.to, to);
    if (span.from >= span.to)
      continue;
    if (!out.empty() && span.from <= out.back().to)
      out.back().to = std::max(out.back().to, span.to);
    else
      out.push_back(span);
  }
  return out;
}

/// Where two sorted lists of disjoint spans overlap.
std::vector<StallSpan> overlap(const std::vector<StallSpan>& a, const std::vector<StallSpan>& b) {
  std::vector<StallSpan> out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const int64_t from = std::max(a[i].from, b[j].from);
    const int64_t to = std::min(a[i].to, b[j].to);
    if (from < to)
      out.push_back({from, to});
    (a[i].to < b[j].to ? i : j) += 1;
  }
  return out;
}

}  // namespace

std::vector<StallSpan> commonStalls(const std::vector<std::vector<StallSpan>>& perProcessor, int64_t from, int64_t to) {
  if (perProcessor.empty() || from >= to)
    return {};
  std::vector<StallSpan> common = merged(perProcessor.front(), from, to);
  for (std::size_t p = 1; p < perProcessor.size() && !common.empty(); ++p)
    common = overlap(common, merged(perProcessor[p], from, to));
  return common;
}

struct StallWitness::Watcher {
  int processor = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};  // 1 running at the highest priority, -1 refused
  std::vector<StallSpan> spans;
  std::thread thread;

  void run() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0 ||
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) {
      started.store(-1);
      return;
    }
    started.store(1);
    int64_t due = monotonicNs();
    while (!stop.load(std::memory_order_relaxed)) {
      due += kBeatNs;
      const timespec at{static_cast<time_t>(due / kNsPerS), static_cast<long>(due % kNsPerS)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      const int64_t woke = monotonicNs();
      if (woke - due >= kLeastStallNs && spans.size() < spans.capacity())
        spans.push_back({due, woke});
      // After a stall the beat starts again from now instead of catching up with the missed ones.
      due = std::max(due, woke - kBeatNs / 2);
    }
  }
};

StallWitness::StallWitness() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor)
    if (CPU_ISSET(processor, &allowed)) {
      auto watcher = std::make_unique<Watcher>();
      watcher->processor = processor;
      watcher->spans.reserve(kKeptSpans);
      _watchers.push_back(std::move(watcher));
    }
  for (const auto& watcher : _watchers)
    watcher->thread = std::thread([w = watcher.get()] { w->run(); });
  bool all = true;
  for (const auto& watcher : _watchers) {
    while (watcher->started.load() == 0)
      std::this_thread::yield();
    all = all && watcher->started.load() == 1;
  }
  // One processor's lateness may be a long kernel section of the very thread under watch; only
  // several processors stalled at once are the machine's.
  _watching = all && _watchers.size() >= 2;
}

StallWitness::~StallWitness() {
  stop();
}

void StallWitness::stop() {
  for (const auto& watcher : _watchers)
    watcher->stop.store(true);
  for (const auto& watcher : _watchers)
    if (watcher->thread.joinable())
      watcher->thread.join();
}

std::vector<StallSpan> StallWitness::stalls(int64_t from, int64_t to) const {
  if (!_watching)
    return {};
  std::vector<std::vector<StallSpan>> perProcessor;
  for (const auto& watcher : _watchers)
    perProcessor.push_back(watcher->spans);
  return commonStalls(perProcessor, from, to);
}

namespace {
int64_t lengthOf(const std::vector<StallSpan>& spans) {
  int64_t total = 0;
  for (const StallSpan& span : spans)
    total += span.to - span.from;
  return total;
}
}  // namespace

int64_t StallWitness::stalledNs(int64_t from, int64_t to) const {
  return lengthOf(stalls(from, to));
}

std::vector<int> StallWitness::processors() const {
  std::vector<int> watched;
  if (_watching)
    for (const auto& watcher : _watchers)
      watched.push_back(watcher->processor);
  return watched;
}

int64_t StallWitness::stalledNsOn(int processor, int64_t from, int64_t to) const {
  if (!_watching)
    return 0;
  for (const auto& watcher : _watchers)
    if (watcher->processor == processor)
      return lengthOf(commonStalls({watcher->spans}, from, to));
  return 0;
}

}  // namespace TestSupport
