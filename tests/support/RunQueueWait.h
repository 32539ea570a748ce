#pragma once
// How long a thread of this process (or of a program it started) has waited for a processor while
// it was ready to run, as the kernel's scheduler statistics count it (/proc/<pid>/task/<tid>/
// schedstat, second field). Taken between two moments, it is the share of a delay that belongs to
// a busy machine, not to the thread's own work or its own sleeps; a test bounds the rest. The kernel does not see
// everything the machine takes: a virtual processor held back by its host, or a timer that fires late, shows as the
// thread's own time. So a bound near a timed wait needs the waiting code's own account of how late it was woken; this
// one suits bounds far above such delays.

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace TestSupport {

/// The calling thread's id, as the kernel names it.
inline pid_t currentThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

/// (The second field of a thread's scheduler statistics, or -1.)
inline int64_t _runQueueWaitNs(const char* path) {
  FILE* file = std::fopen(path, "r");
  if (!file)
    return -1;
  unsigned long long running = 0, waiting = 0;
  const bool read = std::fscanf(file, "%llu %llu", &running, &waiting) == 2;
  std::fclose(file);
  return read ? static_cast<int64_t>(waiting) : -1;
}

/// Nanoseconds the thread has waited on a run queue so far, or -1 where the kernel does not tell.
inline int64_t runQueueWaitNs(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
  return _runQueueWaitNs(path);
}

/// The same for every thread alive now of this process, or of another process of the user's (a
/// program Velk started) by its id, by thread; empty where the kernel does not tell or the process
/// is gone.
inline std::map<pid_t, int64_t> processRunQueueWaitsNs(pid_t process = 0) {
  std::map<pid_t, int64_t> waits;
  char folder[48];
  if (process > 0)
    std::snprintf(folder, sizeof folder, "/proc/%d/task", int(process));
  else
    std::snprintf(folder, sizeof folder, "/proc/self/task");
  DIR* tasks = ::opendir(folder);
  if (!tasks)
    return waits;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.')
      continue;
    const pid_t thread = pid_t(std::atoi(entry->d_name));
    char path[96];
    std::snprintf(path, sizeof path, "%s/%d/schedstat", folder, int(thread));
    const int64_t waited = _runQueueWaitNs(path);
    if (waited >= 0)  // else the thread ended meanwhile, or the kernel keeps no statistics
      waits[thread] = waited;
  }
  ::closedir(tasks);
  return waits;
}

/// What the threads of two such readings waited between them, in all; a thread that ended between
/// them is left out, one that began counts from its start.
inline int64_t runQueueWaitedNs(const std::map<pid_t, int64_t>& before, const std::map<pid_t, int64_t>& after) {
  int64_t waited = 0;
  for (const auto& [thread, total] : after) {
    const auto earlier = before.find(thread);
    waited += total - (earlier == before.end() ? 0 : earlier->second);
  }
  return waited;
}

/// A piece of work timed on the calling thread: its wall time, less the time the thread waited for
/// a processor meanwhile (machineMs, the machine's share), is ownMs, which a test may bound.
struct OwnTime {
  double ownMs = 0.0;
  double machineMs = 0.0;
  bool known = false;  // false where the kernel keeps no scheduler statistics
};

/// (The two timings' common end.)
inline OwnTime _ownTime(std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point ended,
                        int64_t waitedBefore, int64_t waitedAfter) {
  OwnTime time;
  time.known = waitedBefore >= 0 && waitedAfter >= 0;
  time.machineMs = time.known ? double(waitedAfter - waitedBefore) / 1e6 : 0.0;
  time.ownMs = std::chrono::duration<double, std::milli>(ended - began).count() - time.machineMs;
  return time;
}

template <class Work>
OwnTime ownTimeOf(Work&& work) {
  const pid_t self = currentThreadId();
  const int64_t waitedBefore = runQueueWaitNs(self);
  const auto began = std::chrono::steady_clock::now();
  work();
  const auto ended = std::chrono::steady_clock::now();
  const int64_t waitedAfter = runQueueWaitNs(self);
  return _ownTime(began, ended, waitedBefore, waitedAfter);
}

/// The same for work that waits for other threads of the process: every thread's wait for a
/// processor is taken as the machine's share. That is more than the machine's share only by the
/// waits of threads that did not take part, which a test keeps quiet meanwhile; a thread that ends
/// meanwhile leaves its waits in Velk's time.
template <class Work>
OwnTime ownTimeOfProcess(Work&& work) {
  const std::map<pid_t, int64_t> before = processRunQueueWaitsNs();
  const auto began = std::chrono::steady_clock::now();
  work();
  const auto ended = std::chrono::steady_clock::now();
  const std::map<pid_t, int64_t> after = processRunQueueWaitsNs();
  return _ownTime(began, ended, before.empty() ? -1 : 0, after.empty() ? -1 : runQueueWaitedNs(before, after));
}

}  // namespace TestSupport
