#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>

namespace Velk {

// A named block of shared memory (a POSIX shm object, mode 0600) mapped read-write into this
// process. The creating side unlinks a stale object of the same name first, makes a zero-filled
// one of the asked size, and unlinks the name again when its last creator in this process goes;
// the attaching side only opens an existing object. Creating a name that this process already
// created opens that object (create-or-open), as a second handle on the same memory.
//
// The mapping itself is immutable after construction; what the memory holds and who may touch it
// is up to its user.
class SharedMemoryMapping {
public:
  // Creates the block and maps it; null on failure, with errno set by the failed call.
  static std::unique_ptr<SharedMemoryMapping> create(const QString& name, std::size_t size);

  // Opens an existing block of at least `size` bytes and maps `size` bytes of it; null on failure,
  // with errno set (EINVAL when the block is smaller than `size`).
  static std::unique_ptr<SharedMemoryMapping> attach(const QString& name, std::size_t size);

  ~SharedMemoryMapping();
  SharedMemoryMapping(const SharedMemoryMapping&) = delete;
  SharedMemoryMapping& operator=(const SharedMemoryMapping&) = delete;

  // The first mapped byte (page aligned).
  void* data() const { return _data; }
  // The number of mapped bytes.
  std::size_t size() const { return _size; }
  // The caller's name, as passed to create or attach.
  const QString& name() const { return _name; }

private:
  friend class NamedLock;

  enum class Origin { FreshlyCreated, OpenedByCreator, Attached };

  SharedMemoryMapping(const QString& name, const QByteArray& posixName, int fd, void* data, std::size_t size,
                      Origin origin);

  // create and attach on a name already mapped by posixIpcName, for objects of this library that
  // keep their own kind of name (a named lock's block). After createPosix, isFreshlyCreated()
  // tells whether the object was made now (and needs initialising) or opened because this
  // process had made it before.
  static std::unique_ptr<SharedMemoryMapping> createPosix(const QString& name, const QByteArray& posixName,
                                                          std::size_t size);
  static std::unique_ptr<SharedMemoryMapping> attachPosix(const QString& name, const QByteArray& posixName,
                                                          std::size_t size, Origin origin);

  bool isFreshlyCreated() const { return _origin == Origin::FreshlyCreated; }
  // This mapping's own open description of the object (a named lock locks through it).
  int descriptor() const { return _fd; }

  const QString _name;
  const QByteArray _posixName;
  const int _fd;  // open for the mapping's life; closed by the destructor
  void* const _data;
  const std::size_t _size;
  const Origin _origin;
};

}  // namespace Velk
