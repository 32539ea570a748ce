#pragma once
// Intrusive, atomically counted ownership for the state tree and the engine objects, with weak
// back-references that read as null once their target is gone.
//
// Any thread may copy and drop RefPtr and WeakPtr values: both counts change only through atomic
// read-modify-write operations. Reading a WeakPtr takes no strong reference, so its result is only
// valid while some other holder keeps the target alive (the map of a property, the parent of a
// node): the tree is built so that back-references always point at longer-lived objects.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

namespace ilx {

class refcounted;

/// The counting interface every counted object reaches through one shared (virtual) base.
class Irefcounted {
public:
  virtual ~Irefcounted() = default;
  virtual void addRef() = 0;
  virtual void release() = 0;
};

/// The record shared by a counted object and its weak pointers; outlives the object until the last
/// weak pointer lets go.
class WeakLink {
public:
  explicit WeakLink(refcounted* object) : _count(1), _alive(1), _object(object) {}
  WeakLink(const WeakLink&) = delete;
  WeakLink& operator=(const WeakLink&) = delete;

  void addRef() { _count.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one hold; the last one frees the record.
  void release();
  /// The object while it lives, else null.
  refcounted* object() const;
  /// Called once by the object's counting base as the last step of its destruction.
  void kill();

private:
  std::atomic<int32_t> _count;
  std::atomic<int32_t> _alive;
  std::atomic<refcounted*> _object;
};

/// The counting base: starts at 0, deletes itself through the virtual destructor when the count
/// returns to 0. Inherit it virtually so that a class reaching it through several bases has one
/// counter.
class refcounted : public virtual Irefcounted {
public:
  refcounted() : _count(0), _link(new WeakLink(this)) {}
  refcounted(const refcounted&) = delete;
  refcounted& operator=(const refcounted&) = delete;
  ~refcounted() override;

  void addRef() override { _count.fetch_add(1, std::memory_order_relaxed); }
  void release() override;
  /// The object's weak link with one more hold on it, which the caller owns.
  WeakLink* getWeakReference();
  /// Current strong count (for diagnostics and tests).
  int32_t refCount() const { return _count.load(std::memory_order_relaxed); }

private:
  std::atomic<int32_t> _count;
  WeakLink* const _link;
};

inline void intrusive_ptr_add_ref(Irefcounted* object) {
  object->addRef();
}
inline void intrusive_ptr_release(Irefcounted* object) {
  object->release();
}

/// Strong pointer: holds one reference to a counted object, or null.
template <class T>
class RefPtr {
public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}
  RefPtr(T* object) : _object(object) { _add(); }
  RefPtr(const RefPtr& other) : _object(other._object) { _add(); }
  RefPtr(RefPtr&& other) noexcept : _object(other._object) { other._object = nullptr; }
  template <class U>
  RefPtr(const RefPtr<U>& other) : _object(other.get()) {
    _add();
  }
  ~RefPtr() { _drop(); }

  // The new target is referenced before the old one is released, so self-assignment and assigning
  // a value that only the old target kept alive are safe.
  RefPtr& operator=(T* object) {
    T* old = _object;
    if (object)
      intrusive_ptr_add_ref(object);
    _object = object;
    if (old)
      intrusive_ptr_release(old);
    return *this;
  }
  RefPtr& operator=(const RefPtr& other) { return *this = other._object; }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      T* old = _object;
      _object = other._object;
      other._object = nullptr;
      if (old)
        intrusive_ptr_release(old);
    }
    return *this;
  }
  void reset() { *this = static_cast<T*>(nullptr); }

  T* get() const { return _object; }
  T* operator->() const { return _object; }
  T& operator*() const { return *_object; }
  explicit operator bool() const { return _object != nullptr; }
  bool operator==(const RefPtr& other) const { return _object == other._object; }
  bool operator!=(const RefPtr& other) const { return _object != other._object; }

private:
  void _add() {
    if (_object)
      intrusive_ptr_add_ref(_object);
  }
  void _drop() {
    if (_object)
      intrusive_ptr_release(_object);
    _object = nullptr;
  }
  T* _object = nullptr;
};

/// Weak pointer: keeps only the target's link record alive and reads null once the target is gone.
template <class T>
class WeakPtr {
public:
  WeakPtr() = default;
  WeakPtr(T* object) : _link(object ? static_cast<refcounted*>(object)->getWeakReference() : nullptr) {}
  WeakPtr(const WeakPtr& other) : _link(other._link) {
    if (_link)
      _link->addRef();
  }
  ~WeakPtr() {
    if (_link)
      _link->release();
  }
  WeakPtr& operator=(T* object) {
    WeakLink* next = object ? static_cast<refcounted*>(object)->getWeakReference() : nullptr;
    if (_link)
      _link->release();
    _link = next;
    return *this;
  }
  WeakPtr& operator=(const WeakPtr& other) {
    if (other._link)
      other._link->addRef();
    if (_link)
      _link->release();
    _link = other._link;
    return *this;
  }

  /// The target while it lives, else null.
  T* get() const {
    refcounted* object = _link ? _link->object() : nullptr;
    return object ? dynamic_cast<T*>(object) : nullptr;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  /// Whether this pointer holds a link record at all (even to a dead target).
  bool hasLink() const { return _link != nullptr; }

private:
  WeakLink* _link = nullptr;
};

/// The last component of a slash path, after removing one trailing slash.
std::string lastPathComponent(const std::string& path);

}  // namespace ilx
