#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace Velk {

class SharedMemoryMapping;
struct NamedLockBlock;

// A mutex that two processes find by name: the engine creates it, the plug-in host program attaches
// to it, and it guards the index words of a shared slot ring. Backed by a robust, process-shared
// pthread mutex in a small shared-memory object: when the thread that holds it ends (its process
// killed, say), the next waiter gets it and owns it. Recursive, like the system mutexes the callers
// were written for: the owning thread may lock it again and must unlock it as often.
//
// Threads: any thread of either process may lock; the thread that locked must unlock.
class NamedLock : public QObject {
  Q_OBJECT

public:
  // Creates the lock, or opens the one this process already created under `name`; unlocked.
  // Null after the warning "Cannot create mutex" with the system's error text.
  static NamedLock* create(const QString& name, QObject* parent = nullptr);

  // Opens a lock that another process created. Null after the warning "Cannot attach mutex".
  static NamedLock* attach(const QString& name, QObject* parent = nullptr);

  ~NamedLock() override;

  // Waits, without limit, until the calling thread owns the mutex, also when its previous owner
  // ended without unlocking. The time-out is accepted for the callers' sake and not used. True
  // once owned; false only when the mutex can no longer be used (with a warning).
  bool lock(int timeoutMs = -1);

  // Releases the mutex held by the calling thread.
  void unlock();

  // The name given to create or attach.
  const QString& name() const { return _name; }

private:
  NamedLock(const QString& name, std::unique_ptr<SharedMemoryMapping> block, QObject* parent);
  NamedLockBlock* _block() const;

  const QString _name;
  const std::unique_ptr<SharedMemoryMapping> _mapping;
};

}  // namespace Velk
