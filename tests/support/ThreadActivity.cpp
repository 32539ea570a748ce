#include "support/ThreadActivity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_THREAD_ACTIVITY 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELK_THREAD_ACTIVITY 0
#endif
#endif
#ifndef VELK_THREAD_ACTIVITY
#define VELK_THREAD_ACTIVITY 1
#endif

#if VELK_THREAD_ACTIVITY
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <new>
#endif

namespace Velk::ThreadActivity {
namespace {

// The counters, in the order of Counts.
enum class Field : int {
  Mallocs,
  Callocs,
  Reallocs,
  Frees,
  News,
  Deletes,
  MutexLocks,
  Sleeps,
  Waits,
  FutexCalls,
  ContextSwitches,
  Count,
};

int64_t* fieldsOf(Counts& counts) {
  return &counts.mallocs;
}
const int64_t* fieldsOf(const Counts& counts) {
  return &counts.mallocs;
}
constexpr int FieldCount = static_cast<int>(Field::Count);
static_assert(FieldCount == Counts::kFields && sizeof(Counts) == FieldCount * sizeof(int64_t),
              "Counts is the fields in Field order");

// The calling thread's own tallies, written and read only by that thread. Plain data in the
// initial-exec model: reading them from inside malloc needs no allocation and no TLS call.
#define VELK_TLS thread_local __attribute__((tls_model("initial-exec")))
VELK_TLS bool tCounting = false;
VELK_TLS int64_t tTally[FieldCount];
// Voluntary switches that happened while a Pause held counting off; Scope subtracts them.
VELK_TLS int64_t tPausedSwitches = 0;

inline void count(Field field) {
  if (tCounting)
    ++tTally[static_cast<int>(field)];
}

// The voluntary context switches of the calling thread, from /proc: open, read and close on a
// stack buffer, no allocation. 0 when the file cannot be read.
int64_t voluntarySwitches() {
  char path[64] = "/proc/self/task/";
  char digits[24];
  int length = 0;
  for (long tid = static_cast<long>(::gettid()); tid > 0 || length == 0; tid /= 10)
    digits[length++] = static_cast<char>('0' + tid % 10);
  size_t at = std::strlen(path);
  while (length > 0)
    path[at++] = digits[--length];
  std::memcpy(path + at, "/status", 8);

  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char text[8192];
  size_t filled = 0;
  for (;;) {
    const ssize_t got = ::read(fd, text + filled, sizeof text - 1 - filled);
    if (got <= 0)
      break;
    filled += static_cast<size_t>(got);
  }
  ::close(fd);
  text[filled] = '\0';
  // "nonvoluntary_ctxt_switches:" also ends in the key, so look for it at a line start.
  const char* key = std::strstr(text, "\nvoluntary_ctxt_switches:");
  if (!key)
    return 0;
  return std::strtoll(key + std::strlen("\nvoluntary_ctxt_switches:"), nullptr, 10);
}

// A snapshot of the calling thread's tallies; context switches net of paused stretches.
Counts snapshot() {
  Counts counts;
  std::memcpy(fieldsOf(counts), tTally, sizeof tTally);
  counts.contextSwitches = voluntarySwitches() - tPausedSwitches;
  return counts;
}

}  // namespace

// ---- Counts ------------------------------------------------------------------------------------

bool Counts::isZero() const {
  for (int i = 0; i < FieldCount; ++i)
    if (fieldsOf(*this)[i] != 0)
      return false;
  return true;
}

Counts& Counts::operator+=(const Counts& other) {
  for (int i = 0; i < FieldCount; ++i)
    fieldsOf(*this)[i] += fieldsOf(other)[i];
  return *this;
}

Counts& Counts::operator-=(const Counts& other) {
  for (int i = 0; i < FieldCount; ++i)
    fieldsOf(*this)[i] -= fieldsOf(other)[i];
  return *this;
}

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{allocations " << c.allocations() << " (malloc " << c.mallocs << ", calloc " << c.callocs
             << ", realloc " << c.reallocs << ", new " << c.news << "), releases " << c.releases() << " (free "
             << c.frees << ", delete " << c.deletes << "), mutex locks " << c.mutexLocks << ", sleeps " << c.sleeps
             << ", waits " << c.waits << ", futex calls " << c.futexCalls << ", voluntary context switches "
             << c.contextSwitches << "}";
}

void PrintTo(const Counts& counts, std::ostream* out) {
  *out << counts;
}

bool isAvailable() {
  return VELK_THREAD_ACTIVITY != 0;
}

// ---- Total -------------------------------------------------------------------------------------

Counts Total::counts() const {
  Counts counts;
  for (int i = 0; i < FieldCount; ++i)
    fieldsOf(counts)[i] = _fields[i].load(std::memory_order_relaxed);
  return counts;
}

void Total::add(const Counts& counts) {
  for (int i = 0; i < FieldCount; ++i)
    _fields[i].fetch_add(fieldsOf(counts)[i], std::memory_order_relaxed);
}

void Total::reset() {
  for (std::atomic<int64_t>& field : _fields)
    field.store(0, std::memory_order_relaxed);
}

// ---- Scope and Pause ---------------------------------------------------------------------------

Scope::Scope() : _wasCounting(tCounting) {
  tCounting = false;  // the probe itself is not counted
  _start = snapshot();
  tCounting = true;
}

Scope::Scope(Total& total) : Scope() {
  _total = &total;
}

Scope::~Scope() {
  const Counts counted = counts();
  if (_total)
    _total->add(counted);
  tCounting = _wasCounting;
}

Counts Scope::counts() const {
  const bool counting = tCounting;
  tCounting = false;
  const Counts counted = snapshot() - _start;
  tCounting = counting;
  return counted;
}

Pause::Pause() : _wasCounting(tCounting) {
  tCounting = false;
  if (_wasCounting)
    _switchesAtStart = voluntarySwitches();
}

Pause::~Pause() {
  if (_wasCounting)
    tPausedSwitches += voluntarySwitches() - _switchesAtStart;
  tCounting = _wasCounting;
}

}  // namespace Velk::ThreadActivity

#if VELK_THREAD_ACTIVITY
// ---- interposers ---------------------------------------------------------------------------------
// Heap calls go straight to the C library's allocator entry points, which never come back here.
// Thread calls go to the next definition in the lookup order, found once with dlsym(RTLD_NEXT).

using Velk::ThreadActivity::count;
using Velk::ThreadActivity::Field;

// Declared as never throwing, as they never do: the interposers that must not throw (operator
// delete and the nothrow forms of new) then hold nothing that ends the process when a cancelled
// thread unwinds through them.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* memory, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;
void __libc_free(void* memory) noexcept;
}

