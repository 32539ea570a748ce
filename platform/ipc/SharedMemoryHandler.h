#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

namespace Velk {

class NamedLock;

// One ring of fixed-size slots in shared memory (layout in SlotRingLayout.h), through which one
// process publishes records to another without either waiting for the other: the writer fills a
// free slot and makes it current, the reader pins the current slot, reads it and lets it go. Each
// slot is reference counted (one reference for being current, one per reader that pinned it, one
// for a writer filling it), so a pinned slot is never reused and the newest complete record is
// always there. A NamedLock, owned as a child, guards `current` and the search for a free slot.
//
// Threads: one process writes a ring, the other reads it. A handler keeps the state of one acquire
// at a time, so threads that share a handler serialise their acquire-publish pairs themselves.
// Acquire and publish allocate nothing and touch only the ring and its lock, so the audio thread
// may call them; the lock is held for a few word updates or one slot copy. The other process may
// hold the lock for as long as it likes, so each call waits for it at most its lock time-out and
// then fails as documented below. lastFailure tells such a wait ("not now") from a ring whose
// shared words are damaged, which no waiting mends.
class SharedMemoryHandler : public QObject {
  Q_OBJECT

public:
  // How long an acquire or publish waits for the ring's lock unless its caller says otherwise.
  static constexpr int kLockTimeoutMs = 1000;

  // Why the last acquire gave null: it did not (None); its lock was not had within the time-out,
  // because the other process held it (LockTimedOut: the ring is sound, a later call may succeed);
  // or the ring's shared words are out of range or leave no slot free (Damaged: with one reader,
  // three or more slots leave one free unless their counts were damaged).
  enum class Failure { None, LockTimedOut, Damaged };

  // (count + 1) * (slotSize + 4) + 4: the bytes a ring of count + 1 slots takes; -1 for a
  // negative count, a slot size below 1 or a size beyond int.
  static int requiredSize(int count, int slotSize);

  // The creating side: creates (or opens) the named lock and initialises the ring at `memory`
  // (requiredSize bytes, 4-byte aligned): every reference count 0, `current` 0, then slot 0 given
  // its "current" reference. Null when the lock cannot be made or the geometry is invalid.
  static SharedMemoryHandler* create(int count, int slotSize, void* memory, const QString& lockName);

  // The attaching side: opens the existing lock and wraps the same ring, initialising nothing.
  static SharedMemoryHandler* attach(int count, int slotSize, void* memory, const QString& lockName);

  ~SharedMemoryHandler() override;

  // Pins the current slot for reading; its data, or null (lock not had within lockTimeoutMs, or
  // `current` out of range).
  void* acquireRead(int lockTimeoutMs = kLockTimeoutMs);

  // Takes the first free slot for writing, filled with a copy of the current record; its data,
  // or null (lock not had within lockTimeoutMs, no free slot, or `current` out of range). A null
  // result leaves the ring as it was.
  void* acquireWrite(int lockTimeoutMs = kLockTimeoutMs);

  // Ends the last acquire: a read slot is let go, a written slot becomes current. A written slot
  // whose publish does not get the lock within lockTimeoutMs is let go unpublished, so that a lock
  // the other process kept does not use the ring's free slots up. Nothing when the last acquire
  // failed or was already published.
  void publish(int lockTimeoutMs = kLockTimeoutMs);

  // What made the last acquire fail (None after a success). Read by the thread that acquired.
  Failure lastFailure() const { return _failure; }

  // count + 1, the number of slots.
  int slotCount() const { return _slotCount; }
  // S, the bytes of one slot's data.
  int slotSize() const { return _slotSize; }
  // The lock guarding the ring's index words; owned by this handler as its child.
  NamedLock* lock() const { return _lock; }

private:
  enum class Mode { None, Reading, Writing };

  SharedMemoryHandler(int count, int slotSize, void* memory);
  static SharedMemoryHandler* _make(int count, int slotSize, void* memory, const QString& lockName, bool creating);

  std::int32_t* _current() const;
  std::int32_t* _refCount(int slot) const;
  unsigned char* _data(int slot) const;
  bool _inRange(int slot) const { return slot >= 0 && slot < _slotCount; }

  unsigned char* const _memory;  // the ring's first byte; not owned
  const int _slotCount;
  const int _slotSize;
  NamedLock* _lock = nullptr;  // child of this handler

  // The acquire in progress; touched only by the thread that holds this handler's acquire.
  Mode _mode = Mode::None;
  int _slotIndex = -1;
  Failure _failure = Failure::None;
};

}  // namespace Velk
