#pragma once
// Measures how fast and in which direction a timecode record turns, and how strong its signal is: the
// carrier's left + j·right phasor is decimated, high-passed and transformed every hop samples; the
// strongest (signed) bin, refined to a fraction of a bin, gives the speed, and the smoothed total power
// through a soft threshold gives a quality from 0 to 1 that also gates the speed. One thread at a time;
// heap only in the constructor.

#include "engine/signalpath/timecode/FastArctangent.h"
#include "engine/signalpath/timecode/HalfbandDecimator.h"
#include "engine/signalpath/timecode/RunningMedian.h"
#include "engine/signalpath/timecode/ShelvingFilter.h"
#include "engine/signalpath/timecode/SpectralPeakEstimator.h"

class TimecodeTracker {
public:
  /// nominalRate: the rate the speed scale refers to; hop: decimated samples between frames;
  /// warmUp false lets the first frames give results at once; speedScale: speed per bin.
  TimecodeTracker(double nominalRate, int hop, int maxStages, bool warmUp, double speedScale);

  /// Filters left/right in place and writes one speed, quality (0..1) and peak spread per completed
  /// frame; *count receives their number, which the caller must have room for:
  /// frames/(hop·2^stages) + 1.
  void process(float* left, float* right, int frames, double* speeds, double* levels, int* spreads, int* count,
               double sampleRate);
  void setQualitySlope(double slope) { _qualitySlope = slope; }
  /// The level in dB at which the quality crosses 0.5.
  void setThreshold(double decibels) { _thresholdDb = decibels; }
  /// Gain of the band below the input filters' corner.
  void setLowBandGain(double gain);
  /// Corner of the input filters at the decimated rate.
  void setCornerFrequency(double hertz);
  /// Clears every signal memory and restarts the warm-up.
  void reset();

  // ---- state transfer ---------------------------------------------------------------------------------
  void loadRing(const float* left, const float* right) { _estimator.loadRing(left, right); }
  void readRing(float* left, float* right) const { _estimator.readRing(left, right); }
  int getRingPosition() const { return _estimator.getRingPosition(); }
  void setRingPosition(int samples) { _estimator.setRingPosition(samples); }
  void getHistory(float* re, float* im, bool older) const { _estimator.getHistory(re, im, older); }
  void setHistory(const float* re, const float* im, bool older) { _estimator.setHistory(re, im, older); }
  void getRotationWindow(double* bins, double* weights) const { _estimator.getRotationWindow(bins, weights); }
  void setRotationWindow(const double* bins, const double* weights) { _estimator.setRotationWindow(bins, weights); }
  void setBinWindow(const int* values) { _estimator.setBinWindow(values); }
  void getBinWindow(int* out) const { _estimator.getBinWindow(out); }
  void setLevelWindow(const double* values) { _levelMedian->setWindow(values); }
  void getLevelWindow(double* out) const { _levelMedian->getWindow(out); }
  void setFilterStateLeft(float state) { _filterLeft.setState(state); }
  void setFilterStateRight(float state) { _filterRight.setState(state); }
  float getFilterStateLeft() const { return _filterLeft.getState(); }
  float getFilterStateRight() const { return _filterRight.getState(); }
  /// Per active stage: branch A states, branch B states, held sample; then the phase counter.
  void loadDecimatorState(const double* left, const double* right);
  void saveDecimatorState(double* left, double* right) const;
  int decimatorStateSize() const;

  // ---- settings -----------------------------------------------------------------------------------------
  int getHop() const { return _hop; }
  void setHop(int hop) { _hop = hop; }
  int getStages() const { return _stages; }
  /// Sets stages (ignored as a whole outside 0..maxStages), hop, median length 3 or 5 (others keep the
  /// medians) and aligned interpolation.
  void configure(int stages, int hop, int smoothing, bool aligned);
  int getRawPeakBin() const { return _rawPeakBin; }
  void setRawPeakBin(int bin) { _rawPeakBin = bin; }
  double getSpeedScale() const { return _speedScale; }
  void setSpeedScale(double scale) { _speedScale = scale; }

private:
  HalfbandDecimator _decimator;
  SpectralPeakEstimator _estimator;
  // Both lengths exist from construction, so that a change of smoothing never allocates.
  MedianOfThreeDouble _levelMedianOfThree;
  MedianOfFiveDouble _levelMedianOfFive;
  RunningMedian<double>* _levelMedian = &_levelMedianOfFive;
  ShelvingFilter _filterLeft{false};
  ShelvingFilter _filterRight{false};
  FastArctangent _arctangent;
  int _hop;
  int _rawPeakBin = 0;
  int _stages;
  double _thresholdDb = 0.0;
  double _speedScale;
  double _qualitySlope = 10.0;
  double _nominalRate;
  int _maxStages;
};
