#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace Velk {

// A fixed-capacity queue from one producer thread to one consumer thread, with no lock and no
// allocation: the producer owns `_tail`, the consumer owns `_head`, each publishes its index with
// release and reads the other's with acquire.
template <typename T, std::size_t Capacity>
class SpscRing {
  static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
  // Producer: false when the ring is full (the item is dropped).
  bool push(const T& item) {
    const std::size_t tail = _tail.load(std::memory_order_relaxed);
    if (tail - _head.load(std::memory_order_acquire) == Capacity)
      return false;
    _items[tail & (Capacity - 1)] = item;
    _tail.store(tail + 1, std::memory_order_release);
    return true;
  }

  // Consumer: false when empty.
  bool pop(T& item) {
    const std::size_t head = _head.load(std::memory_order_relaxed);
    if (head == _tail.load(std::memory_order_acquire))
      return false;
    item = _items[head & (Capacity - 1)];
    _head.store(head + 1, std::memory_order_release);
    return true;
  }

  // Consumer: whether an item waits.
  bool isEmpty() const { return _head.load(std::memory_order_relaxed) == _tail.load(std::memory_order_acquire); }

private:
  std::array<T, Capacity> _items{};
  std::atomic<std::size_t> _head{0};  // written by the consumer
  std::atomic<std::size_t> _tail{0};  // written by the producer
};

}  // namespace Velk
