#include "support/JackServer.h"

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStandardPaths>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/WaitUntil.h"

namespace TestSupport {

namespace {

std::atomic<int> s_servers{0};

void quietJack(const char*) {}

// A client of the named server, or null when it does not accept clients. libjack makes a client's
// socket, through which its server calls it back while it opens, under the client's name alone,
// whatever the server: test programs side by side, each probing a server of its own, would take
// each other's socket away with one name, so each program's probe has its own.
jack_client_t* openClient(const std::string& server) {
  static const std::string name = "velk-test-probe-" + std::to_string(getpid());
  jack_status_t status{};
  return jack_client_open(name.c_str(), jack_options_t(JackNoStartServer | JackServerName), &status, server.c_str());
}

bool accepts(const std::string& server) {
  jack_client_t* client = openClient(server);
  if (!client)
    return false;
  jack_client_close(client);
  return true;
}

// jackd keeps one table of at most eight servers for the whole machine, and frees the entry of a
// server that ended without tidying up (killed) only when a server of the same name starts. Test
// servers therefore take their names from a pool of eight, "velk-test-1" to "velk-test-8", so a
// name a killed server left behind is taken back by the next start under it.
constexpr int kServerNames = 8;

/// The right of this process to start a server under one name of the pool: an abstract socket
/// bound to it, which the system frees when the process ends however it ends. Test programs run
/// side by side, and a name's server started by one of them must not be mistaken for another's.
class ServerSlot {
public:
  ServerSlot() = default;
  ~ServerSlot() { release(); }
  ServerSlot(const ServerSlot&) = delete;
  ServerSlot& operator=(const ServerSlot&) = delete;

  bool take(int index) {
    release();
    _socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (_socket < 0)
      return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "velk-test-jackd-" + std::to_string(getuid()) + "-" + std::to_string(index);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // abstract: starts with a zero byte
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (bind(_socket, reinterpret_cast<const sockaddr*>(&address), length) == 0)
      return true;
    release();
    return false;
  }
  void release() {
    if (_socket >= 0)
      close(_socket);
    _socket = -1;
  }

private:
  int _socket = -1;
};

}  // namespace

/// One jackd process: started in the constructor (again when it ends at once), stopped in the
/// destructor, and with this test program even when the program dies first.
class JackProcess {
public:
  JackProcess(int playbackChannels, int captureChannels, int period);
  ~JackProcess();
  JackProcess(const JackProcess&) = delete;
  JackProcess& operator=(const JackProcess&) = delete;

  const std::string& name() const { return _name; }
  /// What the server has printed so far.
  std::string log() const;

private:
  /// How a start under one name ended.
  enum class Start { Runs, NameTaken, TableFull, Failed };
  Start _start(const std::string& program, const std::vector<std::string>& options);
  pid_t _spawn(const std::string& program, const std::vector<char*>& argv);
  void _stop();

