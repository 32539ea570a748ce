#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

namespace Velk {

// The contents of a named lock's shared-memory object. Only processes of one build on one machine
// share it (the engine and the plug-in host program), so the C library's own mutex layout is the
// same on both sides.
struct NamedLockBlock {
  // kNamedLockReady once the creator has initialised `mutex`; zero before (fresh objects are
  // zero-filled). Written once by the creator (release), read by attachers (acquire).
  std::atomic<std::uint32_t> ready;
  // Robust, process-shared, recursive; owned by the thread that locked it.
  pthread_mutex_t mutex;
};

inline constexpr std::uint32_t kNamedLockReady = 0x4B434F4C;  // "LOCK"

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the ready word is shared between processes");
static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "the ready word is a plain 32-bit word");

}  // namespace Velk
