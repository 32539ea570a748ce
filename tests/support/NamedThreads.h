#pragma once
// What the threads of a process have done so far, by thread name, from /proc/<pid>/task: how often
// they were switched off a core (voluntary and involuntary context switches: about one per wake-up
// of a thread that sleeps between looks) and their time on a core (schedstat, in nanoseconds).
// Both are the threads' own counts, so a busy machine neither hides nor fakes a thread that runs
// when it has nothing to do. Threads of one name are summed; a thread that ended is gone from the
// figures.

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <time.h>

#include "support/ThreadCpuTime.h"

namespace TestSupport {

struct ThreadUse {
  int threads = 0;         // threads of the name
  long long switches = 0;  // context switches, voluntary and involuntary
  double cpuSeconds = 0.0;
};

/// Every thread name of process pid (0: this process) with what its threads did so far.
inline std::map<std::string, ThreadUse> threadUseByName(long long pid = 0) {
  std::map<std::string, ThreadUse> use;
  const QString tasks = pid == 0 ? QStringLiteral("/proc/self/task") : QStringLiteral("/proc/%1/task").arg(pid);
  for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks + "/" + tid + "/comm"), status(tasks + "/" + tid + "/status"),
        schedstat(tasks + "/" + tid + "/schedstat");
    if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
      continue;  // the thread ended meanwhile
    ThreadUse& named = use[comm.readAll().trimmed().toStdString()];
    ++named.threads;
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.contains("ctxt_switches:"))
        named.switches += line.split(':').value(1).trimmed().toLongLong();
    named.cpuSeconds += double(schedstat.readAll().split(' ').value(0).toLongLong()) * 1e-9;
  }
  return use;
}

/// What the threads named name of process pid (0: this process) did so far; threads == 0 when
/// there is none.
inline ThreadUse threadUse(const std::string& name, long long pid = 0) {
  const std::map<std::string, ThreadUse> use = threadUseByName(pid);
  const auto found = use.find(name);
  return found == use.end() ? ThreadUse() : found->second;
}

/// Waits until the threads named name of this process rest: switched at most maxPerSecond times a
/// second over half a second. A thread that rests after a count of empty looks, not after a time,
/// starts resting later on a busy machine, where each look comes late; timeout seconds bound the
/// wait. False when they did not rest by then (or there is no such thread).
inline bool waitForRest(const std::string& name, double maxPerSecond, double timeout) {
  constexpr double kWindow = 0.5;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  ThreadUse last = threadUse(name);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kWindow));
    const ThreadUse now = threadUse(name);
    if (now.threads > 0 && double(now.switches - last.switches) <= maxPerSecond * kWindow)
      return true;
    last = now;
  }
  return false;
}

/// What the threads named name of this process do in the next span seconds; threads is how many
/// there were at the start.
inline ThreadUse threadUseOver(const std::string& name, double span) {
  const ThreadUse before = threadUse(name);
  std::this_thread::sleep_for(std::chrono::duration<double>(span));
  const ThreadUse after = threadUse(name);
  return ThreadUse{before.threads, after.switches - before.switches, after.cpuSeconds - before.cpuSeconds};
}

}  // namespace TestSupport
