/*
 * Moves SIGINT and SIGTERM out of signal context into the Qt event loop. The handler and the
 * object share the file-level pipe, so the pipe must exist before the handler is installed and
 * outlast it.
 */
#include "app/shell/TerminationSignals.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace Velk {

namespace {

// The pipe between the signal handler and the notifier; -1 while no instance exists.
int s_pipe[2] = {-1, -1};

void onSignal(int) {
  // The write may change errno under the interrupted code, so its value is saved and put back.
  const char byte = 1;
  const int saved = errno;
  // Nothing to do when the pipe is full: a wake-up is pending already.
  [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
  errno = saved;
}

void setAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  // Non-blocking at both ends: the handler can't hang on a full pipe, and the loop in _readPipe
  // ends once the pipe is empty.
  if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    qWarning("TerminationSignals: no pipe; SIGINT and SIGTERM keep their default action");
    s_pipe[0] = s_pipe[1] = -1;
    return;
  }
  _notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::_readPipe);
  setAction(&onSignal);
}

TerminationSignals::~TerminationSignals() {
  if (s_pipe[0] < 0)
    return;
  // The handler goes first, so that no signal writes to a closed descriptor; the notifier goes
  // before the descriptor it watches.
  setAction(SIG_DFL);
  delete _notifier;
  ::close(s_pipe[0]);
  ::close(s_pipe[1]);
  s_pipe[0] = s_pipe[1] = -1;
}

void TerminationSignals::_readPipe() {
  char bytes[16];
  ssize_t count;
  while ((count = ::read(s_pipe[0], bytes, sizeof bytes)) > 0)
    for (ssize_t signal = 0; signal < count; ++signal)
      emit received();
}

}  // namespace Velk
