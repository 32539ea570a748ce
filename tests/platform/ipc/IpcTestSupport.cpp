/*
 * Gives the tests unique object names, a record of Qt warnings and a child process they talk to in
 * lines of text. Captured warnings sit in state shared by the whole process, so two captures must
 * not overlap: a new one empties the list the other is reading. Output from the child is gathered
 * into one buffer, from which whole lines are taken, and waiting for its exit also settles whether
 * it may still be signalled.
 */
#include "IpcTestSupport.h"

#include <QtGlobal>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace IpcTest {

// The first call in process 1234 with "lock" gives velktest-1234-1-lock; the atomic counter keeps
// names apart across threads too.
QString uniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return QStringLiteral("velktest-%1-%2-%3").arg(getpid()).arg(++counter).arg(QLatin1String(what));
}

namespace {

std::mutex captureMutex;
QStringList capturedWarnings;  // guarded by captureMutex
QtMessageHandler previousHandler = nullptr;

// Qt calls this on whichever thread logs, hence the mutex. Other message types are dropped, not
// passed on to the previous handler.
void captureHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtWarningMsg)
    return;
  std::lock_guard<std::mutex> guard(captureMutex);
  capturedWarnings << message;
}

}  // namespace

WarningCapture::WarningCapture() {
  {
    std::lock_guard<std::mutex> guard(captureMutex);
    capturedWarnings.clear();
  }
  previousHandler = qInstallMessageHandler(captureHandler);
}

WarningCapture::~WarningCapture() {
  qInstallMessageHandler(previousHandler);
}

QStringList WarningCapture::warnings() const {
  std::lock_guard<std::mutex> guard(captureMutex);
  return capturedWarnings;
}

HelperProcess::HelperProcess(const std::vector<std::string>& arguments) {
  // A helper that died must not take the test with it when the test writes to its stdin.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps the pipe ends out of the helper except the two copies made by dup2, which
  // clears the flag.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

  std::vector<std::string> all{VELK_IPC_HELPER};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `all`, which must not change from here until the
  // spawn.
  for (auto& argument : all)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  const int rc = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(toChild[0]);
  // With this write end still open here, a dead helper's output would never reach end of file.
  close(fromChild[1]);
  _in = toChild[1];
  _out = fromChild[0];
  if (rc != 0) {
    _pid = -1;
    throw std::runtime_error("posix_spawn of the helper failed");
  }
}

HelperProcess::~HelperProcess() {
  if (_pid > 0 && !_reaped) {
    ::kill(_pid, SIGKILL);
    // Blocks until the child is gone, so the kill has to come first.
    waitpid(_pid, nullptr, 0);
  }
  close(_in);
  close(_out);
}

// False means time-out, error or end of output alike.
bool HelperProcess::_fill(int timeoutMs) {
  pollfd fd{_out, POLLIN, 0};
  if (poll(&fd, 1, timeoutMs) <= 0)
    return false;
  char chunk[256];
  const ssize_t got = read(_out, chunk, sizeof chunk);
  if (got <= 0)
    return false;
  _buffer.append(chunk, std::size_t(got));
  return true;
}

// If "attached\nlocked\n" arrives in one read, this call returns "attached" and the next finds
// "locked" in the buffer without waiting. An unfinished line stays buffered after a time-out.
std::string HelperProcess::readLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto newline = _buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = _buffer.substr(0, newline);
      _buffer.erase(0, newline + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !_fill(int(left.count())))
      return std::string();
  }
}

// Leaves the line in the buffer for the next readLine.
bool HelperProcess::hasLineWithin(int timeoutMs) {
  if (_buffer.find('\n') != std::string::npos)
    return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !_fill(int(left.count())))
      return false;
    if (_buffer.find('\n') != std::string::npos)
      return true;
  }
}

void HelperProcess::writeLine(const std::string& line) {
  const std::string text = line + '\n';
  if (write(_in, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("writing to the helper failed");
}

void HelperProcess::kill(int signal) {
  if (_pid > 0 && !_reaped)
    ::kill(_pid, signal);
}

int HelperProcess::waitForExit(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!_reaped) {
    int status = 0;
    const pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == _pid) {
      // From here the system may reuse the pid, so kill and the destructor leave it alone.
      _reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

}  // namespace IpcTest
