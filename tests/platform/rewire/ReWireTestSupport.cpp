/*
 * Gives a ReWire test its own folders and a second process to talk to. The fixture builds a
 * temporary tree and saves the environment variables it changes; afterwards it unlinks leftover
 * shared memory, restores the variables and deletes the tree, in that order. A peer is spawned
 * with pipes on its stdin and stdout: what it prints gathers in a buffer until a whole line is
 * there, and the reaped flag tells the destructor whether a child is left to kill. Message
 * contents and sizes are pure functions of their arguments, so sender and receiver can compute
 * them separately.
 */
#include "ReWireTestSupport.h"

#include "platform/rewire/ReWirePaths.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ReWireTest {

namespace {

const char* const kVariables[] = {"XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "VELK_TEST_DEVICE_NAME"};

int removeEntry(const char* path, const struct stat*, int type, FTW*) {
  // A test may have closed a folder. A link is only removed: chmod would reach what it points to.
  if (type != FTW_SL)
    chmod(path, 0700);
  return remove(path);
}

// The shm name prefix of every port of the current runtime folder.
std::string portPrefix() {
  // Cuts off the first and last characters: a 12-character name yields the 10 from index 1.
  // Directory entries carry no leading slash, so it must go before they are compared.
  const std::string name = Velk::portObjectName("x");
  return name.substr(1, name.size() - 2);
}

}  // namespace

void ReWireEnvironment::SetUp() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
  char root[] = "/tmp/velk-rewire-test-XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  _root = root;
  ASSERT_EQ(mkdir((_root + "/config").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((_root + "/runtime").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(scratchFolder().c_str(), 0700), 0);
  for (const char* variable : kVariables) {
    const char* value = std::getenv(variable);
    // The "\x01" marks a variable that was not set, so that TearDown unsets it instead of leaving
    // it empty.
    _savedEnvironment.emplace_back(variable, value != nullptr ? value : std::string("\x01"));
  }
  setenv("XDG_CONFIG_HOME", (_root + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (_root + "/runtime").c_str(), 1);
  unsetenv("VELK_TEST_DEVICE_NAME");
}

// The port prefix follows the runtime folder, so ports are swept before XDG_RUNTIME_DIR gets its
// old value back.
void ReWireEnvironment::TearDown() {
  // Ports that killed processes left behind.
  const std::string prefix = portPrefix();
  if (DIR* shm = opendir("/dev/shm")) {
    while (const dirent* entry = readdir(shm)) {
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
        shm_unlink(("/" + std::string(entry->d_name)).c_str());
    }
    closedir(shm);
  }
  for (const auto& [variable, value] : _savedEnvironment) {
    if (value == "\x01")
      unsetenv(variable.c_str());
    else
      setenv(variable.c_str(), value.c_str(), 1);
  }
  // FTW_DEPTH reports a folder after its contents, as remove needs it empty; FTW_PHYS keeps the
  // walk from following links out of the tree.
  if (!_root.empty())
    nftw(_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ReWireEnvironment::portFile(const std::string& deviceName) {
  return "/dev/shm" + Velk::portObjectName(deviceName);
}

void OpenReWire::SetUp() {
  ReWireEnvironment::SetUp();
  ASSERT_EQ(RWDOpenImp(), kRWOK);
  ASSERT_EQ(RWPOpen(), kRWOK);
}

// EXPECT, not ASSERT, so that a failed close still reaches the cleanup of the base class.
void OpenReWire::TearDown() {
  // The last closes destroy and disconnect whatever ports the test left.
  EXPECT_EQ(RWPClose(), kRWOK);
  EXPECT_EQ(RWDCloseImp(), kRWOK);
  ReWireEnvironment::TearDown();
}

PeerProcess::PeerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  // A peer that died must not take the test with it when the test writes to its stdin.
  signal(SIGPIPE, SIG_IGN);
  int toChild[2];
  int fromChild[2];
  // Without O_CLOEXEC a peer would inherit write ends of stdin pipes, and closing ours would no
  // longer give end of file. The dup2 copies stay open across the exec.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe2 failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);

  std::vector<std::string> all{VELK_REWIRE_PEER};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // The extra entries go before the inherited ones because getenv finds the first match.
  std::vector<std::string> variables(environment);
  std::vector<char*> envp;
  for (auto& variable : variables)
    envp.push_back(variable.data());
  for (char** variable = environ; *variable != nullptr; ++variable)
    envp.push_back(*variable);
  envp.push_back(nullptr);

  const int result = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While we held the write end of its stdout, a peer's exit would never show as end of file.
  close(toChild[0]);
  close(fromChild[1]);
  _in = toChild[1];
  _out = fromChild[0];
  if (result != 0) {
    _pid = -1;
    throw std::runtime_error("posix_spawn of rewire_peer failed");
  }
}

PeerProcess::~PeerProcess() {
  if (_pid > 0 && !_reaped)
    kill();
  if (_in >= 0)
    close(_in);
  close(_out);
}

// False means timeout, end of file or error alike. A chunk may hold part of a line or several
// lines.
bool PeerProcess::_fill(int timeoutMs) {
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

std::string PeerProcess::readLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto newline = _buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = _buffer.substr(0, newline);
      _buffer.erase(0, newline + 1);
      return line;
    }
    // The deadline is fixed once, so a peer that trickles bytes cannot extend the wait. An
    // unfinished line stays buffered for the next call.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !_fill(int(left.count())))
      return std::string();
  }
}

void PeerProcess::writeLine(const std::string& line) {
  const std::string text = line + "\n";
  if (write(_in, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("writing to rewire_peer failed");
}

int PeerProcess::finish(int timeoutMs) {
  close(_in);
  // Keeps the destructor from closing a descriptor number that may have been reused.
  _in = -1;
  return _wait(timeoutMs);
}

void PeerProcess::kill() {
  ::kill(_pid, SIGKILL);
  waitpid(_pid, nullptr, 0);
  _reaped = true;
}

// WNOWAIT leaves the exit status uncollected and _reaped stays false, so the destructor still
// reaps the child.
void PeerProcess::killLeavingZombie() {
  ::kill(_pid, SIGKILL);
  siginfo_t info{};
  waitid(P_PID, id_t(_pid), &info, WEXITED | WNOWAIT);
}

// Returns -1 both for a timeout and for death by a signal; after a timeout the child is still
// unreaped.
int PeerProcess::_wait(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(_pid, &status, WNOHANG);
    if (done == _pid) {
      _reaped = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return -1;
    usleep(2000);
  }
}

// Sequence 1 with size 10 starts 141, 148, 155. As 131 is odd, equally long messages less than 256
// sequence numbers apart differ in every byte.
std::vector<uint8_t> patternMessage(uint32_t sequence, std::size_t size) {
  std::vector<uint8_t> message(size);
  for (std::size_t i = 0; i < size; ++i)
    message[i] = uint8_t((sequence * 131u + i * 7u + size) & 0xFF);
  return message;
}

bool isPatternMessage(const uint8_t* data, std::size_t size, uint32_t sequence) {
  const std::vector<uint8_t> expected = patternMessage(sequence, size);
  return size == 0 || std::memcmp(data, expected.data(), size) == 0;
}

// The product wraps at 32 bits. Sequence 1 gives 0, sequence 3 gives 275 and sequence 4 gives 4;
// the + 1 lets `largest` itself occur.
std::size_t variedSize(uint32_t sequence, std::size_t largest) {
  // Small, empty and large messages mixed, so ring ends fall everywhere.
  const uint32_t scrambled = sequence * 2654435761u;
  switch (sequence % 4) {
    case 0:
      return scrambled % 64;
    case 1:
      return 0;
    case 2:
      return scrambled % (largest + 1);
    default:
      return scrambled % 1024;
  }
}

}  // namespace ReWireTest
