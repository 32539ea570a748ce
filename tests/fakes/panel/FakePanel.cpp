// The second process of the engine device tests. It plays one role, chosen by its first argument,
// answers each command line on stdin with one line on stdout, and ends when its stdin closes:
//
//   panel [keep|states]
//                     connects to the port "Velk" as its panel       prints "connected <code>";
//                     with "keep" it reads from the start and keeps every message it reads; with
//                     "states" it reads from the start and applies every frame of pipes 0 and 1
//                     to a state map of its own, as the panel mirrors the engine's tree
//     ask <path>                   asks the engine for the path's state  -> "asked <1 or 0>"
//     get <path>                   the path's state as a state frame, length word included;
//                                  "pending" until the engine has sent a state after the last ask
//                                                      -> "got <hex>", "got none" or "got pending"
//     send <pipe> <count> <size>   sends count frames (a 32-bit length word and size pattern
//                                  bytes each), waiting while the pipe is full  -> "sent <count>"
//     sendhex <pipe> <hex>         sends the bytes as one message, waiting while the pipe is
//                                  full                              -> "sent <1 or 0>"
//     read on | read off           reads (and counts) every message from the engine, or stops
//     take <pipe>                  hands over the kept messages of the pipe
//                                                                    -> "took <n> <hex> ..."
//     count                        -> "count <messages on pipe 0> <1> <2> <3> <bytes in all>"
//     check                        -> "check <connection check code>"
//   holder            creates the port "Velk" as a device would      prints "created <code>"
//   spoil lock        takes the session lock of the live port "Velk" and holds it until stdin
//                     closes, as a stuck peer would                  prints "spoiled <1 or 0>"
//   spoil header <hex byte>
//                     writes the byte over every byte of the live port's header
//                                                                    prints "spoiled <1 or 0>"
//   spoil session <hex byte>
//                     writes the byte over the header's session records only, leaving what
//                     says "a port" intact                           prints "spoiled <1 or 0>"
//   spoil truncate    shrinks the live port object "Velk" to nothing prints "spoiled <1 or 0>"
//   host <library> [engine]
//                     loads the engine library into this process, which has no Qt application
//                     object, and opens the device                   prints "open <code>" and
//                     "application <1 when one exists now> <organisation> <application>"; the
//                     device makes the engine's own engine object only with "engine"
//     launch                       -> "launch <code of RWDEFLaunchPanelApp>"
//     closeok                      -> "closeok <1 when RWDEFIsCloseOK agrees>"
//     close                        closes the device                 -> "closed"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "engine/api/VelkEngineApi.h"
#include "platform/ipc/FileLock.h"
#include "platform/rewire/PortLayout.h"
#include "platform/rewire/ReWire.h"
#include "platform/rewire/ReWirePaths.h"
#include "tests/engine/device/testlibrary/VelkEngineTesting.h"
#include "tests/fakes/FramePattern.h"
#include "tests/fakes/PanelFrames.h"

namespace {

constexpr int kPipes = 4;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Collects stdin into lines; false once stdin has closed.
class CommandInput {
public:
  bool poll(int timeoutMs, std::vector<std::string>& lines) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, timeoutMs) <= 0)
      return true;
    char chunk[256];
    const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0)
      return false;
    _pending.append(chunk, std::size_t(got));
    for (std::size_t newline; (newline = _pending.find('\n')) != std::string::npos;) {
      lines.push_back(_pending.substr(0, newline));
      _pending.erase(0, newline + 1);
    }
    return true;
  }

private:
  std::string _pending;
};

// The panel side of the port, reading when told to.
class Panel {
public:
  Panel(int32_t handle, bool keep, bool states)
      : _handle(handle), _buffer(kRWMaxMessageSize), _reading(keep || states), _keeping(keep), _tracking(states) {}

  void pump() {
    if (!_reading)
      return;
    for (uint16_t pipe = 0; pipe < kPipes; ++pipe) {
      uint16_t size = 0;
      while (RWPComReadImp(_handle, pipe, &size, _buffer.data()) == kRWOK) {
        ++_messages[pipe];
        _bytes += size;
        if (_keeping)
          _kept[pipe].emplace_back(reinterpret_cast<const char*>(_buffer.data()), size);
        if (_tracking && pipe < kStatePipes)
          _track(pipe, size);
      }
    }
  }

