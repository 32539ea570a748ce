#pragma once
// Work handed from one thread to another through code the thread sanitizer does not see (JACK's
// futexes in shared memory, Qt's own locks inside the uninstrumented system Qt) is still ordered.
// In sanitized builds the sending side releases a token once the work is ready and the receiving
// side acquires the same token before it reads the work, so that what is handed over is not
// reported as raced while everything else stays checked. Elsewhere this is nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Velk::HandOver {

/// A token of its own for each road work takes between threads; only its address counts.
struct Token {
  char unused = 0;
};

#if defined(__SANITIZE_THREAD__)
inline void release(Token& token) {
  __tsan_release(&token);
}
inline void acquire(Token& token) {
  __tsan_acquire(&token);
}
#else
inline void release(Token&) {}
inline void acquire(Token&) {}
#endif

}  // namespace Velk::HandOver
