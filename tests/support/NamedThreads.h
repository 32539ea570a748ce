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

/// What the threads named name of this process do in span seconds that begin after settle seconds
/// (for a thread that should rest by then); threads is how many there were at the start.
inline ThreadUse threadUseOver(const std::string& name, double settle, double span) {
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));
  const ThreadUse before = threadUse(name);
  std::this_thread::sleep_for(std::chrono::duration<double>(span));
  const ThreadUse after = threadUse(name);
  return ThreadUse{before.threads, after.switches - before.switches, after.cpuSeconds - before.cpuSeconds};
}

}  // namespace TestSupport
