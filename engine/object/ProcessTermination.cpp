/*
 * Ends a process known only by its number in three stages: it validates the number, pins the
 * process and checks who owns it and what it runs, then signals and waits. The signals and waits
 * go through one pidfd held for the whole call, while the checks in between read /proc by number.
 * A refusal returns false and writes its text into reason if the caller gave one.
 */
#include "engine/object/ProcessTermination.h"

#include <poll.h>

#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
// This glibc's header declares the pidfd calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a killed process is given to disappear.
constexpr int kKillWaitMs = 1000;

// Closes the pidfd at the end of the scope.
class PidFd {
public:
  explicit PidFd(pid_t pid) : _fd(pidfd_open(pid, 0)) {}
  ~PidFd() {
    if (_fd >= 0)
      close(_fd);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  int fd() const { return _fd; }

  bool signal(int number) const { return pidfd_send_signal(_fd, number, nullptr, 0) == 0; }
  /// Whether the process ended within timeoutMs (the pidfd turns readable when it does).
  bool waitForEnd(int timeoutMs) const {
    pollfd ended{_fd, POLLIN, 0};
    int result;
    do {
      result = poll(&ended, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    // poll answers 0 on a time-out and a negative value on an error; both count as not ended.
    return result > 0;
  }

private:
  const int _fd;
};

}  // namespace

QString ProcessTermination::executableOf(pid_t pid) {
  return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
}

bool ProcessTermination::terminateOwnProcess(qint64 pid, const QStringList& programs, int graceMs, QString* reason) {
  auto refuse = [reason](const QString& why) {
    if (reason)
      *reason = why;
    return false;
  };
  // Tested as 64 bits before the cast: 4294968296 would otherwise shrink to 1000 and name another
  // process.
  if (pid <= 1 || pid > std::numeric_limits<pid_t>::max())
    return refuse(QStringLiteral("%1 is not the identifier of a single process").arg(pid));
  const pid_t target = static_cast<pid_t>(pid);
  if (target == getpid())
    return refuse(QStringLiteral("%1 is this process").arg(pid));

  const PidFd process(target);
  if (process.fd() < 0)
    return refuse(
        QStringLiteral("process %1 cannot be reached (%2)").arg(pid).arg(QString::fromLocal8Bit(std::strerror(errno))));

  struct stat owner;
  if (stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &owner) != 0 || owner.st_uid != geteuid())
    return refuse(QStringLiteral("process %1 belongs to another user").arg(pid));

  const QString executable = executableOf(target);
  bool ours = false;
  for (const QString& program : programs) {
    const QString canonical = QFileInfo(program).canonicalFilePath();
    // A program that cannot be resolved gives an empty path, and so does an unreadable executable;
    // without the empty test the two would match.
    ours = ours || (!canonical.isEmpty() && canonical == executable);
  }
  if (!ours)
    return refuse(QStringLiteral("process %1 runs %2, not our program")
                      .arg(pid)
                      .arg(executable.isEmpty() ? QStringLiteral("an unknown program") : executable));

  if (!process.signal(SIGTERM))
    return refuse(QStringLiteral("process %1 has already ended").arg(pid));
  if (!process.waitForEnd(graceMs)) {
    // The result is ignored because the process may have ended just after the time-out; true from
    // this function tells that SIGTERM was delivered.
    process.signal(SIGKILL);
    process.waitForEnd(kKillWaitMs);
  }
  return true;
}
