#include "platform/ipc/FileLock.h"

#include "platform/threads/TimedLock.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>

namespace Velk {

namespace {

// The first wait between two tries, doubled after each up to the longest. An honest holder keeps
// the lock for microseconds, so the first tries come soon; a holder that keeps it longer costs the
// waiter at most a few tries per millisecond.
constexpr auto kFirstPause = std::chrono::microseconds(20);
constexpr auto kLongestPause = std::chrono::microseconds(1000);

// Sets (F_WRLCK) or clears (F_UNLCK) the lock on the file's first byte without waiting; the
// fcntl result.
int setFileLock(int fd, short type) {
  struct flock region = {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 1;
  int result;
  do
    result = fcntl(fd, F_OFD_SETLK, &region);
  while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

bool FileLock::lockUntil(Clock::time_point deadline) {
  const std::thread::id self = std::this_thread::get_id();
  if (_owner.load(std::memory_order_relaxed) == self) {
    ++_depth;
    return true;
  }
  if (!tryLockUntil(_threads, deadline)) {
    errno = ETIMEDOUT;
    return false;
  }
  if (!_lockFile(deadline)) {
    const int error = errno;
    _threads.unlock();
    errno = error;
    return false;
  }
  _owner.store(self, std::memory_order_relaxed);
  _depth = 1;
  return true;
}

bool FileLock::unlock() {
  if (_owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
    return false;
  if (--_depth > 0)
    return true;
  _owner.store(std::thread::id(), std::memory_order_relaxed);
  _unlockFile();
  _threads.unlock();
  return true;
}

bool FileLock::_lockFile(Clock::time_point deadline) {
  auto pause = std::chrono::duration_cast<Clock::duration>(kFirstPause);
  for (;;) {
    if (setFileLock(_fd, F_WRLCK) == 0)
      return true;
    if (errno != EAGAIN && errno != EACCES)
      return false;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      errno = ETIMEDOUT;
      return false;
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min<Clock::duration>(pause * 2, kLongestPause);
  }
}

void FileLock::_unlockFile() {
  setFileLock(_fd, F_UNLCK);
}

}  // namespace Velk
