#pragma once
// Hands out keyboard-state ids: positive integers from 1 upward. A released id is handed out again
// before any new one, the most recently released first.
//
// Threads: GUI thread.

#include <cstddef>
#include <vector>

class StateIdPool {
public:
  StateIdPool();
  int allocate();
  /// False (and nothing changes) for an id that is not valid.
  bool release(int id);
  /// Whether the id was handed out and not released since.
  bool isValid(int id) const;

private:
  std::vector<bool> _inUse;  // index id - 1
  std::vector<int> _free;    // released ids, the most recent last
};
