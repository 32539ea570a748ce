/* The interposers of ThreadActivity for the C library's functions that it declares as never
 * throwing. They are C, compiled with unwind tables, because a thread cancelled asynchronously
 * (JACK's client threads end that way) or inside a futex wait unwinds from wherever it is, while a
 * C++ definition would have to match the library's declaration and would stop the process there.
 * Each hands its call to a C++ function of ThreadActivity.cpp that counts it, which may be unwound.
 * syscall() passes on the six argument registers whatever the call's own count (the x86-64 and
 * AArch64 calling conventions make reading unused variadic words harmless). */

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* Sanitizer builds count nothing: no interposer. */
#else
void* velkThreadActivityMalloc(size_t size);
void* velkThreadActivityCalloc(size_t count, size_t size);
void* velkThreadActivityRealloc(void* memory, size_t size);
void velkThreadActivityFree(void* memory);
void* velkThreadActivityMemalign(size_t alignment, size_t size);
int velkThreadActivityPosixMemalign(void** out, size_t alignment, size_t size);
int velkThreadActivityMutexLock(pthread_mutex_t* mutex);
int velkThreadActivityMutexTrylock(pthread_mutex_t* mutex);
int velkThreadActivityMutexTimedlock(pthread_mutex_t* mutex, const struct timespec* until);
int velkThreadActivityMutexClocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until);
long velkThreadActivitySyscall(long number, const long* words);

void* malloc(size_t size) {
  return velkThreadActivityMalloc(size);
}
void* calloc(size_t count, size_t size) {
  return velkThreadActivityCalloc(count, size);
}
void* realloc(void* memory, size_t size) {
  return velkThreadActivityRealloc(memory, size);
}
void free(void* memory) {
  velkThreadActivityFree(memory);
}
void* memalign(size_t alignment, size_t size) {
  return velkThreadActivityMemalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  return velkThreadActivityMemalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
  return velkThreadActivityPosixMemalign(out, alignment, size);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  return velkThreadActivityMutexLock(mutex);
}
int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  return velkThreadActivityMutexTrylock(mutex);
}
int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until) {
  return velkThreadActivityMutexTimedlock(mutex, until);
}
int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until) {
  return velkThreadActivityMutexClocklock(mutex, clock, until);
}

long syscall(long number, ...) {
  va_list arguments;
  long words[6];
  int index;
  va_start(arguments, number);
  for (index = 0; index < 6; ++index)
    words[index] = va_arg(arguments, long);
  va_end(arguments);
  return velkThreadActivitySyscall(number, words);
}
#endif
