/*
 * Keeps one in-use flag per id ever made, plus a stack of released ids that is emptied before the
 * flags grow.
 */
#include "app/panel/StateIdPool.h"

namespace {
constexpr size_t kReserveStep = 1024;
}

StateIdPool::StateIdPool() {
  _inUse.reserve(kReserveStep);
}

int StateIdPool::allocate() {
  if (!_free.empty()) {
    const int id = _free.back();
    _free.pop_back();
    _inUse[static_cast<size_t>(id - 1)] = true;
    return id;
  }
  if (_inUse.size() == _inUse.capacity())
    _inUse.reserve(_inUse.capacity() + kReserveStep);
  _inUse.push_back(true);
  // The size after the push is the new id: with three flags present, the fourth push returns 4.
  return static_cast<int>(_inUse.size());
}

bool StateIdPool::isValid(int id) const {
  return id > 0 && static_cast<size_t>(id) <= _inUse.size() && _inUse[static_cast<size_t>(id - 1)];
}

bool StateIdPool::release(int id) {
  if (!isValid(id))
    return false;
  _inUse[static_cast<size_t>(id - 1)] = false;
  _free.push_back(id);
  return true;
}