  std::string _name;
  pid_t _pid = -1;
  std::string _logPath;
  ServerSlot _slot;
};

JackProcess::JackProcess(int playbackChannels, int captureChannels, int period) {
  // The probes below fail until the server runs; VELK_TEST_JACK_ERRORS=1 shows libjack's messages.
  if (!std::getenv("VELK_TEST_JACK_ERRORS")) {
    jack_set_error_function(&quietJack);
    jack_set_info_function(&quietJack);
  }
  _logPath = (std::filesystem::temp_directory_path() /
              ("velk-test-jackd-" + std::to_string(getpid()) + "-" + std::to_string(++s_servers) + ".log"))
                 .string();
  const std::vector<std::string> options{"-d", "dummy",
                                         "-r", "44100",
                                         "-p", std::to_string(period),
                                         "-P", std::to_string(playbackChannels),
                                         "-C", std::to_string(captureChannels)};
  const std::string program = QStandardPaths::findExecutable("jackd").toStdString();
  if (program.empty()) {
    ADD_FAILURE() << "jackd is not installed (package jackd2)";
    return;
  }
  // Every name of the pool is tried, starting at one of this process's own; while the machine's
  // table of servers is full (test programs running side by side), the start waits for a server
  // to end. A server that ends at once for another reason (a start racing another server's end on
  // a loaded machine) is started again, twice at most. The minute bounds a hang only.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  int failures = 0;
  bool runs = false;
  while (!runs && failures < 3 && std::chrono::steady_clock::now() < giveUp) {
    for (int k = 0; k < kServerNames && !runs && failures < 3; ++k) {
      const int index = 1 + (getpid() + k) % kServerNames;
      if (!_slot.take(index))
        continue;
      _name = "velk-test-" + std::to_string(index);
      Start start = _start(program, options);
      while (start == Start::Failed && ++failures < 3)
        start = _start(program, options);
      runs = start == Start::Runs;
      if (!runs)
        _slot.release();
      if (start == Start::TableFull)
        break;
    }
    if (!runs)
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(runs) << "jackd " << _name << " does not accept clients; it printed:\n" << log();
}

JackProcess::Start JackProcess::_start(const std::string& program, const std::vector<std::string>& options) {
  std::vector<std::string> words{"jackd", "-n", _name};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  _pid = _spawn(program, argv);
  if (_pid < 0)
    return Start::Failed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
      _pid = -1;
      const std::string printed = log();
      if (printed.find("Too many servers already active") != std::string::npos)
        return Start::TableFull;
      if (printed.find("' server already active") != std::string::npos)
        return Start::NameTaken;
      return Start::Failed;
    }
    // The name's slot is this process's, so a server that accepts under it is the one started here.
    if (accepts(_name))
      return Start::Runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  _stop();
  return Start::Failed;
}

pid_t JackProcess::_spawn(const std::string& program, const std::vector<char*>& argv) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    // The server ends with this test program, even when the program dies before its destructor.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
      _exit(1);
    const int output = open(_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (child < 0)
    ADD_FAILURE() << "cannot start jackd";
  return child;
}

std::string JackProcess::log() const {
  std::ifstream in(_logPath);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

JackProcess::~JackProcess() {
  _stop();
  std::remove(_logPath.c_str());
}

void JackProcess::_stop() {
  if (_pid <= 0)
    return;
  kill(_pid, SIGTERM);
  for (int waited = 0; waited < 500; ++waited) {
    if (waitpid(_pid, nullptr, WNOHANG) == _pid) {
      _pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(_pid, SIGKILL);
  waitpid(_pid, nullptr, 0);
  _pid = -1;
}

JackServer::JackServer(int playbackChannels, int captureChannels, int period)
    : JackServer(std::make_shared<JackProcess>(playbackChannels, captureChannels, period)) {}

JackServer::JackServer(std::shared_ptr<JackProcess> process) {
  const char* previous = std::getenv("JACK_DEFAULT_SERVER");
  _hadServer = previous != nullptr;
  _savedServer = _hadServer ? previous : "";
  _use(std::move(process));
}

void JackServer::_use(std::shared_ptr<JackProcess> process) {
  _closeClient();
  _process = std::move(process);
  setenv("JACK_DEFAULT_SERVER", name().c_str(), 1);
  _client = openClient(name());
  if (!_client)
    return;
  // Runs on the server's process thread: it only counts.
  jack_set_process_callback(
      _client,
      [](jack_nframes_t, void* cycles) {
        static_cast<std::atomic<quint64>*>(cycles)->fetch_add(1, std::memory_order_relaxed);
        return 0;
      },
      &_cycles);
  EXPECT_EQ(jack_activate(_client), 0) << "the probe of jackd " << name() << " does not run";
}

void JackServer::_closeClient() {
  if (!_client)
    return;
  // The notifications about the test's last clients settle first (see _client).
  waitForCycles(4, 2000);
  jack_deactivate(_client);
  jack_client_close(_client);
  _client = nullptr;
}

JackServer::~JackServer() {
  _closeClient();
  if (_hadServer)
    setenv("JACK_DEFAULT_SERVER", _savedServer.c_str(), 1);
  else
    unsetenv("JACK_DEFAULT_SERVER");
}

namespace {
const std::string kLateStart = "JackTimedDriver::Process XRun";
const std::string kCycleFailed = "ProcessGraphAsyncMaster: Process error";
}  // namespace

int JackServer::lateCycleStarts(const std::string& log) {
  int count = 0;
  for (std::size_t at = log.find(kLateStart); at != std::string::npos; at = log.find(kLateStart, at + 1))
    ++count;
  return count;
}

int JackServer::overrunCycles(const std::string& log, const std::string& client) {
  // A faulty cycle: an optional late start, the clients found unfinished, the failed cycle.
  const std::string unfinished = "client = " + client + " was not finished, state = Running";
  int count = 0;
  bool late = false, found = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(kLateStart) != std::string::npos) {
      late = true;
      found = false;
    } else if (line.find(unfinished) != std::string::npos) {
      found = true;
    } else if (line.find(kCycleFailed) != std::string::npos) {
      count += found && !late ? 1 : 0;
      late = found = false;
    }
  }
  return count;
}

std::string JackServer::serverLog() const {
  return _process ? _process->log() : std::string();
}

const std::string& JackServer::name() const {
  return _process->name();
}

QStringList JackServer::ports(const std::string& prefix) const {
  QStringList names;
  if (!_client)
    return names;
  if (const char** found = jack_get_ports(_client, nullptr, nullptr, 0)) {
    for (const char** port = found; *port; ++port)
      if (std::string(*port).rfind(prefix, 0) == 0)
        names << QString::fromUtf8(*port);
    jack_free(found);
  }
  return names;
}

bool JackServer::connected(const std::string& prefix) const {
  if (!_client)
    return false;
  bool any = false;
  if (const char** found = jack_get_ports(_client, nullptr, nullptr, 0)) {
    for (const char** port = found; *port && !any; ++port)
      if (std::string(*port).rfind(prefix, 0) == 0)
        any = jack_port_connected(jack_port_by_name(_client, *port)) > 0;
    jack_free(found);
  }
  return any;
}

bool JackServer::waitForCycles(int cycles, int timeoutMs) const {
  const quint64 until = _cycles.load(std::memory_order_relaxed) + static_cast<quint64>(cycles);
  return waitUntil([&] { return _cycles.load(std::memory_order_relaxed) >= until; }, timeoutMs);
}

namespace {

// The shared server's process, made by the first SharedJackServer on the test thread and ended by
// the static destructors when the program exits.
std::shared_ptr<JackProcess> s_shared;

std::shared_ptr<JackProcess> sharedProcess() {
  if (!s_shared)
    s_shared = std::make_shared<JackProcess>(2, 2, 512);
  return s_shared;
}

}  // namespace

SharedJackServer::SharedJackServer() : JackServer(sharedProcess()) {
  if (!_client) {
    ADD_FAILURE() << "the shared JACK server " << name() << " ended during an earlier test; starting another";
    s_shared.reset();
    _use(sharedProcess());
  }
  // The server drops a client whose program ended; a Velk process of an earlier test may still be
  // on its way out.
  QStringList left;
  const bool clean = waitUntil(
      [&] {
        left.clear();
        for (const QString& port : ports(""))
          if (!port.startsWith("system:"))
            left << port;
        return left.isEmpty();
      },
      20000);
  EXPECT_TRUE(clean) << "ports an earlier test left on the shared JACK server: " << left.join(", ").toStdString();
}

}  // namespace TestSupport
