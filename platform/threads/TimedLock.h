#pragma once
// std::timed_mutex and std::shared_timed_mutex wait on the steady clock through
// pthread_mutex_clocklock and pthread_rwlock_clockwrlock, which the thread sanitizer does not
// intercept: it never sees such a wait take the mutex, reports the (intercepted) unlock as one of an
// unlocked mutex, and sees nothing the mutex orders. Every timed wait goes through here, so that
// sanitized builds are told of each lock it takes. Elsewhere this is only the wait.

#include <chrono>
#include <mutex>
#include <shared_mutex>

#if defined(__SANITIZE_THREAD__)
#include <pthread.h>
#include <sanitizer/tsan_interface.h>
#endif

namespace Velk {

/// Takes `mutex` unless `deadline` passes first; true when it is held.
template <class Clock, class Duration>
bool tryLockUntil(std::timed_mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) {
  if (!mutex.try_lock_until(deadline))
    return false;
#if defined(__SANITIZE_THREAD__)
  __tsan_mutex_pre_lock(mutex.native_handle(), __tsan_mutex_try_lock);
  __tsan_mutex_post_lock(mutex.native_handle(), __tsan_mutex_try_lock, 0);
#endif
  return true;
}

/// Takes `mutex` for writing unless `deadline` passes first; true when it is held.
template <class Clock, class Duration>
bool tryLockUntil(std::shared_timed_mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) {
  if (!mutex.try_lock_until(deadline))
    return false;
#if defined(__SANITIZE_THREAD__)
  // The standard type does not show its pthread lock, which is its only member and so lies at its
  // address: the address the sanitizer's unlock sees.
  static_assert(sizeof(std::shared_timed_mutex) == sizeof(pthread_rwlock_t));
  __tsan_mutex_pre_lock(&mutex, __tsan_mutex_try_lock);
  __tsan_mutex_post_lock(&mutex, __tsan_mutex_try_lock, 0);
#endif
  return true;
}

/// Takes `mutex` (for writing, if shared) unless `wait` passes first; true when it is held.
template <class Mutex, class Rep, class Period>
bool tryLockFor(Mutex& mutex, const std::chrono::duration<Rep, Period>& wait) {
  return tryLockUntil(mutex, std::chrono::steady_clock::now() + wait);
}

}  // namespace Velk
