#pragma once
// Ending a process of ours that the engine did not start itself: the panel named only by the
// identifier it published in "GuiPid". That text comes from another process, so it is checked
// before any signal goes out: the identifier must be above 1 (0 and -1 would signal a whole process
// group or every process of the user), not this process, a process of the same user, and running
// one of our programs. The process is pinned with a pidfd before it is checked, so a process that
// ends meanwhile cannot hand its identifier to a stranger who is then signalled.
//
// Threads: any thread; it blocks the caller for at most the grace time and a short wait after
// SIGKILL.

#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace ProcessTermination {

/// SIGTERM, and SIGKILL when the process has not ended within graceMs. False, with the reason,
/// when the identifier is refused or the process is already gone.
bool terminateOwnProcess(qint64 pid, const QStringList& programs, int graceMs, QString* reason);

/// The canonical path of a process's executable; empty when it cannot be read.
QString executableOf(pid_t pid);

}  // namespace ProcessTermination
