#include "engine/sources/AudioStreamingBuffer.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>

#include "engine/sources/AudioSource.h"

namespace {
// How often an assignment looks again at a block another thread is taking back at that moment
// before it gives up for this call (the call then plays silence).
constexpr int kAssignAttempts = 64;
// What the reads of unfilled blocks and of the unfilled window return, shared by every buffer: a
// zero-initialised static is mapped in by the system, not allocated and cleared at each load. Never
// written.
float silenceStore[2 * static_cast<size_t>(AudioStreamingBuffer::kWindowLength)];
const float* const kSilence = silenceStore;

/// The value t of the way from p[0] to p[1]: linear, or (cubic) the blend of the parabola through
/// p[-1] .. p[1] and the one through p[0] .. p[2]. Both read paths share it, so they agree exactly.
inline double interpolate(const float* p, double t, bool cubic) {
  if (!cubic)
    return (1.0 - t) * p[0] + t * p[1];
  // The parabola through (0, p0), (1, p1), (2, p2) at s.
  const auto parabola = [](double p0, double p1, double p2, double s) {
    const double a = (p0 + p2) / 2.0 - p1;
    return p0 + s * (p1 - p0 - a) + a * s * s;
  };
  return (1.0 - t) * parabola(p[-1], p[0], p[1], 1.0 + t) + t * parabola(p[0], p[1], p[2], t);
}
}  // namespace

// ---- the streaming thread ---------------------------------------------------------------------------

class AudioStreamingBuffer::StreamingThread : public QThread {
public:
  StreamingThread(AudioStreamingBuffer& buffer) : _buffer(buffer) { setObjectName("StreamingThread"); }
  /// Written by the buffer's destructor, read by the thread.
  std::atomic<bool> stop{false};
  /// Set by the thread as its last step (release); the destructor reads it (acquire) after the join,
  /// so that everything the thread did is ordered before the buffer is freed, also for tools that
  /// cannot see into QThread::wait.
  std::atomic<bool> finished{false};

protected:
  void run() override {
    while (!stop.load()) {
      const bool filledWindow = _fill(_buffer._window);
      StreamingBlock* requested[kBlocks];
      int count = 0;
      for (const auto& block : _buffer._blocks) {
        int32_t expected = StreamingBlock::Requested;
        if (block->startFrame.load() >= 0 && block->state.compare_exchange_strong(expected, StreamingBlock::Filling))
          requested[count++] = block.get();
      }
      std::sort(requested, requested + count, [](const StreamingBlock* a, const StreamingBlock* b) {
        return a->startFrame.load() < b->startFrame.load();
      });
      for (int i = 0; i < count; ++i)
        _read(*requested[i]);
      if (!filledWindow && count == 0)
        _sleepUntilRequested();
    }
    finished.store(true, std::memory_order_release);
  }

private:
  /// Fills the window when it was asked for; true when it was.
  bool _fill(StreamingBlock& window) {
    int32_t expected = StreamingBlock::Requested;
    if (window.startFrame.load() < 0 || !window.state.compare_exchange_strong(expected, StreamingBlock::Filling))
      return false;
    _read(window);
    return true;
  }

  /// Sleeps until a request wakes the thread (see AudioStreamingBuffer::_wakeStreamer) or the
  /// buffer ends it: a stopped deck's thread does not wake at all.
  void _sleepUntilRequested() {
    _buffer._streamerSleeping.store(true, std::memory_order_relaxed);
    // Pairs with the fence of _wakeStreamer: either the look below sees the request, or the
    // requester sees the thread asleep and posts.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (stop.load() || _requested(_buffer._window) ||
        std::any_of(_buffer._blocks.begin(), _buffer._blocks.end(),
                    [](const std::unique_ptr<StreamingBlock>& block) { return _requested(*block); })) {
      _buffer._streamerSleeping.store(false, std::memory_order_relaxed);
      return;
    }
    while (sem_wait(&_buffer._wake) != 0 && errno == EINTR) {
    }
  }

  static bool _requested(const StreamingBlock& block) {
    return block.startFrame.load() >= 0 && block.state.load() == StreamingBlock::Requested;
  }

  // The block is Filling, so nobody takes it back meanwhile.
  void _read(StreamingBlock& block) {
    if (!block.filled.load()) {
      BlockHandle hold = BlockHandle::hold(&block);
      try {
        _buffer._source->read(block.startFrame.load(), block.length, block.data, block.data + block.length);
        block.validFrames.store(block.length);
        block.filled.store(1, std::memory_order_release);
      } catch (const std::exception& error) {
        // The block stays unfilled and plays as silence.
        qWarning("StreamingThread: %s", error.what());
      }
    }
    block.state.store(StreamingBlock::Idle);
  }

  AudioStreamingBuffer& _buffer;
};

