#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Velk {

// An exclusive lock between processes that share a file (a shared-memory object, say), held by the
// kernel rather than written into the file: a write lock on the file's first byte, taken through
// this process's own open description of the file (an open-file-description lock).
//
// Why the kernel's lock and not a lock word in the shared bytes: every process that can open the
// object can write any bytes into it. A C library mutex in those bytes trusts them (a written kind
// or owner word makes the next lock abort the process or wait for ever), and a lock word of our own
// must guess from forgeable bytes whether its holder lives. The kernel's lock has no bytes a peer
// can write: the only harm a peer can do is to hold it, which a bounded wait turns into "not now";
// and the kernel drops it when the holder's process ends, however it ends, so a peer that died
// hands it to the next waiter.
//
// An open-description lock, not a classic record lock: a record lock belongs to the whole process,
// so it neither keeps out the process's own other descriptors of the file (a second mapping of the
// same port, say) nor survives the process closing any of them.
//
// The kernel lock belongs to the open description, which all threads of this process share, so a
// mutex of this object orders the threads among themselves. The lock is recursive: the thread that
// holds it may take it again and releases it as often.
//
// Threads: any thread may lock; the thread that locked unlocks. Waiting polls the kernel with short
// sleeps (an honest holder keeps the lock for a few word updates), so lockUntil never waits past its
// deadline and allocates nothing.
class FileLock {
public:
  using Clock = std::chrono::steady_clock;

  // Locks through `fd`, which must stay open as long as this object is used; not owned.
  explicit FileLock(int fd) : _fd(fd) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock for the calling thread, waiting at most until `deadline` (a deadline already
  // past tries once). False when the deadline came first (errno ETIMEDOUT) or the kernel refused
  // the descriptor (errno says why).
  bool lockUntil(Clock::time_point deadline);
  bool lockFor(std::chrono::milliseconds timeout) { return lockUntil(Clock::now() + timeout); }

  // Releases one lockUntil of the calling thread; false when the calling thread does not hold it.
  bool unlock();

private:
  bool _lockFile(Clock::time_point deadline);
  void _unlockFile();

  const int _fd;
  // Orders this process's threads: held by the owning thread from its outermost lock to its last
  // unlock.
  std::timed_mutex _threads;
  // The thread holding the lock, or none: stored by the owner after taking _threads and cleared
  // before releasing it; loaded by any thread (relaxed: a thread only compares it with itself,
  // and only the owner ever stores its own id there).
  std::atomic<std::thread::id> _owner{};
  int _depth = 0;  // the owner's nested locks; touched by the owning thread only
};

}  // namespace Velk
