#pragma once
// The property look-ups a StateMap refused on its real-time thread (see StateMap::getProperty):
// how many, and the path of one of them, recorded without lock, allocation or system call by the
// audio thread, and reported as a warning by the owner thread.
//
// Threads: record runs on the real-time thread (one at a time); report on the owner thread. The
// count is a relaxed tally. The path slot is a small hand-over: the recorder claims an empty slot
// (0 to 1), fills it and publishes it (2, release); the reporter reads a published slot (acquire)
// and empties it (0, release), so a claim never overlaps a read.

#include <atomic>
#include <cstddef>
#include <cstdint>

class RefusedLookups {
public:
  /// Path bytes kept for the report; a longer path is cut.
  static constexpr size_t kPathRoom = 256;

  /// Real-time thread: counts one refusal; keeps its path unless one waits for the report already.
  void record(const char* path, size_t length);
  /// Refusals since construction.
  int64_t count() const { return _count.load(std::memory_order_relaxed); }
  /// Owner thread: warns once when refusals happened since the last report, naming a path.
  void report();

private:
  std::atomic<int64_t> _count{0};
  int64_t _reported = 0;  // owner thread only
  enum : int { Empty = 0, Writing = 1, Written = 2 };
  std::atomic<int> _pathState{Empty};
  char _path[kPathRoom + 1] = {};
};