// ---- construction -----------------------------------------------------------------------------------

AudioStreamingBuffer::BlockMap::BlockMap(int32_t capacity)
    : capacity(capacity), entries(new std::atomic<int8_t>[static_cast<size_t>(std::max(capacity, 1))]) {
  for (int32_t i = 0; i < capacity; ++i)
    entries[i].store(-1, std::memory_order_relaxed);
}

AudioStreamingBuffer::AudioStreamingBuffer(std::shared_ptr<AudioSource> source)
    : _source(std::move(source)),
      _memory(2 * (static_cast<size_t>(kBlocks) * kBlockLength + kWindowLength)),
      _window(kWindowLength, -1, _memory.take(2 * static_cast<size_t>(kWindowLength))),
      _ownedMap(new BlockMap(0)) {
  sem_init(&_wake, 0, 0);
  _blocks.reserve(kBlocks);
  for (int slot = 0; slot < kBlocks; ++slot) {
    _blocks.push_back(std::make_unique<StreamingBlock>(kBlockLength, static_cast<int8_t>(slot),
                                                       _memory.take(2 * static_cast<size_t>(kBlockLength))));
    _blocks.back()->state.store(StreamingBlock::Free, std::memory_order_relaxed);
  }
  _map.store(_ownedMap.get());
  _thread.reset(new StreamingThread(*this));
  _thread->start(QThread::NormalPriority);
}

AudioStreamingBuffer::~AudioStreamingBuffer() {
  _thread->stop.store(true);
  sem_post(&_wake);
  _thread->wait();
  while (!_thread->finished.load(std::memory_order_acquire))
    std::this_thread::yield();
  _thread.reset();
  sem_destroy(&_wake);
  _recentA.reset();
  _recentB.reset();
  _nextNeighbour.reset();
  _previousNeighbour.reset();
  _windowHold.reset();
  for (auto& cursor : _cursors)
    for (BlockHandle& handle : cursor)
      handle.reset();
}

// ---- the map ----------------------------------------------------------------------------------------

void AudioStreamingBuffer::setLength(int32_t frames) {
  const int32_t count = frames / kBlockLength + 1;
  BlockMap* current = _map.load();
  if (count <= current->capacity) {
    current->count.store(count);
    _length.store(frames);
    return;
  }
  auto grown = std::make_unique<BlockMap>(std::max(count, current->capacity * 2));
  std::vector<int8_t> copied(static_cast<size_t>(current->capacity));
  for (int32_t i = 0; i < current->capacity; ++i) {
    copied[i] = current->entries[i].load();
    grown->entries[i].store(copied[i], std::memory_order_relaxed);
  }
  grown->count.store(count);
  _map.store(grown.get());
  // Entries changed in the old map after they were copied: whoever changed them also carries the
  // change over once it sees the new map; this pass catches the ones that did not see it yet.
  for (int32_t i = 0; i < current->capacity; ++i) {
    int8_t expected = copied[i];
    const int8_t now = current->entries[i].load();
    if (now != expected)
      grown->entries[i].compare_exchange_strong(expected, now);
  }
  _length.store(frames);
  _mapReaders.synchronize();
  _ownedMap = std::move(grown);
}

void AudioStreamingBuffer::_carryOver(BlockMap* from, int32_t index, int8_t expected, int8_t desired) {
  BlockMap* current = _map.load();
  if (current != from && index < current->capacity)
    current->entries[index].compare_exchange_strong(expected, desired);
}

int AudioStreamingBuffer::slotOf(int32_t index) {
  ReaderEpochs::Scope reading(_mapReaders);
  BlockMap* map = _map.load();
  return index >= 0 && index < map->count.load() ? map->entries[index].load() : -1;
}

bool AudioStreamingBuffer::isResident(int32_t frame) {
  if (frame < 0)
    return false;
  const int slot = slotOf(frame / kBlockLength);
  if (slot < 0)
    return false;
  // Held while it is looked at, so that it is not taken back for another position meanwhile.
  const BlockHandle held = BlockHandle::hold(_blocks[static_cast<size_t>(slot)].get());
  return held->state.load() != StreamingBlock::Claiming && held->holds(frame) &&
         held->filled.load(std::memory_order_acquire) != 0;
}

bool AudioStreamingBuffer::isWindowPending() const {
  const int32_t state = _window.state.load();
  return state == StreamingBlock::Requested || state == StreamingBlock::Filling;
}

