#pragma once
// Guards a file through a lock file beside it (its path + ".lck"), for the object's lifetime. The
// lock is the file's exclusive creation, so it works across threads and processes (the panel's
// library writer takes the same locks). A lock file left by a crashed owner is removed after one
// second of waiting; a lock that cannot be taken is logged and the access goes on unguarded.
//
// Threads: any thread; a waiting thread sleeps 100 ms between attempts.

#include <QString>

class LockedFile {
public:
  /// Takes the lock unless alreadyLocked (the caller holds it).
  LockedFile(const QString& path, bool alreadyLocked);
  /// Releases the lock when this object took it.
  virtual ~LockedFile();
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  /// Whether this object holds the lock file.
  bool holdsLock() const { return _held; }

private:
  void _take();

  const QString _lockPath;
  bool _held = false;
};
