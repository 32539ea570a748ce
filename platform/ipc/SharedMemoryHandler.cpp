#include "platform/ipc/SharedMemoryHandler.h"

#include "platform/ipc/NamedLock.h"
#include "platform/ipc/SlotRingLayout.h"

#include <QDebug>

#include <climits>
#include <cstring>

namespace Velk {

namespace {

const char kMemoryCreateSignature[] =
    "class Velk::SharedMemoryHandler *__cdecl Velk::SharedMemoryHandler::create(int,int,void *,const class QString &)";
const char kMemoryAttachSignature[] =
    "class Velk::SharedMemoryHandler *__cdecl Velk::SharedMemoryHandler::attach(int,int,void *,const class QString &)";

// The shared words are changed by both processes at once, so every access is atomic. Loads acquire
// and read-modify-writes are acquire-release: a reader's release of a slot happens before a writer
// that sees the slot free reuses it, and the mutex orders everything done under the lock.
std::int32_t loadWord(const std::int32_t* word) {
  return __atomic_load_n(word, __ATOMIC_ACQUIRE);
}

void storeWord(std::int32_t* word, std::int32_t value) {
  __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

void addToWord(std::int32_t* word, std::int32_t delta) {
  __atomic_add_fetch(word, delta, __ATOMIC_ACQ_REL);
}

std::int32_t exchangeWord(std::int32_t* word, std::int32_t value) {
  return __atomic_exchange_n(word, value, __ATOMIC_ACQ_REL);
}

static_assert(__atomic_always_lock_free(sizeof(std::int32_t), nullptr), "ring words need lock-free atomics");

// Unlocks a NamedLock when it goes out of scope.
class Unlocker {
public:
  explicit Unlocker(NamedLock* lock) : _lock(lock) {}
  ~Unlocker() { _lock->unlock(); }
  Unlocker(const Unlocker&) = delete;
  Unlocker& operator=(const Unlocker&) = delete;

private:
  NamedLock* const _lock;
};

}  // namespace

int SharedMemoryHandler::requiredSize(int count, int slotSize) {
  if (count < 0 || slotSize < 1)
    return -1;
  const long long size = (static_cast<long long>(count) + 1) * (static_cast<long long>(slotSize) + 4) + 4;
  return size > INT_MAX ? -1 : static_cast<int>(size);
}

SharedMemoryHandler::SharedMemoryHandler(int count, int slotSize, void* memory)
    : _memory(static_cast<unsigned char*>(memory)), _slotCount(count + 1), _slotSize(slotSize) {}

SharedMemoryHandler::~SharedMemoryHandler() = default;

SharedMemoryHandler* SharedMemoryHandler::create(int count, int slotSize, void* memory, const QString& lockName) {
  return _make(count, slotSize, memory, lockName, true);
}

SharedMemoryHandler* SharedMemoryHandler::attach(int count, int slotSize, void* memory, const QString& lockName) {
  return _make(count, slotSize, memory, lockName, false);
}

SharedMemoryHandler* SharedMemoryHandler::_make(int count, int slotSize, void* memory, const QString& lockName,
                                                bool creating) {
  // Every word of the ring must be 4-byte aligned for the atomic operations on it.
  if (!memory || requiredSize(count, slotSize) < 0 || slotSize % 4 != 0 ||
      reinterpret_cast<std::uintptr_t>(memory) % 4 != 0) {
    qWarning() << (creating ? kMemoryCreateSignature : kMemoryAttachSignature) << "Invalid slot ring:" << count
               << "slots of" << slotSize << "bytes";
    return nullptr;
  }
  NamedLock* lock = creating ? NamedLock::create(lockName) : NamedLock::attach(lockName);
  if (!lock)
    return nullptr;

  auto* handler = new SharedMemoryHandler(count, slotSize, memory);
  lock->setParent(handler);
  handler->_lock = lock;
  if (!creating)
    return handler;
  if (!lock->lock(kLockTimeoutMs)) {
    delete handler;
    return nullptr;
  }
  Unlocker unlocker(lock);
  for (int slot = 0; slot < handler->_slotCount; ++slot)
    storeWord(handler->_refCount(slot), 0);
  storeWord(handler->_current(), 0);
  addToWord(handler->_refCount(0), 1);  // slot 0's reference for being current
  return handler;
}

std::int32_t* SharedMemoryHandler::_current() const {
  return reinterpret_cast<std::int32_t*>(_memory + SlotRingLayout::kCurrentOffset);
}

std::int32_t* SharedMemoryHandler::_refCount(int slot) const {
  return reinterpret_cast<std::int32_t*>(_memory + SlotRingLayout::refCountOffset(slot, _slotSize));
}

unsigned char* SharedMemoryHandler::_data(int slot) const {
  return _memory + SlotRingLayout::dataOffset(slot, _slotSize);
}

void* SharedMemoryHandler::acquireRead(int lockTimeoutMs) {
  // Until this acquire succeeds, a publish has nothing to end.
  _mode = Mode::None;
  _failure = Failure::LockTimedOut;
  if (!_lock->lock(lockTimeoutMs))
    return nullptr;
  Unlocker unlocker(_lock);

  // `current` lies in shared memory that the other process writes too: check it before use.
  _failure = Failure::Damaged;
  const int slot = loadWord(_current());
  if (!_inRange(slot))
    return nullptr;
  _failure = Failure::None;
  addToWord(_refCount(slot), 1);
  _slotIndex = slot;
  _mode = Mode::Reading;
  return _data(slot);
}

void* SharedMemoryHandler::acquireWrite(int lockTimeoutMs) {
  _mode = Mode::None;
  _failure = Failure::LockTimedOut;
  if (!_lock->lock(lockTimeoutMs))
    return nullptr;
  Unlocker unlocker(_lock);

  // `current` is checked before a slot is taken, so a failure has nothing to undo.
  _failure = Failure::Damaged;
  const int current = loadWord(_current());
  if (!_inRange(current))
    return nullptr;

  // Counts rise only under the lock, so a slot seen free here stays free until taken; a reader may
  // free another slot meanwhile (it releases without the lock), which does no harm.
  int slot = 0;
  while (slot < _slotCount && loadWord(_refCount(slot)) != 0)
    ++slot;
  // The current slot, one pinned by the reader and one being written: with one reader, a ring of
  // three or more slots has one free unless its counts were damaged.
  if (slot == _slotCount)
    return nullptr;
  _failure = Failure::None;
  addToWord(_refCount(slot), 1);  // the writer's reference

  // The writer starts from the newest record. The current slot is pinned for the copy; it can be
  // the taken slot only when the ring's counts were damaged.
  if (slot != current) {
    addToWord(_refCount(current), 1);
    std::memcpy(_data(slot), _data(current), std::size_t(_slotSize));
    addToWord(_refCount(current), -1);
  }
  _slotIndex = slot;
  _mode = Mode::Writing;
  return _data(slot);
}

void SharedMemoryHandler::publish(int lockTimeoutMs) {
  const Mode mode = _mode;
  _mode = Mode::None;
  if (mode == Mode::None || !_inRange(_slotIndex))
    return;

  if (mode == Mode::Reading) {
    // Letting a pinned slot go takes no lock: only its own count changes.
    addToWord(_refCount(_slotIndex), -1);
    return;
  }

  if (!_lock->lock(lockTimeoutMs)) {
    // Letting the writer's reference go needs no lock, as for a read slot; the record is lost.
    addToWord(_refCount(_slotIndex), -1);
    return;
  }
  Unlocker unlocker(_lock);
  // The written slot's reference becomes its "current" reference; the previous current slot
  // loses its own.
  const int previous = exchangeWord(_current(), _slotIndex);
  if (_inRange(previous))
    addToWord(_refCount(previous), -1);
}

}  // namespace Velk
