#pragma once
// A bounded queue of plain records that any number of threads fill and one thread drains, without
// locks, waits or allocation after construction: each cell carries a sequence number that tells a
// producer when the cell is free and the consumer when it is filled (a producer claims a cell by a
// compare-and-swap on the tail; the consumer alone moves the head).
//
// Threads: push from any thread; pop from one thread at a time (the consumer).

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Velk {

template <typename Record, size_t Capacity>
class RequestQueue {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
  RequestQueue() {
    for (size_t i = 0; i < Capacity; ++i)
      _cells[i].sequence.store(i, std::memory_order_relaxed);
  }
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  /// Appends a copy of record; false when the queue is full (the record is dropped).
  bool push(const Record& record) {
    size_t position = _tail.load(std::memory_order_relaxed);
    for (;;) {
      Cell& cell = _cells[position & (Capacity - 1)];
      const size_t sequence = cell.sequence.load(std::memory_order_acquire);
      const intptr_t difference = intptr_t(sequence) - intptr_t(position);
      if (difference == 0) {
        if (_tail.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          cell.record = record;
          cell.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (difference < 0) {
        return false;
      } else {
        position = _tail.load(std::memory_order_relaxed);
      }
    }
  }

  /// Moves the oldest filled record into out; false when none is waiting.
  bool pop(Record& out) {
    Cell& cell = _cells[_head & (Capacity - 1)];
    if (cell.sequence.load(std::memory_order_acquire) != _head + 1)
      return false;
    out = cell.record;
    cell.sequence.store(_head + Capacity, std::memory_order_release);
    ++_head;
    return true;
  }

  /// Whether no filled record waits (the consumer; a push still under way may count as none yet).
  bool empty() const { return _cells[_head & (Capacity - 1)].sequence.load(std::memory_order_acquire) != _head + 1; }

private:
  struct Cell {
    // Equal to the cell's next write position while free, that position + 1 once filled.
    std::atomic<size_t> sequence;
    Record record;
  };
  Cell _cells[Capacity];
  // Claimed by producers with a compare-and-swap (relaxed: the cell's sequence orders the record).
  std::atomic<size_t> _tail{0};
  size_t _head = 0;  // consumer only
};

}  // namespace Velk
