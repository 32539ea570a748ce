/*
 * Two rings share one write index, so left and right stay paired. push() fills them across calls
 * of any size and, at each hop boundary, calls transform(), which lays the pairs out oldest first
 * in the interleaved work buffer and runs the FFT in place.
 */
#include "engine/signalpath/timecode/FrameRing.h"

#include <algorithm>

int FrameRing::push(const float* left, const float* right, float* outRe, float* outIm, int* inCount, int* bins, int hop,
                    bool transform) {
  for (int i = 0; i < *inCount; ++i) {
    _left[_writeIndex] = left[i];
    _right[_writeIndex] = right[i];
    _writeIndex = (_writeIndex + 1) & kMask;
    if (++_sinceFrame < hop)
      continue;
    _sinceFrame = 0;
    const int r = std::min(transform ? this->transform() : 0, *bins);
    for (int k = 0; k < r; ++k) {
      outRe[k] = _work[2 * k];
      outIm[k] = _work[2 * k + 1];
    }
    // With transform off or no room for bins, the boundary only restarts the hop count and the
    // loop goes on with the remaining input.
    if (r > 0) {
      *inCount = i + 1;
      *bins = r;
      return r;
    }
  }
  *bins = 0;
  return 0;
}

void FrameRing::reset() {
  _left.fill(0.0f);
  _right.fill(0.0f);
  _work.fill(0.0f);
  _writeIndex = 0;
  _sinceFrame = 0;
}

void FrameRing::load(const float* left, const float* right) {
  std::copy(left, left + kLength, _left.begin());
  std::copy(right, right + kLength, _right.begin());
  // _sinceFrame keeps its value here; setSinceFrame() restores it separately.
  _writeIndex = 0;
}

void FrameRing::read(float* left, float* right) const {
  for (int n = 0; n < kLength; ++n) {
    left[n] = _left[(_writeIndex + n) & kMask];
    right[n] = _right[(_writeIndex + n) & kMask];
  }
}

int FrameRing::transform() {
  for (int n = 0; n < kLength; ++n) {
    const int at = (_writeIndex + n) & kMask;
    _work[2 * n] = _left[at];
    _work[2 * n + 1] = _right[at];
  }
  _fft.forward(_work.data());
  return kLength;
}