namespace {

// Resolution happens with counting off (dlsym may allocate its error buffer) and only once per
// function; an interposer reached again from inside dlsym would have nothing to call, which glibc
// never does, so that stops the process with a message instead of recursing.
VELK_TLS bool tResolving = false;

[[noreturn]] void resolutionFailed(const char* name, const char* why) {
  const char* parts[] = {"ThreadActivity: cannot resolve ", name, ": ", why, "\n"};
  for (const char* part : parts)
    if (::write(2, part, std::strlen(part)) < 0)
      break;
  std::abort();
}

template <class Function>
Function resolve(std::atomic<Function>& slot, const char* name) {
  Function function = slot.load(std::memory_order_acquire);
  if (function)
    return function;
  if (tResolving)
    resolutionFailed(name, "dlsym re-entered an interposer");
  tResolving = true;
  const bool counting = Velk::ThreadActivity::tCounting;
  Velk::ThreadActivity::tCounting = false;
  function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
  Velk::ThreadActivity::tCounting = counting;
  tResolving = false;
  if (!function)
    resolutionFailed(name, "not found");
  slot.store(function, std::memory_order_release);
  return function;
}

#define VELK_REAL(name) resolve(real_##name, #name)
#define VELK_REAL_SLOT(name, type) \
  std::atomic<type> real_##name {  \
    nullptr                        \
  }
