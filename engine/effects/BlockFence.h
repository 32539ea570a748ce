#pragma once
// Lets the engine thread free what it has taken away from the audio thread (an effect out of its
// place, an effect's old DSP units) without ever making the audio thread wait: the object is kept
// until every block that began before it was taken away has ended.
//
// Threads and order. The audio thread marks each block with beginBlock and endBlock and loads the
// published pointers only between them, after beginBlock. The engine thread first replaces the
// published pointer, then calls retire. Both sides use sequentially consistent operations for the
// count of begun blocks and the pointers, so a block that still loaded the old pointer has begun
// before retire read the count; retire notes that count, and collect frees the object only once
// that many blocks have ended. The count of ended blocks is released by the audio thread and
// acquired by collect, so the audio thread's last use of the object happens before it is freed.
// The list itself is the engine thread's alone.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Velk {

class BlockFence {
public:
  BlockFence() = default;
  BlockFence(const BlockFence&) = delete;
  BlockFence& operator=(const BlockFence&) = delete;

  // ---- audio thread ----------------------------------------------------------------------------------
  void beginBlock() noexcept { _begun.fetch_add(1, std::memory_order_seq_cst); }
  void endBlock() noexcept { _ended.fetch_add(1, std::memory_order_release); }

  // ---- engine thread ---------------------------------------------------------------------------------
  /// Keeps object until no block that may have loaded it is running; call after unpublishing it.
  void retire(std::shared_ptr<void> object) {
    if (object)
      _retired.emplace_back(std::move(object), _begun.load(std::memory_order_seq_cst));
  }
  /// Drops every kept object that no running block can still use.
  void collect() {
    const uint64_t ended = _ended.load(std::memory_order_acquire);
    std::vector<std::pair<std::shared_ptr<void>, uint64_t>> kept;
    for (auto& entry : _retired)
      if (entry.second > ended)
        kept.push_back(std::move(entry));
    _retired.swap(kept);
  }
  /// Objects still kept.
  int retiredCount() const { return static_cast<int>(_retired.size()); }

private:
  // Counted up by the audio thread (beginBlock, endBlock), read by the engine thread (retire,
  // collect); see the order above.
  std::atomic<uint64_t> _begun{0};
  std::atomic<uint64_t> _ended{0};
  std::vector<std::pair<std::shared_ptr<void>, uint64_t>> _retired;  // engine thread only
};

/// One object the engine thread publishes to the audio thread and replaces as a whole (an effect's
/// DSP units): the engine thread owns it, the audio thread takes a plain pointer at the start of its
/// block and keeps it to the block's end.
///
/// Threads: publish on the engine thread, take on the audio thread after the block's beginBlock.
/// The pointer is stored and loaded sequentially consistent (see BlockFence); _fresh is released
/// after the pointer and exchanged before it is loaded, so a take that reports a new object has
/// loaded at least that object.
template <class T>
class Published {
public:
  /// Publishes object and returns the one it replaces, which the caller retires.
  std::shared_ptr<T> publish(std::shared_ptr<T> object) {
    _published.store(object.get(), std::memory_order_seq_cst);
    _fresh.store(true, std::memory_order_release);
    std::swap(object, _owned);
    return object;
  }
  /// The object last published (engine thread).
  T* owned() const { return _owned.get(); }

  /// Takes the object last published for this block; true when it is new since the last take.
  bool take() {
    const bool fresh = _fresh.exchange(false, std::memory_order_acq_rel);
    _taken = _published.load(std::memory_order_seq_cst);
    return fresh;
  }
  /// The object the block took (audio thread).
  T& taken() const { return *_taken; }

private:
  std::shared_ptr<T> _owned;  // engine thread
  std::atomic<T*> _published{nullptr};
  std::atomic<bool> _fresh{false};
  T* _taken = nullptr;  // audio thread
};

}  // namespace Velk