  void command(const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "send") {
      int pipe = 0, count = 0, size = 0;
      words >> pipe >> count >> size;
      say("sent " + std::to_string(_send(pipe, count, size)));
    } else if (verb == "sendhex") {
      int pipe = 0;
      std::string bytes;
      words >> pipe >> bytes;
      say("sent " + std::to_string(_sendBytes(pipe, QByteArray::fromHex(QByteArray::fromStdString(bytes)))));
    } else if (verb == "take") {
      int pipe = 0;
      words >> pipe;
      pump();
      std::string line = "took";
      std::vector<std::string>& kept = _kept[pipe < 0 || pipe >= kPipes ? 0 : pipe];
      line += " " + std::to_string(kept.size());
      for (const std::string& message : kept)
        line += " " + QByteArray::fromStdString(message).toHex().toStdString();
      kept.clear();
      say(line);
    } else if (verb == "read") {
      std::string mode;
      words >> mode;
      _reading = mode == "on";
      say("read " + mode);
    } else if (verb == "count") {
      std::ostringstream text;
      text << "count";
      for (long messages : _messages)
        text << ' ' << messages;
      text << ' ' << _bytes;
      say(text.str());
    } else if (verb == "check") {
      say("check " + std::to_string(RWPComCheckConnection(_handle)));
    } else if (verb == "ask") {
      // The rest of the line: a path may hold spaces ("MIDIDevices/ctl:Deck Out").
      std::string path;
      std::getline(words >> std::ws, path);
      _asked.insert(path);
      say("asked " + std::to_string(_sendBytes(0, PanelFrames::build(StateMessageRequest, path))));
    } else if (verb == "get") {
      std::string path;
      std::getline(words >> std::ws, path);
      pump();
      if (_asked.count(path)) {
        say("got pending");
        return;
      }
      Property* property = _states->findProperty(path);
      const State state = property ? property->state() : State();
      say(state.isNone() ? std::string("got none")
                         : "got " + PanelFrames::build(StateMessageState, path, state).toHex().toStdString());
    }
  }

private:
  static constexpr int kStatePipes = 2;

  // Splits the pipe's byte stream into frames (a length word, then the message) and applies each.
  void _track(uint16_t pipe, uint16_t size) {
    std::string& stream = _partial[pipe];
    stream.append(reinterpret_cast<const char*>(_buffer.data()), size);
    std::size_t at = 0;
    for (;;) {
      int32_t length = 0;
      if (stream.size() - at < 4)
        break;
      std::memcpy(&length, stream.data() + at, 4);
      if (length < 0 || stream.size() - at - 4 < std::size_t(length))
        break;
      const QByteArray message(stream.data() + at + 4, length);
      PanelFrame frame;
      if (!_asked.empty() && PanelFrames::read(QByteArray(stream.data() + at, 4 + length), &frame) &&
          frame.type == StateMessageState)
        _asked.erase(frame.path);
      _states->processMessage(message);
      at += 4 + std::size_t(length);
    }
    stream.erase(0, at);
  }

  int _sendBytes(int pipe, const QByteArray& message) {
    for (;;) {
      const int32_t result = RWPComSendImp(_handle, uint16_t(pipe), int32_t(message.size()), message.constData());
      if (result == kRWOK)
        return 1;
      if (result != kRWPipeFull)
        return 0;
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int _send(int pipe, int count, int size) {
    for (int sent = 0; sent < count;) {
      const uint32_t length = uint32_t(size);
      QByteArray frame(reinterpret_cast<const char*>(&length), 4);
      frame += DeviceTest::framePattern(sent, size);
      const int32_t result = RWPComSendImp(_handle, uint16_t(pipe), int32_t(frame.size()), frame.constData());
      if (result == kRWOK) {
        ++sent;
      } else if (result == kRWPipeFull) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        return sent;
      }
    }
    return count;
  }

  const int32_t _handle;
  std::vector<uint8_t> _buffer;
  bool _reading = false;
  bool _keeping = false;
  bool _tracking = false;
  std::vector<std::string> _kept[kPipes];
  std::string _partial[kStatePipes];
  // Without a pipe writer: the engine's requests to the panel go unanswered.
  ilx::RefPtr<StateMap> _states{new StateMap(new TranslatorFactory, nullptr)};
  // Paths asked for whose answer has not come yet.
  std::set<std::string> _asked;
  long _messages[kPipes] = {};
  long _bytes = 0;
};

