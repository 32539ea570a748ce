#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Velk {

class FileLock;
class SharedMemoryMapping;

// A mutex that two processes find by name: the engine creates it, the plug-in host program attaches
// to it, and it guards the index words of a shared slot ring. The name is a small shared-memory
// object and the mutex the kernel's lock on it (see FileLock): nothing the other process writes
// into the object can break it, and when the process that holds it ends, however it ends, the next
// waiter gets it. Recursive, like the system mutexes the callers were written for: the owning
// thread may lock it again and must unlock it as often. The other process may still hold it for
// as long as it likes (stopped in a debugger, say), so every wait ends at its time-out.
//
// Threads: any thread of either process may lock; the thread that locked must unlock. lock and
// unlock allocate nothing and write no warning on a time-out, so the audio thread may call them.
class NamedLock : public QObject {
  Q_OBJECT

public:
  // Creates the lock, or opens the one this process already created under `name`; unlocked.
  // Null after the warning "Cannot create mutex" with the system's error text.
  static NamedLock* create(const QString& name, QObject* parent = nullptr);

  // Opens a lock that another process created. Null after the warning "Cannot attach mutex".
  static NamedLock* attach(const QString& name, QObject* parent = nullptr);

  ~NamedLock() override;

  // Waits at most timeoutMs (a negative time-out counts as none: one try) until the calling thread
  // owns the mutex, also when its previous owner ended without unlocking. True once owned; false
  // when the time-out passed first, or (with a warning) when the system refused the lock.
  bool lock(int timeoutMs);

  // Releases the mutex held by the calling thread; a warning when the calling thread does not hold it.
  void unlock();

  // The name given to create or attach.
  const QString& name() const { return _name; }

private:
  NamedLock(const QString& name, std::unique_ptr<SharedMemoryMapping> block, QObject* parent);

  const QString _name;
  const std::unique_ptr<SharedMemoryMapping> _mapping;
  const std::unique_ptr<FileLock> _lock;  // locks through _mapping's descriptor
};

}  // namespace Velk