// ---- assignment -------------------------------------------------------------------------------------

int AudioStreamingBuffer::_takeFreeSlot() {
  uint32_t free = _freeSlots.load();
  while (free != 0) {
    const int slot = __builtin_ctz(free);
    if (_freeSlots.compare_exchange_weak(free, free & ~(1u << slot)))
      return slot;
  }
  return -1;
}

BlockHandle AudioStreamingBuffer::acquireBlock(int32_t frame) {
  ReaderEpochs::Scope reading(_mapReaders);
  return _acquireBlock(_map.load(), frame);
}

BlockHandle AudioStreamingBuffer::_acquireBlock(BlockMap* map, int32_t frame) {
  const int32_t index = frame / kBlockLength;  // toward zero: -44099..-1 fall in index 0
  if (index < 0 || index >= map->count.load())
    return {};
  const int32_t start = index * kBlockLength;
  for (int attempt = 0; attempt < kAssignAttempts; ++attempt) {
    const int8_t named = map->entries[index].load();
    if (named >= 0) {
      StreamingBlock& block = *_blocks[named];
      BlockHandle held = BlockHandle::hold(&block);
      const int32_t state = block.state.load();
      const bool moving = state == StreamingBlock::Claiming || state == StreamingBlock::Free;
      if (!moving && block.startFrame.load() == start)
        return held;
      if (moving)
        continue;  // taken back or being given a place right now: look at the entry again
    }
    int slot = _takeFreeSlot();
    if (slot < 0) {
      _reclaimOne(map);
      slot = _takeFreeSlot();
      if (slot < 0)
        return {};
    }
    StreamingBlock& block = *_blocks[slot];
    BlockHandle held = BlockHandle::hold(&block);
    block.startFrame.store(start);
    block.state.store(StreamingBlock::Idle);
    int8_t expected = named;
    if (map->entries[index].compare_exchange_strong(expected, static_cast<int8_t>(slot))) {
      _carryOver(map, index, named, static_cast<int8_t>(slot));
      return held;
    }
    // Another thread assigned the index meanwhile: give the slot back and use theirs. The slot is
    // taken back like any other block: a reader that found it through a stale entry of the map may
    // hold it by now and read it as this index, so it is freed only when nobody holds it. Else it
    // stays assigned, named by no entry, until _reclaimOne takes it back.
    held.reset();
    if (_claim(block)) {
      block.endClaim(StreamingBlock::Free);
      _freeSlots.fetch_or(1u << slot);
    }
  }
  return {};
}

bool AudioStreamingBuffer::_claim(StreamingBlock& block) {
  int32_t previous = StreamingBlock::Idle;
  // A claim that backed off may have hidden a request from a pass of the thread: its next poll sees
  // the request again.
  return block.beginClaim(&previous);
}

void AudioStreamingBuffer::_reclaimOne(BlockMap* map) {
  for (const auto& candidate : _blocks) {
    StreamingBlock& block = *candidate;
    if (block.startFrame.load() < 0 || !_claim(block))
      continue;
    const int32_t start = block.startFrame.load();
    if (start >= 0) {
      const int32_t index = start / kBlockLength;
      int8_t expected = block.slot;
      // Only an entry that still names this slot is cleared.
      if (index < map->capacity)
        map->entries[index].compare_exchange_strong(expected, -1);
      _carryOver(map, index, block.slot, -1);
    }
    block.endClaim(StreamingBlock::Free);
    _freeSlots.fetch_or(1u << block.slot);
    return;
  }
}

void AudioStreamingBuffer::_requestFill(StreamingBlock* block) {
  if (!block || block->filled.load())
    return;
  int32_t expected = StreamingBlock::Idle;
  if (block->state.compare_exchange_strong(expected, StreamingBlock::Requested))
    _wakeStreamer();
}

void AudioStreamingBuffer::_wakeStreamer() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (_streamerSleeping.load(std::memory_order_relaxed) && _streamerSleeping.exchange(false, std::memory_order_relaxed))
    sem_post(&_wake);
}

BlockHandle AudioStreamingBuffer::_acquireNeighbour(BlockMap* map, const BlockHandle& handle, bool next) {
  if (!handle)
    return {};
  const int32_t index = handle->startFrame.load() / kBlockLength + (next ? 1 : -1);
  return index < 0 ? BlockHandle() : _acquireBlock(map, index * kBlockLength);
}

bool AudioStreamingBuffer::_isNeighbourResident(BlockMap* map, const StreamingBlock* block, bool next) const {
  if (!block)
    return false;
  const int32_t index = block->startFrame.load() / kBlockLength + (next ? 1 : -1);
  if (index < 0 || index >= map->count.load())
    return true;
  return map->entries[index].load() != -1;
}

