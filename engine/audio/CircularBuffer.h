#pragma once
// The queue of stereo frames between the audio thread, which records blocks into it, and a
// recorder's writer, which takes them out in chunks: a fixed ring of kFrames frames per channel,
// allocated once by the constructor, whatever the sample rate.
//
// A block is stored whole or not at all: a block that does not fit into the free space is refused,
// so frames not yet read are never overwritten and the file never holds half a block.
//
// Threads: one producer (write, on the audio thread) and one consumer at a time (read, count,
// discard: the writer thread while it runs, else the engine thread, which takes over only after the
// writer thread has ended). Each side owns its index; _count is the only shared value: the producer
// stores the frames, then adds to _count (release); the consumer reads _count (acquire) before it
// reads frames, then subtracts what it read (release), which the producer reads (acquire) before it
// reuses those slots. No lock, no allocation, no system call.

#include <algorithm>
#include <atomic>
#include <vector>

class CircularBuffer {
public:
  /// Frames per channel: one second at 44.1 kHz.
  static constexpr int kFrames = 44100;

  CircularBuffer();
  CircularBuffer(const CircularBuffer&) = delete;
  CircularBuffer& operator=(const CircularBuffer&) = delete;

  /// Producer: appends frames frames of left and right when they all fit; false, storing nothing,
  /// when they do not.
  bool write(const double* left, const double* right, int frames) noexcept;

  /// Consumer: takes up to maxFrames of the oldest frames, handing them to
  /// take(const double* left, const double* right, int frames, int offset) in one or two contiguous
  /// runs (offset counts the frames handed before); returns how many were taken.
  template <class Take>
  int read(int maxFrames, Take&& take) noexcept {
    int frames = _count.load(std::memory_order_acquire);
    if (frames > maxFrames)
      frames = maxFrames;
    int done = 0;
    while (done < frames) {
      const int run = std::min(frames - done, kFrames - _readIndex);
      take(_left.data() + _readIndex, _right.data() + _readIndex, run, done);
      _readIndex = (_readIndex + run) % kFrames;
      done += run;
    }
    _count.fetch_sub(frames, std::memory_order_release);
    return frames;
  }

  /// The number of frames stored and not yet read (exact on the consumer's side, a snapshot
  /// elsewhere).
  int count() const noexcept { return _count.load(std::memory_order_acquire); }
  /// Consumer: drops every frame stored so far.
  void discard() noexcept;

private:
  // Sized once by the constructor, never resized.
  std::vector<double> _left, _right;
  int _writeIndex = 0;  // producer only
  int _readIndex = 0;   // consumer only
  // Frames stored and not yet read: added to by the producer, subtracted from by the consumer.
  std::atomic<int> _count{0};
};
