#pragma once

#include <cstdint>
#include <memory>

namespace Velk {

// The flock on "ReWireMixer.lock" in the runtime folder that marks this user's running mixer
// application: whoever holds it exclusively is the mixer. The kernel drops the lock when its holder
// dies, so a crashed mixer never keeps the next one out.
class MixerLock {
public:
  // Takes the lock for this process; kRWMixerRunning when a mixer holds it.
  static std::int32_t acquire(std::unique_ptr<MixerLock>& lock);
  // Whether a mixer holds the lock now.
  static std::int32_t isHeld(bool& held);

  ~MixerLock();
  MixerLock(const MixerLock&) = delete;
  MixerLock& operator=(const MixerLock&) = delete;

private:
  explicit MixerLock(int fd) : _fd(fd) {}

  const int _fd;  // the open lock file; closing it releases the flock
};

}  // namespace Velk