VELK_REAL_SLOT(pthread_mutex_lock, int (*)(pthread_mutex_t*));
VELK_REAL_SLOT(pthread_mutex_trylock, int (*)(pthread_mutex_t*));
VELK_REAL_SLOT(pthread_mutex_timedlock, int (*)(pthread_mutex_t*, const timespec*));
VELK_REAL_SLOT(pthread_mutex_clocklock, int (*)(pthread_mutex_t*, clockid_t, const timespec*));
VELK_REAL_SLOT(pthread_cond_wait, int (*)(pthread_cond_t*, pthread_mutex_t*));
VELK_REAL_SLOT(pthread_cond_timedwait, int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*));
VELK_REAL_SLOT(pthread_cond_clockwait, int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*));
VELK_REAL_SLOT(sem_wait, int (*)(sem_t*));
VELK_REAL_SLOT(sem_timedwait, int (*)(sem_t*, const timespec*));
VELK_REAL_SLOT(sem_clockwait, int (*)(sem_t*, clockid_t, const timespec*));
VELK_REAL_SLOT(nanosleep, int (*)(const timespec*, timespec*));
VELK_REAL_SLOT(clock_nanosleep, int (*)(clockid_t, int, const timespec*, timespec*));
VELK_REAL_SLOT(usleep, int (*)(useconds_t));
VELK_REAL_SLOT(sleep, unsigned int (*)(unsigned int));
VELK_REAL_SLOT(syscall, long (*)(long, ...));

// Resolve everything while the process is still starting, so that a counted thread normally never
// calls dlsym; the lazy path above covers calls made by earlier constructors.
__attribute__((constructor)) void resolveAll() {
  VELK_REAL(pthread_mutex_lock);
  VELK_REAL(pthread_mutex_trylock);
  VELK_REAL(pthread_mutex_timedlock);
  VELK_REAL(pthread_mutex_clocklock);
  VELK_REAL(pthread_cond_wait);
  VELK_REAL(pthread_cond_timedwait);
  VELK_REAL(pthread_cond_clockwait);
  VELK_REAL(sem_wait);
  VELK_REAL(sem_timedwait);
  VELK_REAL(sem_clockwait);
  VELK_REAL(nanosleep);
  VELK_REAL(clock_nanosleep);
  VELK_REAL(usleep);
  VELK_REAL(sleep);
  VELK_REAL(syscall);
}

