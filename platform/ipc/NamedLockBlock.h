#pragma once

#include <atomic>
#include <cstdint>

namespace Velk {

// The contents of a named lock's shared-memory object. The mutex itself is the kernel's lock on the
// object (see FileLock), so nothing of it lies in these bytes.
struct NamedLockBlock {
  // kNamedLockReady once the creator has made the object; zero before (fresh objects are
  // zero-filled). Written once by the creator (release), read by attachers (acquire).
  std::atomic<std::uint32_t> ready;
};

inline constexpr std::uint32_t kNamedLockReady = 0x4B434F4C;  // "LOCK"

static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the ready word is shared between processes");
static_assert(sizeof(std::atomic<std::uint32_t>) == 4, "the ready word is a plain 32-bit word");

}  // namespace Velk
