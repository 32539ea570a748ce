/*
 * Carries out the last drop of both counts: the object's destructor marks its link dead and gives
 * up its own hold, so the link record outlives the object while weak pointers remain.
 */
#include "common/state/RefCounted.h"

namespace ilx {

void WeakLink::release() {
  if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

refcounted* WeakLink::object() const {
  if (_alive.load(std::memory_order_acquire) == 0)
    return nullptr;
  return _object.load(std::memory_order_acquire);
}

void WeakLink::kill() {
  int32_t expected = 1;
  _alive.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  _object.store(nullptr, std::memory_order_release);
}

refcounted::~refcounted() {
  _link->kill();
  _link->release();
}

void refcounted::release() {
  if (_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

WeakLink* refcounted::getWeakReference() {
  _link->addRef();
  return _link;
}

std::string lastPathComponent(const std::string& path) {
  std::string text = path;
  // Only one trailing slash is removed: "a/b/" and "a/b" both give "b", while "/" gives an empty
  // text.
  if (!text.empty() && text.back() == '/')
    text.pop_back();
  const size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace ilx
