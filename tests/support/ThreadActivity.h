#pragma once
// Counts, on one chosen thread, what a real-time thread must never do: heap calls (malloc, calloc,
// realloc, the memalign family, free, every form of operator new and delete), mutex locks, sleeps
// and blocking waits (futex system calls, semaphore and condition waits), plus the thread's
// voluntary context switches as the kernel reports them, which catches a blocking call made inside
// a library where no interposer sees it. Other threads are never counted.
//
// Use: put a Scope on the thread to watch, for as long as it should be watched, and read what it
// saw; check isAvailable first, since sanitizer builds own the allocator and count nothing.
//
//   if (!Velk::ThreadActivity::isAvailable())
//     GTEST_SKIP() << "sanitizer build: thread activity is not counted";
//   Velk::ThreadActivity::Total total;             // any thread may read it
//   audio.run([&] {                                 // for example the audio callback
//     Velk::ThreadActivity::Scope counting(total);  // counts this thread until it goes
//     engine->processBlock();
//   });
//   EXPECT_TRUE(total.counts().isZero()) << total.counts();
//
// A Scope without a Total is read on its own thread with Scope::counts(). Pause leaves a stretch of
// the watched thread out (a benchmark's untimed hand-over, say). Scopes and pauses nest.
//
// Linking this library into an executable replaces malloc & co. and operator new/delete for the
// whole process (forwarded to the C library's allocator), and pthread_mutex_lock & co. for every
// call made through the dynamic linker (forwarded with dlsym(RTLD_NEXT)). Calls the C library
// makes internally, and locks taken without pthread (Qt's mutexes use futexes directly), show up
// only as futex calls when they have to wait, or as context switches.

#include <atomic>
#include <cstdint>
#include <iosfwd>

namespace Velk::ThreadActivity {

/// What one thread did while counted.
struct Counts {
  /// Number of counters, all int64_t, in declaration order.
  static constexpr int kFields = 11;

  int64_t mallocs = 0;          // malloc, memalign, posix_memalign, aligned_alloc
  int64_t callocs = 0;          // calloc
  int64_t reallocs = 0;         // realloc
  int64_t frees = 0;            // free of a non-null pointer
  int64_t news = 0;             // operator new and new[], every form
  int64_t deletes = 0;          // operator delete and delete[] of a non-null pointer, every form
  int64_t mutexLocks = 0;       // pthread_mutex_lock, trylock, timedlock, clocklock
  int64_t sleeps = 0;           // nanosleep, clock_nanosleep, usleep, sleep
  int64_t waits = 0;            // sem_wait, sem_timedwait, sem_clockwait, pthread_cond_*wait
  int64_t futexCalls = 0;       // syscall(SYS_futex, ...)
  int64_t contextSwitches = 0;  // voluntary context switches (the thread blocked in the kernel)

  /// Every way of taking heap memory.
  int64_t allocations() const { return mallocs + callocs + reallocs + news; }
  /// Every way of giving it back.
  int64_t releases() const { return frees + deletes; }
  /// Sleeps, blocking waits and futex calls.
  int64_t blockingCalls() const { return sleeps + waits + futexCalls; }
  /// Nothing at all was counted.
  bool isZero() const;

  Counts& operator+=(const Counts& other);
  Counts& operator-=(const Counts& other);
  friend Counts operator-(Counts a, const Counts& b) { return a -= b; }
  friend Counts operator+(Counts a, const Counts& b) { return a += b; }
};

/// One line naming every counter, for test failure messages and logs.
std::ostream& operator<<(std::ostream& out, const Counts& counts);
/// The same, for gtest's value printer.
void PrintTo(const Counts& counts, std::ostream* out);

/// False in sanitizer builds (-DVELK_SANITIZE=address or thread): the sanitizer owns malloc and
/// intercepts the thread functions itself, so no interposer is compiled in and every count but
/// the context switches stays 0. Counting tests skip there.
bool isAvailable();

/// A running sum of what scopes counted, added to atomically when each scope ends; any thread may
/// read it, and what it reads is every ended scope's counts.
class Total {
public:
  Total() = default;
  Total(const Total&) = delete;
  Total& operator=(const Total&) = delete;

  /// The sum so far.
  Counts counts() const;
  /// Adds counts (relaxed atomic additions: no lock, no allocation).
  void add(const Counts& counts);
  /// Back to zero.
  void reset();

private:
  // Written by the watched threads when their scopes end, read by any thread; relaxed, since each
  // field is a tally and readers wait for the watched work to finish by their own means.
  std::atomic<int64_t> _fields[Counts::kFields] = {};
};

/// Counts the calling thread from construction to destruction. Construction and counts() read the
/// thread's context switches from /proc (a few system calls, themselves not counted).
class Scope {
public:
  /// Counts until destroyed; read with counts() on this thread.
  Scope();
  /// Counts until destroyed, then adds what it counted to total.
  explicit Scope(Total& total);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  /// What this thread did since the scope began (call it on the scope's thread).
  Counts counts() const;

private:
  Counts _start;
  Total* _total = nullptr;
  bool _wasCounting = false;
};

/// Leaves the calling thread uncounted while it lives (inside a Scope), context switches included.
class Pause {
public:
  Pause();
  ~Pause();
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;

private:
  int64_t _switchesAtStart = 0;
  bool _wasCounting = false;
};

}  // namespace Velk::ThreadActivity
