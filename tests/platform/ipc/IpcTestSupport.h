#pragma once

// Helpers of the inter-process tests: unique object names, a capture of Qt warnings, and a real
// second process (the helper program test_ipc_helper) driven line by line through pipes.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <sys/types.h>

namespace IpcTest {

// A name no other test run uses: it carries this process's id and a counter.
QString uniqueName(const char* what);

// Collects the text of every Qt warning while alive.
class WarningCapture {
public:
  WarningCapture();
  ~WarningCapture();
  QStringList warnings() const;
};

// A child process running the helper program with the given arguments; its stdin and stdout are
// pipes. The destructor kills (SIGKILL) and reaps it when it still runs.
class HelperProcess {
public:
  explicit HelperProcess(const std::vector<std::string>& arguments);
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  pid_t pid() const { return _pid; }

  // The next line the helper printed (without the newline), or "" when none came in time.
  std::string readLine(int timeoutMs);
  // Whether the helper prints a line within `timeoutMs`.
  bool hasLineWithin(int timeoutMs);
  void writeLine(const std::string& line);
  void kill(int signal);
  // The exit code, or -1 when it did not end normally within `timeoutMs`.
  int waitForExit(int timeoutMs);

private:
  bool _fill(int timeoutMs);

  pid_t _pid = -1;
  int _in = -1;
  int _out = -1;
  std::string _buffer;
  bool _reaped = false;
};

}  // namespace IpcTest
