#pragma once
// Collects a stereo signal in a 256-pair ring and, every hop samples, transforms the newest 256 pairs
// (left + j·right, no window) into a complex spectrum. Heap only in its constructor.

#include <array>

#include "engine/signalpath/timecode/Fft256.h"

class FrameRing {
public:
  static constexpr int kLength = Fft256::kLength;

  /// Stores input pairs until hop samples have passed since the last frame, then transforms (when
  /// transform is set) and copies up to *bins bins to outRe/outIm. Completes at most one frame per
  /// call: on a frame *inCount becomes the pairs consumed and *bins the bins written (returned);
  /// otherwise everything is consumed and *bins and the result are 0.
  int push(const float* left, const float* right, float* outRe, float* outIm, int* inCount, int* bins, int hop,
           bool transform);
  /// Zeroes the rings, the work buffer and both counters.
  void reset();
  /// Loads 256 pairs, oldest first; the write index restarts at 0.
  void load(const float* left, const float* right);
  /// Copies the 256 pairs out, oldest first.
  void read(float* left, float* right) const;
  int getSinceFrame() const { return _sinceFrame; }
  void setSinceFrame(int samples) { _sinceFrame = samples; }
  /// Transforms the stored pairs into the work buffer; returns 256.
  int transform();

private:
  static constexpr int kMask = kLength - 1;

  int _writeIndex = 0;
  int _sinceFrame = 0;
  std::array<float, kLength> _left{};
  std::array<float, kLength> _right{};
  std::array<float, 2 * kLength> _work{};
  Fft256 _fft;
};
