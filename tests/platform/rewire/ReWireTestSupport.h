#pragma once

// Helpers of the ReWire tests: a private world per test (its own registry and runtime folder), a
// real second process (the helper program rewire_peer) driven line by line, and message patterns
// that show a lost, reordered or torn message.

#include "platform/rewire/ReWire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace ReWireTest {

// Points XDG_CONFIG_HOME and XDG_RUNTIME_DIR into a fresh temporary folder for the length of a
// test, and removes it, and every shared-memory port made under it, afterwards.
class ReWireEnvironment : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The configuration folder of this test's registry ($XDG_CONFIG_HOME/Corvane).
  std::string configFolder() const { return _root + "/config/Corvane"; }
  // The runtime folder of this test ($XDG_RUNTIME_DIR/velk).
  std::string runtimeFolder() const { return _root + "/runtime/velk"; }
  // A scratch folder for files of the test's own.
  std::string scratchFolder() const { return _root + "/scratch"; }
  // The path under /dev/shm of a device's port.
  static std::string portFile(const std::string& deviceName);

private:
  std::string _root;
  std::vector<std::pair<std::string, std::string>> _savedEnvironment;
};

// A ReWireEnvironment with the device and panel sides of this process open.
class OpenReWire : public ReWireEnvironment {
protected:
  void SetUp() override;
  void TearDown() override;
};

// A child process running rewire_peer with the given arguments and extra environment entries
// ("NAME=value"). Its stdin and stdout are pipes; the destructor kills (SIGKILL) and reaps it when
// it still runs.
class PeerProcess {
public:
  explicit PeerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The next line printed (without the newline), or "" when none came within `timeoutMs`.
  std::string readLine(int timeoutMs = 10000);
  void writeLine(const std::string& line);
  // Closes its stdin (the peer then ends its role cleanly) and waits for its exit code.
  int finish(int timeoutMs = 10000);
  // Kills it with SIGKILL and reaps it.
  void kill();
  // Kills it with SIGKILL and waits until it is a zombie, as a child its parent has not reaped yet.
  void killLeavingZombie();

private:
  bool _fill(int timeoutMs);
  int _wait(int timeoutMs);

  pid_t _pid = -1;
  int _in = -1;
  int _out = -1;
  std::string _buffer;
  bool _reaped = false;
};

// A message whose every byte depends on its sequence number and size, so a lost, reordered or
// torn message is seen.
std::vector<uint8_t> patternMessage(uint32_t sequence, std::size_t size);
// Whether `data` is the pattern message of `sequence`.
bool isPatternMessage(const uint8_t* data, std::size_t size, uint32_t sequence);
// The size of message `sequence` in a stream of varied sizes from 0 to `largest`.
std::size_t variedSize(uint32_t sequence, std::size_t largest);

}  // namespace ReWireTest
