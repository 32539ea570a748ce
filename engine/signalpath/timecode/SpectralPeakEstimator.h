#pragma once
// Finds the carrier of a timecode signal in the complex spectrum of each analysis frame: the strongest
// bin (signed, negative when the phasor turns backwards), smoothed by a running median, refined to a
// fraction of a bin by how far the peak turns from frame to frame over the last few frames (or, while
// the record changes speed fast, from the ratio of its neighbours), plus the frame's total power.
// Keeps the two previous spectra, so that the neighbour ratio can use the frame whose peak the
// median's output stands for. Heap only in its constructor.

#include <array>

#include "engine/signalpath/timecode/BinInterpolator.h"
#include "engine/signalpath/timecode/FrameRing.h"
#include "engine/signalpath/timecode/RunningMedian.h"

class SpectralPeakEstimator {
public:
  static constexpr int kBins = FrameRing::kLength;
  /// Frames over which the peak's turn is averaged.
  static constexpr int kRotationFrames = 16;

  SpectralPeakEstimator();

  /// Pushes *inCount pairs into the frame ring; when a frame completes (*bins ≥ 256 on return,
  /// *inCount the pairs consumed), writes its speed in bins, total power, peak power, peak bin
  /// (0..255, as used for the refinement) and the median window's spread. During warm-up the frame
  /// gives zeros and no spread.
  void process(const float* left, const float* right, int* inCount, int* bins, int hop, double* speed, double* power,
               double* peakPower, bool transform, int* peakBin, int* spread);
  /// Zeroes the spectra, the ring and the turns and restarts the warm-up (the bin median too when
  /// aligned).
  void reset();
  void resetBinMedian() { _binMedian->reset(); }
  /// Selects a fresh median of 3 or 5; other lengths change nothing.
  void setSmoothing(int length);
  void loadRing(const float* left, const float* right) { _ring.load(left, right); }
  void readRing(float* left, float* right) const { _ring.read(left, right); }
  int getRingPosition() const { return _ring.getSinceFrame(); }
  void setRingPosition(int samples) { _ring.setSinceFrame(samples); }
  /// History 1 (older false) or 2 (older true); returns the bins copied.
  int getHistory(float* re, float* im, bool older) const;
  int setHistory(const float* re, const float* im, bool older);
  void setBinWindow(const int* values) { _binMedian->setWindow(values); }
  void getBinWindow(int* out) const { _binMedian->getWindow(out); }
  /// The last kRotationFrames frames' peak frequencies (in bins, by the peak's turn since the frame
  /// before) and weights, newest first, copied out or in.
  void getRotationWindow(double* bins, double* weights) const;
  void setRotationWindow(const double* bins, const double* weights);
  void setWarmUpCount(int frames) { _warmUpCount = frames; }
  void setAligned(bool aligned) { _alignedInterpolation = aligned; }

private:
  using Spectrum = std::array<float, kBins>;

  void _shiftHistory();
  /// Replaces *speed by the peak's turn from frame to frame, averaged over the last frames, where
  /// that lies within a bin of the peak.
  void _refineByRotation(int bin, int signedBin, int hop, double* speed);

  Spectrum _power{};
  Spectrum _currentRe{}, _currentIm{};
  Spectrum _history1Re{}, _history1Im{};
  Spectrum _history2Re{}, _history2Im{};
  FrameRing _ring;
  BinInterpolator _interpolator;
  // Both lengths exist from construction, so that a change of smoothing never allocates.
  MedianOfThreeInt _binMedianOfThree;
  MedianOfFiveInt _binMedianOfFive;
  RunningMedian<int>* _binMedian = &_binMedianOfFive;
  // A ring over the last frames: the peak's frequency in bins by its turn since the frame before, and
  // that frame's weight; _rotationNext is the slot the next frame takes.
  std::array<double, kRotationFrames> _rotationBins{};
  std::array<double, kRotationFrames> _rotationWeights{};
  int _rotationNext = 0;
  int _warmUpCount = 0;
  bool _alignedInterpolation = true;
};
