// The second process of the ReWire tests. It plays one role, chosen by its first argument, prints
// one line per result on stdout, and ends when its stdin closes:
//   mixer            becomes the mixer and idles every 10 ms          prints "open <code>"
//   device <name>    creates the port of <name> and echoes its pipes  prints "created <code>"
//   panel <name>     connects to the port of <name> and echoes        prints "connected <code>"
//   register <path>  registers the device library and exits           prints "registered <code>"
// A device or panel answers the line "check" with "check <code>" (its connection check).

#include "tests/platform/rewire/support/PipeEcho.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace {

void say(const char* what, int32_t code) {
  std::printf("%s %d\n", what, code);
  std::fflush(stdout);
}

// Reads whatever arrived on stdin within `timeoutMs`; false once stdin has closed.
bool serviceInput(int timeoutMs, std::string& pending, int32_t (*check)(int32_t), int32_t handle) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, timeoutMs) <= 0)
    return true;
  char chunk[256];
  const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
  if (got <= 0)
    return false;
  pending.append(chunk, std::size_t(got));
  for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
    if (pending.compare(0, newline, "check") == 0 && check != nullptr)
      say("check", check(handle));
    pending.erase(0, newline + 1);
  }
  return true;
}

int runMixer() {
  const int32_t opened = RWM2Open(44100, 8192);
  say("open", opened);
  if (opened != kRWOK)
    return 0;
  std::string pending;
  do
    RWM2Idle();
  while (serviceInput(10, pending, nullptr, 0));
  RWM2Close();
  return 0;
}

int runEcho(ReWireTest::PipeCalls calls, int32_t handle, int32_t (*check)(int32_t)) {
  ReWireTest::PipeEcho echo(calls, handle, 4);
  std::string pending;
  do
    echo.pump();
  while (serviceInput(1, pending, check, handle));
  return 0;
}

int runDevice(const char* name) {
  RWDOpenImp();
  int32_t handle = 0;
  const int32_t created = RWDComCreateImp(name, 4, ReWireTest::kEnginePipes, &handle);
  say("created", created);
  if (created == kRWOK) {
    runEcho(ReWireTest::kDeviceCalls, handle, RWDComCheckConnectionImp);
    RWDComDestroyImp(handle);
  }
  RWDCloseImp();
  return 0;
}

int runPanel(const char* name) {
  RWPOpen();
  int32_t handle = 0;
  const int32_t connected = RWPComConnect(name, &handle);
  say("connected", connected);
  if (connected == kRWOK) {
    runEcho(ReWireTest::kPanelCalls, handle, RWPComCheckConnection);
    RWPComDisconnect(handle);
  }
  RWPClose();
  return 0;
}

int runRegister(const char* path) {
  RWPOpen();
  say("registered", RWPRegisterDevice(path));
  RWPClose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "mixer")
    return runMixer();
  if (role == "device" && argc > 2)
    return runDevice(argv[2]);
  if (role == "panel" && argc > 2)
    return runPanel(argv[2]);
  if (role == "register" && argc > 2)
    return runRegister(argv[2]);
  std::fprintf(stderr, "usage: %s mixer | device <name> | panel <name> | register <path>\n", argv[0]);
  return 2;
}