int runPanel(bool keep, bool states) {
  RWPOpen();
  int32_t handle = 0;
  int32_t connected = kRWNoSuchPort;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((connected = RWPComConnect(kVelkDeviceName, &handle)) != kRWOK && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  say("connected " + std::to_string(connected));
  if (connected == kRWOK) {
    Panel panel(handle, keep, states);
    CommandInput input;
    std::vector<std::string> lines;
    while (input.poll(1, lines)) {
      for (const std::string& line : lines)
        panel.command(line);
      lines.clear();
      panel.pump();
    }
    RWPComDisconnect(handle);
  }
  RWPClose();
  return 0;
}

int runHolder() {
  RWDOpenImp();
  const RWPipeInfo pipe{int32_t(sizeof(RWPipeInfo)), 1024, 1024};
  const RWPipeInfo pipes[kPipes] = {pipe, pipe, pipe, pipe};
  int32_t handle = 0;
  say("created " + std::to_string(RWDComCreateImp(kVelkDeviceName, kPipes, pipes, &handle)));
  CommandInput input;
  std::vector<std::string> lines;
  while (input.poll(100, lines))
    lines.clear();
  RWDCloseImp();
  return 0;
}

// A peer of the same user that damages the live port behind the device's back.
int runSpoiler(const std::string& what, const std::string& byte) {
  const int fd = shm_open(Velk::portObjectName(kVelkDeviceName).c_str(), O_RDWR | O_CLOEXEC, 0);
  bool spoiled = false;
  // Held (through this process's descriptor) until the spoiler ends.
  std::unique_ptr<Velk::FileLock> sessionLock;
  if (fd >= 0 && what == "truncate") {
    spoiled = ftruncate(fd, 0) == 0;
  } else if (fd >= 0 && what == "lock") {
    sessionLock = std::make_unique<Velk::FileLock>(fd);
    spoiled = sessionLock->lockFor(std::chrono::seconds(5));
  } else if (fd >= 0 && (what == "header" || what == "session")) {
    void* base = mmap(nullptr, Velk::kPortHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base != MAP_FAILED) {
      const std::size_t from = what == "header" ? 0 : offsetof(Velk::PortHeader, device);
      const std::size_t to = what == "header" ? Velk::kPortHeaderSize : offsetof(Velk::PortHeader, placements);
      std::memset(static_cast<char*>(base) + from, int(std::stoul(byte, nullptr, 16)), to - from);
      munmap(base, Velk::kPortHeaderSize);
      spoiled = true;
    }
  }
  say("spoiled " + std::to_string(spoiled));
  CommandInput input;
  std::vector<std::string> lines;
  while (input.poll(100, lines))
    lines.clear();
  if (sessionLock)
    sessionLock->unlock();
  if (fd >= 0)
    close(fd);
  return 0;
}

template <typename Proc>
Proc entry(void* library, const char* name) {
  return reinterpret_cast<Proc>(dlsym(library, name));
}

int runHost(const char* path, bool withEngine) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    say(std::string("load ") + dlerror());
    return 1;
  }
  if (!withEngine)
    entry<VelkSetEngineFactoryForTestingProc>(
        library, "velkSetEngineFactoryForTesting")([](CReWireEngine*) -> CReWireEngineInterface* { return nullptr; });
  const auto open = entry<RWDEFOpenDeviceProc>(library, "RWDEFOpenDevice");
  const auto launch = entry<RWDEFLaunchPanelAppProc>(library, "RWDEFLaunchPanelApp");
  const auto closeOK = entry<RWDEFIsCloseOKProc>(library, "RWDEFIsCloseOK");
  const auto close = entry<RWDEFCloseDeviceProc>(library, "RWDEFCloseDevice");
  const RWOpenInfo info{int32_t(sizeof(RWOpenInfo)), {int32_t(sizeof(RWAudioInfo)), 44100, 8192}};
  say("open " + std::to_string(open(&info)));
  say("application " + std::to_string(QCoreApplication::instance() != nullptr) + " " +
      QCoreApplication::organizationName().toStdString() + " " + QCoreApplication::applicationName().toStdString());
  CommandInput input;
  std::vector<std::string> lines;
  bool closed = false;
  while (input.poll(10, lines)) {
    for (const std::string& line : lines) {
      if (line == "launch") {
        say("launch " + std::to_string(launch()));
      } else if (line == "closeok") {
        say("closeok " + std::to_string(closeOK()));
      } else if (line == "close" && !closed) {
        close();
        closed = true;
        say("closed");
      }
    }
    lines.clear();
  }
  if (!closed)
    close();
  // The library stays loaded: its threads and Qt objects are gone, but unloading buys nothing.
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "panel")
    return runPanel(argc > 2 && std::string(argv[2]) == "keep", argc > 2 && std::string(argv[2]) == "states");
  if (role == "holder")
    return runHolder();
  if (role == "spoil" && argc > 2)
    return runSpoiler(argv[2], argc > 3 ? argv[3] : "0");
  if (role == "host" && argc > 2)
    return runHost(argv[2], argc > 3 && std::string(argv[3]) == "engine");
  std::fprintf(stderr,
               "usage: %s panel [keep|states] | holder | spoil lock | spoil header|session <hex byte> | spoil truncate "
               "| host <library> [engine]\n",
               argv[0]);
  return 2;
}
