#pragma once
// Work handed to another thread through Qt (a task started on a QThreadPool, a functor queued to
// an object's thread) is ordered after its sender's work by Qt's own locks inside the
// uninstrumented Qt, which the thread sanitizer cannot see. In sanitized builds the sender says so
// once the work is built, just before it hands it over, and the receiving code as the first thing it
// does, so that what the work carries is not reported as raced while the rest stays checked.
// Elsewhere this is nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Velk::QtHandOver {

#if defined(__SANITIZE_THREAD__)
inline char token;  // only its address counts

/// The work is built; Qt gets it next.
inline void sending() {
  __tsan_release(&token);
}
/// First thing in the handed work, before it reads what it carries.
inline void received() {
  __tsan_acquire(&token);
}
#else
inline void sending() {}
inline void received() {}
#endif

}  // namespace Velk::QtHandOver
