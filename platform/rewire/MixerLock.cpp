/*
 * Uses a non-blocking flock both to claim the mixer role and to test whether it is taken. The
 * claim keeps its descriptor open in the returned object, while the test closes its own at once. A
 * flock belongs to the opened file, so the test also sees a lock held by its own process.
 */
#include "platform/rewire/MixerLock.h"

#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Velk {

namespace {

const char kLockName[] = "ReWireMixer.lock";

// isHeld holds a shared lock for a moment; a mixer that starts just then tries again for this long.
constexpr int kAcquireAttempts = 20;
// Twenty attempts have nineteen pauses between them, so acquire gives up after about 95 ms.
constexpr auto kAcquirePause = std::chrono::milliseconds(5);

}  // namespace

std::int32_t MixerLock::acquire(std::unique_ptr<MixerLock>& lock) {
  std::string folder;
  const std::int32_t prepared = prepareRuntimeFolder(folder);
  if (prepared != kRWOK)
    return prepared;
  const int fd = open((folder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return kRWSystemError;
  for (int attempt = 0;; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      break;
    if ((errno != EWOULDBLOCK && errno != EINTR) || attempt + 1 == kAcquireAttempts) {
      // Read before close, which may change errno.
      const bool taken = errno == EWOULDBLOCK;
      close(fd);
      return taken ? kRWMixerRunning : kRWSystemError;
    }
    std::this_thread::sleep_for(kAcquirePause);
  }
  // The holder's pid, for a person looking at the folder; nothing reads it back.
  const std::string pid = std::to_string(getpid()) + "\n";
  // The file is emptied only once the lock is held, so a failed claim leaves the holder's pid
  // alone.
  if (ftruncate(fd, 0) != 0 || write(fd, pid.data(), pid.size()) < 0) {
    close(fd);
    return kRWSystemError;
  }
  lock.reset(new MixerLock(fd));
  return kRWOK;
}

std::int32_t MixerLock::isHeld(bool& held) {
  held = false;
  const int fd = open((runtimeFolderPath() + "/" + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return errno == ENOENT ? kRWOK : kRWSystemError;
  int result;
  // A shared lock is refused only while an exclusive one exists, so several tests at once do not
  // mistake each other for a mixer.
  do
    result = flock(fd, LOCK_SH | LOCK_NB);
  while (result != 0 && errno == EINTR);
  const int error = errno;
  close(fd);
  if (result == 0)
    return kRWOK;
  if (error != EWOULDBLOCK)
    return kRWSystemError;
  held = true;
  return kRWOK;
}

MixerLock::~MixerLock() {
  close(_fd);
}

}  // namespace Velk
