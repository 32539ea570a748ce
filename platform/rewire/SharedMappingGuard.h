#pragma once

#include <cstddef>

namespace Velk {

// Keeps a mapping of a shared-memory object that another process can shrink from ending this
// process. Touching a page past the end of a shrunk object raises SIGBUS. Within a watched mapping
// the handler lays private zero pages over the whole mapping instead, so the access that faulted,
// and every later one, reads zeros, and marks the mapping broken; the mapping's owner checks that
// mark in its next connection check and gives the object up as stale. Faults anywhere else go to
// the handler that was there before (or end the process as they would have).
//
// Threads: watch and unwatch run on ordinary threads; isBroken on any thread (one atomic load).
// The handler reads the watch table without locks: a slot's size is stored before its base
// (release) and its base cleared before the mapping goes away.
class SharedMappingGuard {
public:
  static constexpr int kSlotCount = 128;

  // Watches [base, base + size); the slot to pass to the other calls, or -1 when every slot is
  // taken (then the mapping stays unwatched).
  static int watch(void* base, std::size_t size);
  // Stops watching; call before the mapping is unmapped. -1 is ignored.
  static void unwatch(int slot);
  // Whether a fault replaced the slot's mapping with zero pages.
  static bool isBroken(int slot);
};

}  // namespace Velk
