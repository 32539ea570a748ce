#include "platform/rewire/ReWirePort.h"

#include "platform/ipc/FileLock.h"
#include "platform/rewire/ReWirePaths.h"
#include "platform/rewire/SharedMappingGuard.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velk {

struct ReWirePort::Mapping {
  int fd = -1;
  void* base = MAP_FAILED;
  std::size_t size = 0;
  ino_t inode = 0;
  int guardSlot = -1;  // the mapping's slot in SharedMappingGuard

  PortHeader* header() const { return static_cast<PortHeader*>(base); }

  // Maps the object's first `bytes` and watches them for a peer that shrinks the object.
  bool map(std::size_t bytes) {
    size = bytes;
    base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED)
      return false;
    guardSlot = SharedMappingGuard::watch(base, size);
    return true;
  }

  // Gives the mapping up (used on the failure paths before a port owns it).
  void release() {
    SharedMappingGuard::unwatch(guardSlot);
    guardSlot = -1;
    if (base != MAP_FAILED)
      munmap(base, size);
    if (fd >= 0)
      ::close(fd);
    base = MAP_FAILED;
    fd = -1;
  }
};

namespace {

constexpr std::uint32_t kRingAlignment = 64;

std::uint32_t alignedRingSize(std::uint32_t capacity) {
  return (capacity + kRingAlignment - 1) / kRingAlignment * kRingAlignment;
}

// The largest object a valid port can be: every ring of every pipe at the largest size.
constexpr std::size_t kLargestPortSize =
    kPortHeaderSize + std::size_t(kRWMaxPipes) * kRingsPerPipe * std::size_t(kRWMaxRingSize);

// The session lock is the kernel's lock on the port object (FileLock), not a lock in the object's
// bytes. Either end's peer can write every byte of the object: a C library mutex there aborts this
// process at the next lock once its kind or owner word is written, and a lock word of our own would
// have to judge from forgeable bytes whether its holder lives. The kernel's lock has no bytes to
// write and is dropped when its holder's process ends, however it ends. What a peer can still do is
// hold it, which the bounded wait below turns into a stale port.
//
// The longest a session call waits for the session lock. An honest holder keeps it for a few word
// updates and one read of /proc, but on a loaded machine the scheduler may keep it off the processor
// in the middle for tens of milliseconds: giving up then would report a live peer gone (the engine
// ends its panel, the panel ends itself). A lock held for a whole second belongs to a peer that is
// stuck, or that holds it on purpose, and is not worth more waiting.
constexpr auto kSessionLockWait = std::chrono::seconds(1);

// Holds a port's session lock, waiting for it at most kSessionLockWait. A holder that died
// mid-update leaves at worst a peer record naming no running process, which reads as a peer that is
// gone. Once a wait has run out, `stuck` is set and later guards given it only try the lock: that
// port is stale for good, and its clean-up need not wait.
class SessionGuard {
public:
  explicit SessionGuard(FileLock& lock, std::atomic<bool>* stuck = nullptr) : _lock(lock) {
    const bool tryOnly = stuck && stuck->load(std::memory_order_relaxed);
    const FileLock::Clock::time_point now = FileLock::Clock::now();
    _locked = _lock.lockUntil(tryOnly ? now : now + kSessionLockWait);
    if (!_locked && !tryOnly && stuck && errno == ETIMEDOUT)
      stuck->store(true, std::memory_order_relaxed);
  }
  ~SessionGuard() {
    if (_locked)
      _lock.unlock();
  }
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;

