/*
 * Counts refusals on one thread and turns them into a single warning on another, passing at most
 * one example path through a three-state slot.
 */
#include "common/state/RefusedLookups.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>

void RefusedLookups::record(const char* path, size_t length) {
  _count.fetch_add(1, std::memory_order_relaxed);
  int expected = Empty;
  // While a path waits in the slot, later refusals only raise the count.
  if (!_pathState.compare_exchange_strong(expected, Writing, std::memory_order_acquire))
    return;
  const size_t kept = std::min(length, kPathRoom);
  std::memcpy(_path, path, kept);
  _path[kept] = '\0';
  _pathState.store(Written, std::memory_order_release);
}

void RefusedLookups::report() {
  const int64_t total = count();
  if (total == _reported)
    return;
  const bool named = _pathState.load(std::memory_order_acquire) == Written;
  qWarning(
      "void __thiscall StateMap::getProperty(const char *) Refused %lld look-ups of unknown paths on the "
      "real-time thread (for example %s); they got a detached property that is never sent",
      static_cast<long long>(total - _reported), named ? _path : "(path not kept)");
  // Emptied after the warning has printed _path, because the recorder may overwrite the bytes from
  // here on.
  if (named)
    _pathState.store(Empty, std::memory_order_release);
  _reported = total;
}
