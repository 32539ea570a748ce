#pragma once
// Intrusive reference counting of the SVG renderer's shared objects (style properties, paint
// servers, SVG fonts). The count is a plain int: documents live on the GUI thread only.

#include <utility>

namespace Velk {

class QSvgRefCounted {
public:
  QSvgRefCounted() = default;
  QSvgRefCounted(const QSvgRefCounted&) : QSvgRefCounted() {}  // a copy is a new object, unshared
  QSvgRefCounted& operator=(const QSvgRefCounted&) { return *this; }
  virtual ~QSvgRefCounted() = default;

  void ref() { ++_count; }
  /// Lets go of one reference; the holder that lets go of the last one deletes the object.
  void deref() {
    if (--_count == 0)
      delete this;
  }
  int refCount() const { return _count; }

private:
  int _count = 0;
};

/// One counted reference: takes the new object before it lets go of the old one, so assigning an
/// object to the holder that already has it is safe.
template <typename T>
class QSvgRef {
public:
  QSvgRef() = default;
  QSvgRef(T* object) : _object(object) {  // NOLINT: implicit, like a pointer
    if (_object)
      _object->ref();
  }
  QSvgRef(const QSvgRef& other) : QSvgRef(other._object) {}
  template <typename U>
  QSvgRef(const QSvgRef<U>& other) : QSvgRef(other.get()) {}  // NOLINT: upcast like a pointer
  QSvgRef(QSvgRef&& other) noexcept : _object(std::exchange(other._object, nullptr)) {}
  ~QSvgRef() { _release(); }

  QSvgRef& operator=(const QSvgRef& other) { return *this = other._object; }
  QSvgRef& operator=(QSvgRef&& other) noexcept {
    if (this != &other) {
      _release();
      _object = std::exchange(other._object, nullptr);
    }
    return *this;
  }
  QSvgRef& operator=(T* object) {
    if (object)
      object->ref();
    _release();
    _object = object;
    return *this;
  }

  T* get() const { return _object; }
  T* operator->() const { return _object; }
  T& operator*() const { return *_object; }
  explicit operator bool() const { return _object != nullptr; }

private:
  void _release() {
    if (_object)
      std::exchange(_object, nullptr)->deref();
  }
  T* _object = nullptr;
};

}  // namespace Velk