  bool locked() const { return _locked; }

private:
  FileLock& _lock;
  bool _locked = false;
};

// The port's handshake. A device answers for its port: from the port's creation until its process
// closes the object, it holds a read lock on one byte past the session lock, at the offset its pid
// names (kAnswerBase + pid). Like the session lock it is the kernel's lock on the device's own open
// description of the object, so it ends with the device's process however that ends, and nothing
// written into the object makes it: a device record that names another process, however alive,
// names one that does not answer. A byte lock may lie past the object's end; none of these
// offsets is one of its bytes.
constexpr off_t kAnswerBase = off_t(1) << 32;

// Takes this process's answer lock on the object behind fd; false when the kernel refuses it.
bool holdAnswer(int fd, std::int32_t pid) {
  struct flock region = {};
  region.l_type = F_RDLCK;
  region.l_whence = SEEK_SET;
  region.l_start = kAnswerBase + pid;
  region.l_len = 1;
  int result;
  do
    result = fcntl(fd, F_OFD_SETLK, &region);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

// Whether the process a peer record names answers for the object behind fd (this process's own
// open description of it, so that a device of this very process is seen too).
bool answers(int fd, const PeerRecord& record) {
  if (record.pid <= 0)
    return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kAnswerBase + record.pid;
  probe.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

ProcessIdentity identityOf(const PeerRecord& record) {
  return ProcessIdentity{record.pid, record.startTime};
}

PeerRecord recordOf(const ProcessIdentity& identity) {
  return PeerRecord{identity.pid, 0, identity.startTime};
}

bool isSameProcess(const PeerRecord& record, const ProcessIdentity& identity) {
  return record.pid == identity.pid && record.startTime == identity.startTime;
}

// Whether the device a port's record names still serves it: not closed, alive, and answering the
// handshake. `fd` is the caller's own descriptor of the object; the session lock is held.
bool isDeviceAnswering(const PortHeader* header, int fd) {
  const PeerRecord device = header->device;
  return header->deviceClosed == 0 && identityOf(device).isAlive() && answers(fd, device);
}

// Whether the device end of a mapped, valid port still lives; `fd` is the mapping's own descriptor.
bool isDeviceServing(PortHeader* header, int fd) {
  FileLock lock(fd);
  SessionGuard guard(lock);
  return guard.locked() && isDeviceAnswering(header, fd);
}

// Checks the header fields an attacher relies on; the ring placements are checked as they are bound.
bool isValidHeader(const PortHeader* header, std::size_t size, const char* deviceName) {
  return header->layoutVersion == kPortLayoutVersion && header->totalSize == size &&
         strnlen(header->deviceName, kRWNameSize) < std::size_t(kRWNameSize) &&
         std::strncmp(header->deviceName, deviceName, kRWNameSize) == 0;
}

}  // namespace

ReWirePort::ReWirePort(Side side, const Mapping& mapping, const std::string& objectName)
    : _side(side),
      _fd(mapping.fd),
      _sessionLock(std::make_unique<FileLock>(mapping.fd)),
      _base(mapping.base),
      _size(mapping.size),
      _header(mapping.header()),
      _inode(mapping.inode),
      _guardSlot(mapping.guardSlot),
      _objectName(objectName),
      _self(ProcessIdentity::current()) {}

ReWirePort::~ReWirePort() {
  SharedMappingGuard::unwatch(_guardSlot);
  munmap(_base, _size);
  ::close(_fd);
}

std::int32_t ReWirePort::create(const char* deviceName, std::uint16_t pipeCount, const RWPipeInfo* pipes,
                                std::unique_ptr<ReWirePort>& port) {
  if (!isValidDeviceName(deviceName) || pipeCount == 0 || pipeCount > kRWMaxPipes || pipes == nullptr)
    return kRWInvalidArgument;
  std::size_t size = kPortHeaderSize;
  for (std::uint16_t pipe = 0; pipe < pipeCount; ++pipe) {
    const RWPipeInfo& info = pipes[pipe];
    if (info.structSize != std::int32_t(sizeof(RWPipeInfo)))
      return kRWInvalidArgument;
    for (const std::uint32_t capacity : {info.sizeToPanel, info.sizeFromPanel}) {
      if (capacity == 0 || capacity > std::uint32_t(kRWMaxRingSize))
        return kRWInvalidArgument;
      size += alignedRingSize(capacity);
    }
  }

  const std::string objectName = portObjectName(deviceName);
  Mapping mapping;
  std::int32_t result = _createObject(objectName, size, mapping);
  if (result == kRWPortInUse) {
    // A port of that name exists: take it over only when its device is gone.
    if (!_isLeftOver(objectName))
      return kRWPortInUse;
    shm_unlink(objectName.c_str());
    result = _createObject(objectName, size, mapping);
  }
  if (result != kRWOK)
    return result;
  if (!holdAnswer(mapping.fd, ProcessIdentity::current().pid)) {
    mapping.release();
    shm_unlink(objectName.c_str());
    return kRWSystemError;
  }

  _initialise(mapping, deviceName, pipeCount, pipes);
  std::unique_ptr<ReWirePort> device(new ReWirePort(Side::Device, mapping, objectName));
  if (!device->_bindRings()) {
    // Only a process scribbling on the object between its creation and here gets this far.
    device->close();
    return kRWPortCorrupt;
  }
  port = std::move(device);
  return kRWOK;
}

std::int32_t ReWirePort::connect(const char* deviceName, std::unique_ptr<ReWirePort>& port) {
  if (!isValidDeviceName(deviceName))
    return kRWInvalidArgument;
  const std::string objectName = portObjectName(deviceName);
  Mapping mapping;
  const std::int32_t opened = _open(objectName, deviceName, mapping);
  if (opened != kRWOK)
    return opened;
  std::unique_ptr<ReWirePort> panel(new ReWirePort(Side::Panel, mapping, objectName));
  if (!panel->_bindRings())
    return kRWPortCorrupt;

  PortHeader* header = panel->_header;
  SessionGuard guard(*panel->_sessionLock);
  if (!guard.locked())
    return kRWPortCorrupt;
  if (!isDeviceAnswering(header, panel->_fd))
    return kRWPortStale;
  // A panel that died stays recorded until the device has seen it gone, so that the device learns
  // of every lost panel before a new one talks to it.
  if (header->panel.pid != 0)
    return kRWPortInUse;
  header->panel = recordOf(panel->_self);
  panel->_serial = ++header->panelSerial;
  // This process is the only reader of these rings from now on; what an earlier panel left
  // unread is not for it.
  for (std::uint16_t pipe = 0; pipe < panel->_pipeCount; ++pipe)
    panel->_incoming[pipe].discardWaiting();
  port = std::move(panel);
  return kRWOK;
}

bool ReWirePort::isServed(const std::string& deviceName) {
  Mapping mapping;
  if (_open(portObjectName(deviceName), deviceName.c_str(), mapping) != kRWOK)
    return false;
  const bool serving = isDeviceServing(mapping.header(), mapping.fd);
  mapping.release();
  return serving;
}

std::int32_t ReWirePort::checkConnection() {
  return _side == Side::Device ? _checkAsDevice() : _checkAsPanel();
}

bool ReWirePort::_isIntact() const {
  return !SharedMappingGuard::isBroken(_guardSlot) && _header->magic.load(std::memory_order_acquire) == kPortMagic &&
         _header->layoutVersion == kPortLayoutVersion && _header->totalSize == _size &&
         _header->pipeCount == _pipeCount;
}

std::int32_t ReWirePort::_checkAsDevice() {
  // A port whose lock a peer holds for ever, or whose bytes a peer took away or overwrote, cannot
  // serve a panel again: reported stale like a panel that died, so that the device makes a new one.
  if (!_isIntact())
    return kRWPortStale;
  SessionGuard guard(*_sessionLock, &_lockStuck);
  if (!guard.locked() || !isSameProcess(_header->device, _self))
    return kRWPortStale;
  if (_header->panel.pid == 0)
    return kRWNotConnected;
  if (_panelWatch.isAlive(identityOf(_header->panel)))
    return kRWConnected;
  // Reported once: the port is free for the next panel.
  _header->panel = PeerRecord{};
  return kRWPortStale;
}

std::int32_t ReWirePort::_checkAsPanel() {
  // A port that cannot be trusted any more ends the session as a device that died does.
  const bool intact = _isIntact();
  SessionGuard guard(*_sessionLock, &_lockStuck);
  if (!intact || !guard.locked() || !isDeviceAnswering(_header, _fd)) {
    if (_staleReported.exchange(true, std::memory_order_acq_rel))
      return kRWNotConnected;
    return kRWPortStale;
  }
  if (isSameProcess(_header->panel, _self) && _header->panelSerial == _serial)
    return kRWConnected;
  return kRWNotConnected;
}

void ReWirePort::close() {
  {
    SessionGuard guard(*_sessionLock, &_lockStuck);
    if (_side == Side::Panel) {
      if (guard.locked() && isSameProcess(_header->panel, _self) && _header->panelSerial == _serial)
        _header->panel = PeerRecord{};
      return;
    }
    if (guard.locked())
      _header->deviceClosed = 1;
  }
  // Remove the name only while it still names this object.
  const int fd = shm_open(_objectName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return;
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_ino == _inode)
    shm_unlink(_objectName.c_str());
  ::close(fd);
}

std::int32_t ReWirePort::fits(std::uint16_t pipe, std::int32_t size) const {
  if (pipe >= _pipeCount)
    return kRWInvalidArgument;
  return _outgoing[pipe].fits(size);
}

std::int32_t ReWirePort::send(std::uint16_t pipe, std::int32_t size, const void* data) {
  if (pipe >= _pipeCount || (size > 0 && data == nullptr))
    return kRWInvalidArgument;
  if (_sending[pipe].exchange(true, std::memory_order_acquire))
    return kRWBusy;
  const std::int32_t result = _outgoing[pipe].write(data, size);
  _sending[pipe].store(false, std::memory_order_release);
  return result;
}

std::int32_t ReWirePort::read(std::uint16_t pipe, std::uint16_t* size, void* buffer) {
  if (pipe >= _pipeCount || size == nullptr || buffer == nullptr)
    return kRWInvalidArgument;
  if (_reading[pipe].exchange(true, std::memory_order_acquire))
    return kRWBusy;
  const std::int32_t result = _incoming[pipe].read(size, buffer);
  _reading[pipe].store(false, std::memory_order_release);
  return result;
}

std::int32_t ReWirePort::waitingBytes(std::uint16_t pipe, std::uint32_t* bytes) const {
  if (pipe >= _pipeCount || bytes == nullptr)
    return kRWInvalidArgument;
  return _incoming[pipe].waitingBytes(bytes);
}

std::int32_t ReWirePort::_createObject(const std::string& objectName, std::size_t size, Mapping& mapping) {
  mapping.fd = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (mapping.fd < 0)
    return errno == EEXIST ? kRWPortInUse : kRWSystemError;
  struct stat info;
  // fchmod: the umask must not take the owner's bits away.
  if (fchmod(mapping.fd, 0600) != 0 || ftruncate(mapping.fd, off_t(size)) != 0 || fstat(mapping.fd, &info) != 0) {
    mapping.release();
    shm_unlink(objectName.c_str());
    return kRWSystemError;
  }
  mapping.inode = info.st_ino;
  if (!mapping.map(size)) {
    mapping.release();
    shm_unlink(objectName.c_str());
    return kRWSystemError;
  }
  return kRWOK;
}

bool ReWirePort::_isLeftOver(const std::string& objectName) {
  const int fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    return errno == ENOENT;  // gone meanwhile; any other failure: not ours to take
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_uid != getuid()) {
    ::close(fd);
    return false;
  }
  if (std::size_t(info.st_size) < kPortHeaderSize) {
    ::close(fd);
    return true;
  }
  Mapping mapping;
  mapping.fd = fd;
  if (!mapping.map(kPortHeaderSize)) {
    mapping.release();
    return false;
  }
  PortHeader* header = mapping.header();
  const bool serving = header->magic.load(std::memory_order_acquire) == kPortMagic &&
                       header->layoutVersion == kPortLayoutVersion && isDeviceServing(header, mapping.fd) &&
                       !SharedMappingGuard::isBroken(mapping.guardSlot);
  mapping.release();
  return !serving;
}

std::int32_t ReWirePort::_open(const std::string& objectName, const char* deviceName, Mapping& mapping) {
  mapping.fd = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (mapping.fd < 0)
    return errno == ENOENT ? kRWNoSuchPort : errno == EACCES ? kRWNotPrivate : kRWSystemError;
  struct stat info;
  if (fstat(mapping.fd, &info) != 0) {
    mapping.release();
    return kRWSystemError;
  }
  if (info.st_uid != getuid() || (info.st_mode & 0077) != 0) {
    mapping.release();
    return kRWNotPrivate;
  }
  // Smaller than a header: its device is still making it (or died doing so).
  if (std::size_t(info.st_size) < kPortHeaderSize) {
    mapping.release();
    return kRWNoSuchPort;
  }
  if (std::size_t(info.st_size) > kLargestPortSize) {
    mapping.release();
    return kRWPortCorrupt;
  }
  mapping.inode = info.st_ino;
  if (!mapping.map(std::size_t(info.st_size))) {
    mapping.release();
    return kRWSystemError;
  }
  if (mapping.header()->magic.load(std::memory_order_acquire) != kPortMagic) {
    mapping.release();
    return kRWNoSuchPort;
  }
  if (!isValidHeader(mapping.header(), mapping.size, deviceName)) {
    mapping.release();
    return kRWPortCorrupt;
  }
  return kRWOK;
}

void ReWirePort::_initialise(Mapping& mapping, const char* deviceName, std::uint16_t pipeCount,
                             const RWPipeInfo* pipes) {
  auto* header = new (mapping.base) PortHeader{};
  header->layoutVersion = kPortLayoutVersion;
  header->totalSize = std::uint32_t(mapping.size);
  header->pipeCount = pipeCount;
  std::strncpy(header->deviceName, deviceName, kRWNameSize - 1);
  header->device = recordOf(ProcessIdentity::current());

  std::uint32_t offset = kPortHeaderSize;
  for (std::uint16_t pipe = 0; pipe < pipeCount; ++pipe) {
    const std::uint32_t capacities[kRingsPerPipe] = {pipes[pipe].sizeToPanel, pipes[pipe].sizeFromPanel};
    for (std::uint32_t direction = 0; direction < kRingsPerPipe; ++direction) {
      header->placements[pipe * kRingsPerPipe + direction] = RingPlacement{offset, capacities[direction]};
      offset += alignedRingSize(capacities[direction]);
    }
  }
  header->magic.store(kPortMagic, std::memory_order_release);
}

bool ReWirePort::_bindRings() {
  // Every value is read from shared memory once and checked before use, so a peer that changes
  // the header later cannot move a ring outside the mapping.
  const std::uint32_t pipeCount = _header->pipeCount;
  if (pipeCount == 0 || pipeCount > kRWMaxPipes)
    return false;
  const std::uint32_t outgoing = _side == Side::Device ? kToPanel : kFromPanel;
  for (std::uint32_t pipe = 0; pipe < pipeCount; ++pipe) {
    for (std::uint32_t direction = 0; direction < kRingsPerPipe; ++direction) {
      const std::uint32_t index = pipe * kRingsPerPipe + direction;
      const RingPlacement placement = _header->placements[index];
      if (placement.capacity == 0 || placement.capacity > std::uint32_t(kRWMaxRingSize) ||
          placement.offset < kPortHeaderSize || placement.offset % kRingAlignment != 0 ||
          std::size_t(placement.offset) + placement.capacity > _size)
        return false;
      (direction == outgoing ? _outgoing : _incoming)[pipe].bind(
          &_header->rings[index], static_cast<std::uint8_t*>(_base) + placement.offset, placement.capacity);
    }
  }
  _pipeCount = std::uint16_t(pipeCount);
  return true;
}

}  // namespace Velk
