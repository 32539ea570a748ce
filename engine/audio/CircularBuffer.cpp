/*
 * Stores blocks in up to two runs around the ring's end and empties it through read.
 */
#include "engine/audio/CircularBuffer.h"

#include <algorithm>

CircularBuffer::CircularBuffer() : _left(kFrames), _right(kFrames) {}

bool CircularBuffer::write(const double* left, const double* right, int frames) noexcept {
  if (frames > kFrames - _count.load(std::memory_order_acquire))
    return false;
  int done = 0;
  while (done < frames) {
    // With _writeIndex at 44050, 100 frames go in as 50 up to the end and 50 from index 0.
    const int run = std::min(frames - done, kFrames - _writeIndex);
    std::copy_n(left + done, run, _left.data() + _writeIndex);
    std::copy_n(right + done, run, _right.data() + _writeIndex);
    _writeIndex = (_writeIndex + run) % kFrames;
    done += run;
  }
  _count.fetch_add(frames, std::memory_order_release);
  return true;
}

void CircularBuffer::discard() noexcept {
  read(kFrames, [](const double*, const double*, int, int) {});
}