void AudioStreamingBuffer::_prefetchAround(BlockMap* map, const BlockHandle& handle, bool requestSelf) {
  if (requestSelf)
    _requestFill(handle.get());
  _nextNeighbour = _acquireNeighbour(map, handle, true);
  _requestFill(_nextNeighbour.get());
  _previousNeighbour = _acquireNeighbour(map, handle, false);
  _requestFill(_previousNeighbour.get());
}

// ---- reads ------------------------------------------------------------------------------------------

// Inline: it runs for every frame a reader reads.
inline const StreamingBlock* AudioStreamingBuffer::_recentHolding(int32_t first, int32_t last) const {
  const auto serves = [first, last](const StreamingBlock* block) {
    return block && block->holds(first) && block->holds(last) &&
           block->neighboursRequested.load(std::memory_order_relaxed);
  };
  if (serves(_recentA.get()))
    return _recentA.get();
  return serves(_recentB.get()) ? _recentB.get() : nullptr;
}

bool AudioStreamingBuffer::getFrame(int32_t frame, bool reverse, float* left, float* right) {
  // The common case in play, a frame of one of the two blocks read last (a key-locked reader's
  // splices and a loop read two at once), needs neither the map nor a reader's stay.
  if (frame <= _length.load(std::memory_order_relaxed)) {
    if (const StreamingBlock* block = _recentHolding(frame, frame)) {
      _readSample(*block, frame, left, right);
      return true;
    }
  }
  ReaderEpochs::Scope reading(_mapReaders);
  BlockMap* map = _map.load();
  if (map->count.load() == 0 || frame < 0 || frame > _length.load()) {
    *left = *right = 0.0f;
    return true;
  }
  BlockHandle fresh;
  StreamingBlock* block = nullptr;
  if (_recentA && _recentA->holds(frame)) {
    block = _recentA.get();
  } else if (_recentB && _recentB->holds(frame)) {
    block = _recentB.get();
  } else {
    fresh = _acquireBlock(map, frame);
    if (!fresh) {
      *left = *right = 0.0f;
      return false;
    }
    _requestFill(fresh.get());
    block = fresh.get();
  }
  if (!block->neighboursRequested.load() || fresh) {
    const bool next = !reverse;
    if (!_isNeighbourResident(map, block, next)) {
      BlockHandle self = BlockHandle::hold(block);
      _prefetchAround(map, self, true);
    }
    block->neighboursRequested.store(1);
  }
  _readSample(*block, frame, left, right);
  if (fresh) {
    _recentB = std::move(_recentA);
    _recentA = std::move(fresh);
  }
  return true;
}

void AudioStreamingBuffer::readInterpolated(double position, bool reverse, bool cubic, double* left, double* right) {
  if (position < 0.0) {
    *left = *right = 0.0;
    return;
  }
  const int32_t d = static_cast<int32_t>(position);
  const double t = position - d;
  float l[4] = {};
  float r[4] = {};
  if (t == 0.0) {
    getFrame(d, reverse, &l[1], &r[1]);
    *left = l[1];
    *right = r[1];
    return;
  }
  if (cubic) {
    for (int k = 0; k < 4; ++k)
      getFrame(d - 1 + k, reverse, &l[k], &r[k]);
  } else {
    getFrame(d, reverse, &l[1], &r[1]);
    getFrame(d + 1, reverse, &l[2], &r[2]);
  }
  *left = interpolate(l + 1, t, cubic);
  *right = interpolate(r + 1, t, cubic);
}

bool AudioStreamingBuffer::readResidentInterpolated(double position, bool cubic, double* left, double* right) {
  return readResidentInterpolated(&position, 1, cubic, left, right) == 1;
}

int32_t AudioStreamingBuffer::readResidentInterpolated(const double* positions, int32_t count, bool cubic, double* left,
                                                       double* right) {
  const int32_t length = _length.load(std::memory_order_relaxed);
  // The block found for one frame serves the next ones while it holds them: the search among the
  // two read last happens only when the run crosses out of it.
  const StreamingBlock* held = nullptr;
  int32_t start = 0;
  for (int32_t i = 0; i < count; ++i) {
    const double position = positions[i];
    if (!(position >= 0.0))
      return i;
    const int32_t d = static_cast<int32_t>(position);
    const double t = position - d;
    const int32_t first = t != 0.0 && cubic ? d - 1 : d;
    const int32_t last = t == 0.0 ? d : cubic ? d + 2 : d + 1;
    if (last > length)
      return i;
    // The block's frames are contiguous: its first and last frame stand for all between.
    if (!held || first < start || last - start >= held->length) {
      held = _recentHolding(first, last);
      if (!held)
        return i;
      start = held->startFrame.load(std::memory_order_relaxed);
    }
    const float* samples = held->filled.load(std::memory_order_acquire) ? held->data : kSilence;
    const float* l = samples + (d - start);
    const float* r = l + held->length;
    if (t == 0.0) {
      left[i] = *l;
      right[i] = *r;
    } else {
      left[i] = interpolate(l, t, cubic);
      right[i] = interpolate(r, t, cubic);
    }
  }
  return count;
}

