#pragma once

#include "platform/rewire/PipeRing.h"
#include "platform/rewire/PortLayout.h"
#include "platform/rewire/ProcessIdentity.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

namespace Velk {

class FileLock;

// One end of a device's panel port: the port's shared-memory object mapped into this process, as
// the device that created it or as the panel that connected to it. It carries the session (who is
// at either end, and whether the other end still lives) and the message calls on the pipes.
//
// The session calls (check, close) take the port's session lock, the kernel's lock on the object
// (nothing of it lies in the shared bytes), waiting for it at most a second, and read /proc; they run
// on ordinary threads. The peer can write anything into the shared bytes, take the lock for ever or
// shrink the object: a check then reports the port stale, as it does when the peer died, and nothing
// in this process waits longer or faults for it. The message calls
// only touch the rings, so any thread may make them, the audio thread included. Within this process each pipe direction
// admits one sender and one reader at a time: a busy flag (one atomic exchange, no waiting) turns a second thread's
// attempt into kRWBusy instead of a torn ring.
class ReWirePort {
public:
  enum class Side { Device, Panel };

  // Device: creates the port of `deviceName`, taking over an object a dead device left behind.
  static std::int32_t create(const char* deviceName, std::uint16_t pipeCount, const RWPipeInfo* pipes,
                             std::unique_ptr<ReWirePort>& port);
  // Panel: connects to the port of `deviceName` and drops what the device wrote before.
  static std::int32_t connect(const char* deviceName, std::unique_ptr<ReWirePort>& port);
  // Whether a live device serves a port of that name now.
  static bool isServed(const std::string& deviceName);

  ~ReWirePort();
  ReWirePort(const ReWirePort&) = delete;
  ReWirePort& operator=(const ReWirePort&) = delete;

  // The end this process holds.
  Side side() const { return _side; }
  // kRWConnected, kRWNotConnected, or kRWPortStale the first time the peer is found gone. The device
  // end also reports a port stale whose lock stays taken or whose header or size a peer changed.
  std::int32_t checkConnection();
  // Device: marks the port closed for the panel and removes its name. Panel: leaves the session.
  void close();

  // Message calls on the pipe towards the peer (fits, send) and from it (read, waitingBytes).
  std::int32_t fits(std::uint16_t pipe, std::int32_t size) const;
  std::int32_t send(std::uint16_t pipe, std::int32_t size, const void* data);
  std::int32_t read(std::uint16_t pipe, std::uint16_t* size, void* buffer);
  std::int32_t waitingBytes(std::uint16_t pipe, std::uint32_t* bytes) const;

private:
  struct Mapping;

  ReWirePort(Side side, const Mapping& mapping, const std::string& objectName);

  static std::int32_t _open(const std::string& objectName, const char* deviceName, Mapping& mapping);
  static std::int32_t _createObject(const std::string& objectName, std::size_t size, Mapping& mapping);
  static bool _isLeftOver(const std::string& objectName);
  static void _initialise(Mapping& mapping, const char* deviceName, std::uint16_t pipeCount, const RWPipeInfo* pipes);
  bool _bindRings();
  // Whether the header still says what this end made or found, and no peer shrank the object.
  bool _isIntact() const;
  std::int32_t _checkAsDevice();
  std::int32_t _checkAsPanel();

  const Side _side;
  const int _fd;
  const std::unique_ptr<FileLock> _sessionLock;  // through _fd; orders this process's threads too
  void* const _base;
  const std::size_t _size;
  PortHeader* const _header;
  const ino_t _inode;
  const int _guardSlot;  // the mapping's slot in SharedMappingGuard
  const std::string _objectName;
  const ProcessIdentity _self;
  // The device's watch of its panel's process (under the session lock).
  ProcessWatch _panelWatch;
  std::uint16_t _pipeCount = 0;
  std::uint64_t _serial = 0;                // panel: the session serial its connect got
  std::atomic<bool> _staleReported{false};  // panel: the device's end was reported gone
  // A wait for the session lock ran out: set by the session call of any thread that waited, read by
  // every later one (relaxed: it only spares them the wait).
  std::atomic<bool> _lockStuck{false};
  PipeRing _outgoing[kRWMaxPipes];
  PipeRing _incoming[kRWMaxPipes];
  std::atomic<bool> _sending[kRWMaxPipes] = {};  // per pipe: a thread of this process is sending
  std::atomic<bool> _reading[kRWMaxPipes] = {};  // per pipe: a thread of this process is reading
};

}  // namespace Velk
