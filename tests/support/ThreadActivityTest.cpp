// The probe behind every "the audio thread does nothing forbidden" test: a zero it reports only
// means something if it does see each kind of call, on the watched thread and nowhere else.

#include <gtest/gtest.h>

#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/ThreadActivity.h"

namespace {

using namespace Velk::ThreadActivity;
using namespace std::chrono_literals;

// Keeps the optimiser from dropping a heap call whose result is unused.
void* volatile gSink = nullptr;

// Allocated with the aligned forms of operator new and delete.
struct alignas(128) OverAligned {
  char bytes[256];
};

class ThreadActivityTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!isAvailable())
      GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  }
};

TEST_F(ThreadActivityTest, EachKindOfCallIsCountedInItsField) {
  std::mutex mutex;
  std::condition_variable condition;
  sem_t semaphore;
  sem_init(&semaphore, 0, 1);
  const struct {
    const char* call;
    std::function<void()> make;
    int64_t Counts::*field;
  } cases[] = {
      {"malloc", [] { std::free(gSink = std::malloc(24)); }, &Counts::mallocs},
      {"calloc", [] { std::free(gSink = std::calloc(3, 8)); }, &Counts::callocs},
      {"realloc", [] { std::free(gSink = std::realloc(gSink = std::malloc(8), 40)); }, &Counts::reallocs},
      {"aligned_alloc", [] { std::free(gSink = std::aligned_alloc(64, 64)); }, &Counts::mallocs},
      {"free", [] { std::free(gSink = std::malloc(8)); }, &Counts::frees},
      {"new", [] { delete static_cast<int*>(gSink = new int(1)); }, &Counts::news},
      {"new[]", [] { delete[] static_cast<char*>(gSink = new char[100]); }, &Counts::news},
      {"aligned new", [] { delete static_cast<OverAligned*>(gSink = new OverAligned); }, &Counts::news},
      {"delete", [] { delete static_cast<int*>(gSink = new int(2)); }, &Counts::deletes},
      {"mutex", [&] { std::lock_guard<std::mutex> guard(mutex); }, &Counts::mutexLocks},
      {"try_lock",
       [&] {
         if (mutex.try_lock())
           mutex.unlock();
       },
       &Counts::mutexLocks},
      {"sleep_for", [] { std::this_thread::sleep_for(1us); }, &Counts::sleeps},
      {"usleep", [] { ::usleep(1); }, &Counts::sleeps},
      {"condition wait_for",
       [&] {
         std::unique_lock<std::mutex> guard(mutex);
         condition.wait_for(guard, 1us);
       },
       &Counts::waits},
      {"sem_wait",
       [&] {
         sem_wait(&semaphore);
         sem_post(&semaphore);
       },
       &Counts::waits},
      {"futex", [] { ::syscall(SYS_futex, nullptr, 1 /* FUTEX_WAKE */, 0, nullptr, nullptr, 0); }, &Counts::futexCalls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Scope scope;
    c.make();
    const Counts counts = scope.counts();
    EXPECT_GE(counts.*c.field, 1) << counts;
  }
  sem_destroy(&semaphore);
}

TEST_F(ThreadActivityTest, QuietCodeCountsZeroAndBlockingShowsAsContextSwitches) {
  {
    Scope scope;
    volatile int sum = 0;
    for (int i = 0; i < 1000; ++i)
      sum = sum + i;
    EXPECT_TRUE(scope.counts().isZero()) << scope.counts();
  }
  Scope scope;
  std::this_thread::sleep_for(2ms);  // certainly blocks in the kernel
  EXPECT_GE(scope.counts().contextSwitches, 1) << scope.counts();
}

TEST_F(ThreadActivityTest, OnlyTheWatchedThreadIsCountedAndPausesAreLeftOut) {
  Total total;
  std::atomic<bool> counting{false};
  std::atomic<bool> otherDone{false};
  std::thread watched([&] {
    std::free(gSink = std::malloc(16));  // the thread's heap arena exists before counting starts
    Scope scope(total);
    std::free(gSink = std::malloc(16));
    counting = true;
    while (!otherDone.load())  // spins, so the wait itself is not a blocking call
      ;
    {
      Pause pause;
      std::free(gSink = std::malloc(16));
      std::this_thread::sleep_for(2ms);
    }
    std::free(gSink = std::malloc(16));
  });
  while (!counting.load())
    std::this_thread::yield();
  std::thread([] {
    for (int i = 0; i < 100; ++i)
      std::free(gSink = std::malloc(16));
  }).join();
  otherDone = true;
  watched.join();

  const Counts counts = total.counts();
  EXPECT_EQ(counts.mallocs, 2) << counts;
  EXPECT_EQ(counts.frees, 2) << counts;
  EXPECT_EQ(counts.sleeps, 0) << counts;
  EXPECT_EQ(counts.contextSwitches, 0) << counts;
}

// Client libraries end their threads with an asynchronous cancel (JACK's, in jack_client_close,
// mostly while they wait on a futex), which unwinds the thread from wherever it was: when that is inside an
// interposer, the interposer must let the unwinding pass as the C library's own function would,
// not end the process. The rounds run in a child process, because a failure ends the process.
// (The heap is left out: a thread cancelled inside the allocator leaves its lock held.)
void* lockUntilCancelled(void*) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  const timespec later{0, 0};
  bool bound = false;
  for (;;) {
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
    if (pthread_mutex_trylock(&mutex) == 0)
      pthread_mutex_unlock(&mutex);
    if (pthread_mutex_timedlock(&mutex, &later) == 0)
      pthread_mutex_unlock(&mutex);
    if (!bound) {  // every call bound before the cancel may land anywhere
      bound = true;
      pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
    }
  }
  return nullptr;
}

void* waitOnAFutexUntilCancelled(void*) {
  int word = 0;
  pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
  for (;;)
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
  return nullptr;
}

// Exits with 0 after every round's thread ended cancelled, each cancel at another point.
[[noreturn]] void cancelInManyPlaces(void* (*body)(void*)) {
  for (int round = 0; round < 400; ++round) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, body, nullptr) != 0)
      std::_Exit(2);
    const timespec pause{0, 20000 + (round % 13) * 15000};
    nanosleep(&pause, nullptr);
    pthread_cancel(thread);
    void* result = nullptr;
    if (pthread_join(thread, &result) != 0 || result != PTHREAD_CANCELED)
      std::_Exit(3);
  }
  std::_Exit(0);
}

TEST_F(ThreadActivityTest, AThreadCancelledInsideACountedCallUnwindsAsWithoutTheInterposers) {
  const struct {
    const char* name;
    void* (*body)(void*);
  } cases[] = {
      {"asynchronously, taking locks", &lockUntilCancelled},
      {"inside a futex wait made through syscall", &waitOnAFutexUntilCancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(cancelInManyPlaces(c.body), ::testing::ExitedWithCode(0), "");
  }
}

TEST(ThreadActivityPrinting, EveryCounterIsNamed) {
  Counts counts;
  counts.news = 2;
  counts.mutexLocks = 1;
  std::ostringstream text;
  text << counts;
  EXPECT_EQ(text.str(),
            "{allocations 2 (malloc 0, calloc 0, realloc 0, new 2), releases 0 (free 0, delete 0), mutex locks 1, "
            "sleeps 0, waits 0, futex calls 0, voluntary context switches 0}");
  EXPECT_FALSE(counts.isZero());
  EXPECT_TRUE((counts - counts).isZero());
}

}  // namespace
