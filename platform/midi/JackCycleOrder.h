#pragma once
// JACK runs the process callbacks of one cycle in the graph's order and hands each port buffer from
// the client that wrote it to the clients that read it through futexes in shared memory, which the
// thread sanitizer cannot see. In sanitized builds the process callbacks of this program's clients
// say so: each takes one token at its start and gives it back at its end, so that a buffer written
// by one client and read by the next is not reported as a race. Elsewhere this is nothing.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace Velk::JackCycleOrder {

#if defined(__SANITIZE_THREAD__)
inline char token;  // only its address counts

/// First thing in a process callback.
inline void callbackBegins() {
  __tsan_acquire(&token);
}
/// Last thing in a process callback.
inline void callbackEnds() {
  __tsan_release(&token);
}
#else
inline void callbackBegins() {}
inline void callbackEnds() {}
#endif

}  // namespace Velk::JackCycleOrder
