#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <semaphore.h>
#include <time.h>

namespace Velk {

// A counting semaphore that two processes find by name, so that one can wake the other when a
// block of audio is ready. Backed by a POSIX named semaphore (mode 0600). Created with count 0; the
// count never rises above kMaximumCount (a wake beyond it fails, as on the systems the callers were
// written for).
//
// Threads: any thread of either process may wait or wake; a semaphore has no owner, so one thread
// may wake what another waits for.
class NamedSemaphore : public QObject {
  Q_OBJECT

public:
  static constexpr int kMaximumCount = 1000;

  // Creates the semaphore with count 0, or opens the one this process already created under
  // `name`. Null after the warning "Couldn't create semaphore:" with the system's error text.
  static NamedSemaphore* create(const QString& name, QObject* parent = nullptr);

  // Opens a semaphore that another process created. Null after the warning
  // "Couldn't open semaphore:" with the system's error text.
  static NamedSemaphore* attach(const QString& name, QObject* parent = nullptr);

  ~NamedSemaphore() override;

  // Waits until the count can be taken, at most `timeoutMs` (without limit when negative). True
  // when taken; false after the warning "Timeout while waiting for semaphore" on a time-out, and
  // false without a message when the wait fails otherwise.
  bool lock(int timeoutMs);

  // Waits until the count can be taken or the CLOCK_MONOTONIC time `deadline` has come (one try
  // when it has passed). True when taken; false otherwise, silently: the audio thread waits here
  // with deadlines finer than a millisecond and must not log.
  bool lockUntil(const timespec& deadline);

  // Raises the count by one. At the maximum (or on a system failure) the warning
  // "Couldn't signal semaphore:" with the error text, and nothing else happens.
  void wake();

  // The name given to create or attach.
  const QString& name() const { return _name; }

private:
  NamedSemaphore(const QString& name, const QByteArray& posixName, sem_t* handle, bool creator, QObject* parent);

  const QString _name;
  const QByteArray _posixName;
  sem_t* const _handle;  // owned: closed by the destructor
  const bool _creator;   // counted in the creator registry; the last creator unlinks the name
};

}  // namespace Velk
