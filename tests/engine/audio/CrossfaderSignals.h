#pragma once
// Stereo blocks for the crossfader tests: constant and seeded-noise sides, and a run of a
// crossfader over whole signals in blocks.

#include <algorithm>
#include <random>
#include <vector>

#include "engine/audio/Crossfader.h"

struct StereoSignal {
  std::vector<double> left, right;

  StereoSignal(int frames, double leftValue = 0.0, double rightValue = 0.0)
      : left(frames, leftValue), right(frames, rightValue) {}

  int frames() const { return static_cast<int>(left.size()); }
  StereoInput input(int offset = 0) const { return {left.data() + offset, right.data() + offset}; }
  StereoOutput output(int offset = 0) { return {left.data() + offset, right.data() + offset}; }
};

/// Uniform noise in -amplitude to amplitude, the same for the same seed.
inline StereoSignal noise(int frames, unsigned seed, double amplitude = 1.0) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
  StereoSignal signal(frames);
  for (int i = 0; i < frames; ++i) {
    signal.left[i] = uniform(generator);
    signal.right[i] = uniform(generator);
  }
  return signal;
}

/// Runs the whole of a and b through crossfader in blocks of blockSize frames (beat phase kept
/// running, no beat) and returns the output.
inline StereoSignal crossfade(Crossfader& crossfader, const StereoSignal& a, const StereoSignal& b,
                              int blockSize = 512) {
  StereoSignal out(a.frames());
  for (int offset = 0; offset < a.frames(); offset += blockSize) {
    const int count = std::min(blockSize, a.frames() - offset);
    crossfader.process(a.input(offset), b.input(offset), out.output(offset), count, -1.0, 0.0, false);
  }
  return out;
}
