#pragma once
// A lock for a few instructions' worth of work (copying a State handle, swapping a pointer), used
// where the audio thread may be on either side: it never sleeps or enters the kernel, and since no
// holder can block while holding it, a waiter spins for nanoseconds at worst.

#include <atomic>

namespace Velk {

class SpinLock {
public:
  void lock() {
    while (_flag.test_and_set(std::memory_order_acquire)) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  void unlock() {
    _flag.clear(std::memory_order_release);
  }

private:
  std::atomic_flag _flag = ATOMIC_FLAG_INIT;
};

}  // namespace Velk
