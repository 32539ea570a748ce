#pragma once
// The face of a timecode decoder as a deck's signal path uses it: one process call per chunk of
// control input, the decode error after it, and the settings. Lets the signal path run against a
// scripted decoder in tests.
//
// Threads: process and getDecodeError run on the audio thread; the setters come from the deck's
// settings handlers on one other thread at a time and take effect at the start of the next process.

class TimecodeDecoderInterface {
public:
  virtual ~TimecodeDecoderInterface() = default;

  /// Decodes frames pairs of control input. count is the room in the three output arrays on entry and
  /// the number of results written on return: per hop the signed speed ratio, the signal quality 0..1
  /// and the position in timecode frames (−1.0 where there is none).
  virtual void process(const float* left, const float* right, int frames, double* speedOut, double* qualityOut,
                       double* positionOut, int* count) = 0;
  /// The smoothed decode error of the latest frames; −1.0 while position decoding is off.
  virtual double getDecodeError() const = 0;

  virtual void setSampleRate(double hz) = 0;
  /// Carrier level (dB) at which the quality crosses 0.5.
  virtual void setThreshold(double decibels) = 0;
  /// Steepness of the quality curve around the threshold.
  virtual void setQualitySlope(double slope) = 0;
  /// Position decoding on or off; speed and quality flow either way.
  virtual void setEnabled(bool enabled) = 0;
  /// Signal generation 0..8; other values change nothing.
  virtual void setGeneration(int generation) = 0;
};