void* newOrThrow(size_t size) {
  for (;;) {
    if (void* memory = __libc_malloc(size ? size : 1))
      return memory;
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

void* alignedNewOrThrow(size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* memory = __libc_memalign(static_cast<size_t>(alignment), size ? size : 1))
      return memory;
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

void deleteCounted(void* memory) noexcept {
  if (!memory)
    return;
  count(Field::Deletes);
  __libc_free(memory);
}

}  // namespace

// Heap: the C library's entry points are the C interposers of ThreadActivityInterposers.c, which
// hand the calls to these.
extern "C" void* velkThreadActivityMalloc(size_t size) {
  count(Field::Mallocs);
  return __libc_malloc(size);
}
extern "C" void* velkThreadActivityCalloc(size_t count, size_t size) {
  Velk::ThreadActivity::count(Field::Callocs);
  return __libc_calloc(count, size);
}
extern "C" void* velkThreadActivityRealloc(void* memory, size_t size) {
  count(Field::Reallocs);
  return __libc_realloc(memory, size);
}
extern "C" void velkThreadActivityFree(void* memory) {
  if (memory)
    count(Field::Frees);
  __libc_free(memory);
}
extern "C" void* velkThreadActivityMemalign(size_t alignment, size_t size) {
  count(Field::Mallocs);
  return __libc_memalign(alignment, size);
}
extern "C" int velkThreadActivityPosixMemalign(void** out, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
    return EINVAL;
  count(Field::Mallocs);
  void* memory = __libc_memalign(alignment, size);
  if (!memory)
    return ENOMEM;
  *out = memory;
  return 0;
}

void* operator new(size_t size) {
  count(Field::News);
  return newOrThrow(size);
}
void* operator new[](size_t size) {
  count(Field::News);
  return newOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  count(Field::News);
  return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  count(Field::News);
  return __libc_malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment) {
  count(Field::News);
  return alignedNewOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  count(Field::News);
  return alignedNewOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  count(Field::News);
  return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  count(Field::News);
  return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
}
void operator delete(void* memory) noexcept {
  deleteCounted(memory);
}
void operator delete[](void* memory) noexcept {
  deleteCounted(memory);
}
void operator delete(void* memory, size_t) noexcept {
  deleteCounted(memory);
}
void operator delete[](void* memory, size_t) noexcept {
  deleteCounted(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  deleteCounted(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  deleteCounted(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  deleteCounted(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  deleteCounted(memory);
}
void operator delete(void* memory, size_t, std::align_val_t) noexcept {
  deleteCounted(memory);
}
void operator delete[](void* memory, size_t, std::align_val_t) noexcept {
  deleteCounted(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  deleteCounted(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  deleteCounted(memory);
}

// Locks, also through the C interposers.
extern "C" int velkThreadActivityMutexLock(pthread_mutex_t* mutex) {
  count(Field::MutexLocks);
  return VELK_REAL(pthread_mutex_lock)(mutex);
}
extern "C" int velkThreadActivityMutexTrylock(pthread_mutex_t* mutex) {
  count(Field::MutexLocks);
  return VELK_REAL(pthread_mutex_trylock)(mutex);
}
extern "C" int velkThreadActivityMutexTimedlock(pthread_mutex_t* mutex, const struct timespec* until) {
  count(Field::MutexLocks);
  return VELK_REAL(pthread_mutex_timedlock)(mutex, until);
}
extern "C" int velkThreadActivityMutexClocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until) {
  count(Field::MutexLocks);
  return VELK_REAL(pthread_mutex_clocklock)(mutex, clock, until);
}

// Waits.
extern "C" int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
  count(Field::Waits);
  return VELK_REAL(pthread_cond_wait)(condition, mutex);
}
extern "C" int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until) {
  count(Field::Waits);
  return VELK_REAL(pthread_cond_timedwait)(condition, mutex, until);
}
extern "C" int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                                      const struct timespec* until) {
  count(Field::Waits);
  return VELK_REAL(pthread_cond_clockwait)(condition, mutex, clock, until);
}
extern "C" int sem_wait(sem_t* semaphore) {
  count(Field::Waits);
  return VELK_REAL(sem_wait)(semaphore);
}
extern "C" int sem_timedwait(sem_t* semaphore, const struct timespec* until) {
  count(Field::Waits);
  return VELK_REAL(sem_timedwait)(semaphore, until);
}
extern "C" int sem_clockwait(sem_t* semaphore, clockid_t clock, const struct timespec* until) {
  count(Field::Waits);
  return VELK_REAL(sem_clockwait)(semaphore, clock, until);
}

// Sleeps.
extern "C" int nanosleep(const struct timespec* duration, struct timespec* remaining) {
  count(Field::Sleeps);
  return VELK_REAL(nanosleep)(duration, remaining);
}
extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration,
                               struct timespec* remaining) {
  count(Field::Sleeps);
  return VELK_REAL(clock_nanosleep)(clock, flags, duration, remaining);
}
extern "C" int usleep(useconds_t microseconds) {
  count(Field::Sleeps);
  return VELK_REAL(usleep)(microseconds);
}
extern "C" unsigned int sleep(unsigned int seconds) {
  count(Field::Sleeps);
  return VELK_REAL(sleep)(seconds);
}

// System calls made through syscall() (its C interposer hands them here): futex is what a blocking
// lock or wait comes down to.
extern "C" long velkThreadActivitySyscall(long number, const long* words) {
  if (number == SYS_futex)
    count(Field::FutexCalls);
  return VELK_REAL(syscall)(number, words[0], words[1], words[2], words[3], words[4], words[5]);
}
#endif