bool AudioStreamingBuffer::readFrames(int32_t start, int32_t count, float* left, float* right) {
  ReaderEpochs::Scope reading(_mapReaders);
  BlockMap* map = _map.load();
  const int32_t length = _length.load();
  bool complete = true;
  for (int32_t i = 0; i < count;) {
    const int32_t frame = start + i;
    int32_t n = count - i;
    const float* samples = nullptr;
    BlockHandle held;
    if (frame < 0) {
      n = std::min(n, -frame);
    } else if (frame <= length) {
      held = _acquireBlock(map, frame);
      const int32_t blockStart = frame / kBlockLength * kBlockLength;
      n = std::min({n, blockStart + kBlockLength - frame, length + 1 - frame});
      if (held) {
        _requestFill(held.get());
        _requestFill(_acquireNeighbour(map, held, true).get());
        if (held->filled.load(std::memory_order_acquire))
          samples = held->data + (frame - blockStart);
      }
      complete &= samples != nullptr;
    }
    if (samples) {
      std::copy(samples, samples + n, left + i);
      std::copy(samples + kBlockLength, samples + kBlockLength + n, right + i);
    } else {
      std::fill(left + i, left + i + n, 0.0f);
      std::fill(right + i, right + i + n, 0.0f);
    }
    i += n;
  }
  return complete;
}

void AudioStreamingBuffer::_readSample(const StreamingBlock& block, int32_t frame, float* left, float* right) const {
  const int32_t offset = frame - block.startFrame.load(std::memory_order_relaxed);
  const float* samples = block.filled.load(std::memory_order_acquire) ? block.data : kSilence;
  *left = samples[offset];
  *right = samples[block.length + offset];
}

void AudioStreamingBuffer::setCursor(int cursor, int32_t position) {
  if (cursor < 0 || cursor >= kCursors)
    return;
  ReaderEpochs::Scope reading(_mapReaders);
  BlockMap* map = _map.load();
  BlockHandle current = _acquireBlock(map, position);
  BlockHandle previous = _acquireNeighbour(map, current, false);
  BlockHandle next = _acquireNeighbour(map, current, true);
  _requestFill(current.get());
  _requestFill(previous.get());
  _requestFill(next.get());
  _cursors[cursor][0] = std::move(current);
  _cursors[cursor][1] = std::move(previous);
  _cursors[cursor][2] = std::move(next);
}

BlockHandle AudioStreamingBuffer::getWindow(int32_t start, int32_t count) {
  BlockHandle held = BlockHandle::hold(&_window);
  if (_window.useCount.load() != 1 || count > kWindowLength)
    return {};
  const int32_t windowStart = _window.startFrame.load();
  // A window not placed yet (start -1) holds nothing.
  if (windowStart >= 0) {
    const int32_t diff = start - windowStart;
    if (diff >= 0) {
      if (_window.validFrames.load() - diff >= count)
        return held;
      if (kWindowLength - diff >= count)
        return {};  // there once the window is filled
    }
  }
  held.reset();
  if (_claim(_window)) {
    _window.endClaim();
    _window.startFrame.store(start);
    int32_t expected = StreamingBlock::Idle;
    if (_window.state.compare_exchange_strong(expected, StreamingBlock::Requested))
      _wakeStreamer();
  }
  return {};
}

const float* AudioStreamingBuffer::windowSamples(int channel, int32_t start, int32_t count) {
  if (_windowHold) {
    const int32_t windowStart = _windowHold->startFrame.load();
    if (windowStart > start || windowStart + _windowHold->validFrames.load() - start <= count)
      _windowHold.reset();
  }
  if (!_windowHold)
    _windowHold = getWindow(start, count);
  if (!_windowHold)
    return nullptr;
  const float* samples = _windowHold->filled.load(std::memory_order_acquire) ? _window.data : kSilence;
  return samples + (channel != 0 ? kWindowLength : 0) + (start - _windowHold->startFrame.load());
}
