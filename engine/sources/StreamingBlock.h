#pragma once
// One block of a track's streaming buffer: a second (or, for the window, two seconds) of decoded
// stereo audio, with the atomic fields through which the streaming thread that fills it and the
// threads that read it meet without a lock. A BlockHandle is a counted hold on a block; a held
// block is never taken back for another position.
//
// Threads: the fields are atomics. The data is written by the streaming thread only while the block
// is filling (state 2) and not yet filled, and read by holders only once `filled` reads 1 (acquire),
// so writes and reads of the samples never overlap. Claiming (state 3) needs no holder: a claimer
// switches the state first and then checks the use count, a new holder counts itself first and then
// checks the state (all sequentially consistent), so at least one of them sees the other and backs
// off.
//
// A block of the buffer's table that is free (its bit set in the free set) is in state Free, which
// no claim and no request takes it out of: only the thread that took its bit does, once it holds
// it and has given it its place. So a block is never freed twice, and never claimed from under the
// thread that is taking it.

#include <atomic>
#include <cstddef>
#include <cstdint>

/// The samples of a buffer's blocks: one zeroed anonymous mapping, faulted in at construction (off
/// the reading threads) and asked for in 2 MB pages where the system gives them. Cleared 4 KB page by
/// page, a buffer's 12 MB cost the loader 40-130 ms before a track could sound; in large pages it
/// costs about one. Throws std::bad_alloc when the system has no memory for it.
class StreamingMemory {
public:
  explicit StreamingMemory(size_t floats);
  ~StreamingMemory();
  StreamingMemory(const StreamingMemory&) = delete;
  StreamingMemory& operator=(const StreamingMemory&) = delete;

  /// The next floats of the mapping, zeroed; the caller keeps them for the mapping's life.
  float* take(size_t floats);

private:
  void* _mapping = nullptr;
  size_t _mappingBytes = 0;
  float* _start = nullptr;
  size_t _size = 0;
  size_t _taken = 0;
};

class StreamingBlock {
public:
  enum State : int32_t { Idle = 0, Requested = 1, Filling = 2, Claiming = 3, Free = 4 };

  /// A block of length frames per channel in table slot slot (-1 for the window), over data: 2 *
  /// length zeroed floats that outlive the block (its buffer's StreamingMemory).
  StreamingBlock(int32_t length, int8_t slot, float* data);

  const int32_t length;
  const int8_t slot;
  std::atomic<int32_t> startFrame{-1};  // -1 while unassigned
  std::atomic<int32_t> useCount{0};     // holders
  std::atomic<int32_t> state{Idle};
  std::atomic<int32_t> validFrames{0};  // 0, or the length once filled
  std::atomic<int32_t> filled{0};       // 1 once data holds the block's audio (release store)
  std::atomic<uint8_t> neighboursRequested{0};
  /// Left half, then right half, each `length` floats.
  float* const data;

  /// Whether the block is assigned and holds frame (read only while held, when start is stable).
  bool holds(int32_t frame) const {
    const int32_t start = startFrame.load(std::memory_order_relaxed);
    return start >= 0 && frame >= start && frame - start < length;
  }

  /// The first step of taking the block back: fails while it is held or filling; on success the
  /// state is Claiming and *previous the state it had (Idle or Requested).
  bool beginClaim(int32_t* previous);
  /// The last step: empties the block (unassigned, not filled) and sets it to next: Idle, or Free
  /// when it goes back to the free set.
  void endClaim(State next = Idle);
};

/// A counted hold on a block; move-only. The audio thread keeps its handles in fixed members.
class BlockHandle {
public:
  BlockHandle() = default;
  /// Adopts a hold that was already counted.
  static BlockHandle adopt(StreamingBlock* block) {
    BlockHandle handle;
    handle._block = block;
    return handle;
  }
  /// Counts a new hold.
  static BlockHandle hold(StreamingBlock* block) {
    block->useCount.fetch_add(1);
    return adopt(block);
  }
  BlockHandle(BlockHandle&& other) noexcept : _block(other._block) { other._block = nullptr; }
  BlockHandle& operator=(BlockHandle&& other) noexcept {
    if (this != &other) {
      reset();
      _block = other._block;
      other._block = nullptr;
    }
    return *this;
  }
  BlockHandle(const BlockHandle&) = delete;
  BlockHandle& operator=(const BlockHandle&) = delete;
  ~BlockHandle() { reset(); }

  void reset() {
    if (_block)
      _block->useCount.fetch_sub(1);
    _block = nullptr;
  }
  StreamingBlock* get() const { return _block; }
  StreamingBlock* operator->() const { return _block; }
  explicit operator bool() const { return _block != nullptr; }

private:
  StreamingBlock* _block = nullptr;
};
