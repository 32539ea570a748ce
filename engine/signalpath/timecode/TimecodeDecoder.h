#pragma once
// Turns the stereo control signal of a timecode record into per-hop speed (signed ratio, 1.0 = nominal
// forward), signal quality (0..1) and absolute position in timecode frames, in any of the nine signal
// generations. The tracker measures speed and quality; the detector, fed the same input delayed so that
// it lines up with the tracker's speeds, decodes positions.
//
// Threads: process, getDecodeError, getCurrentPosition, getBlockSpeed and getBlockQuality run on the
// audio thread; the setters, isEnabled and getGeneration on one settings thread at a time. The setters
// publish a settings record that process applies before its next chunk, so a generation change never
// frees or replaces anything under a running process. Everything is allocated in create: process and
// the setters never allocate or lock.

#include <array>
#include <memory>
#include <vector>

#include "engine/signalpath/timecode/TimecodeDecoderInterface.h"
#include "engine/signalpath/timecode/TimecodeDetector.h"
#include "engine/signalpath/timecode/TimecodeSettingsHandover.h"
#include "engine/signalpath/timecode/TimecodeTracker.h"
#include "engine/signalpath/timecode/TwoChannelRing.h"

class TimecodeDecoder : public TimecodeDecoderInterface {
public:
  /// A decoder for blocks of up to max(maxBlockFrames, 2048) frames at sampleRate.
  static std::unique_ptr<TimecodeDecoder> create(int maxBlockFrames, double sampleRate);
  ~TimecodeDecoder() override;

  /// A block longer than the input capacity yields count 0 and writes nothing.
  void process(const float* left, const float* right, int frames, double* speedOut, double* qualityOut,
               double* positionOut, int* count) override;
  /// In generation 5 capped at 2.49.
  double getDecodeError() const override;
  void setSampleRate(double hz) override;
  void setThreshold(double decibels) override;
  void setQualitySlope(double slope) override;
  void setEnabled(bool enabled) override;
  void setGeneration(int generation) override;

  /// The detector's extrapolated position; −1.0 when none is held or decoding is off.
  double getCurrentPosition() const;
  /// Speed and quality of the last block's first hop.
  double getBlockSpeed() const { return _speeds[0]; }
  double getBlockQuality() const { return _qualities[0]; }
  /// As last set (settings thread).
  bool isEnabled() const { return _desired.enabled; }
  int getGeneration() const { return _desired.generation; }
  /// Input frames a process call accepts.
  int inputCapacity() const { return _inputCapacity; }

private:
  TimecodeDecoder(int maxBlockFrames, double sampleRate);

  void _applySettings();
  void _applyGeneration(int generation);

  // Written and read by the setters and settings getters only (settings thread).
  TimecodeDecoderSettings _desired;
  // The settings thread publishes _desired into it, process takes it on the audio thread; lock-free.
  TimecodeSettingsHandover _handover;
  // Everything below belongs to the audio thread (after create).
  TimecodeDecoderSettings _applied;
  std::array<float, PilotCorrelator::kTaps> _pilotCos{};
  std::array<float, PilotCorrelator::kTaps> _pilotSin{};
  int _inputCapacity;
  TimecodeTracker _tracker;
  std::unique_ptr<TimecodeDetector> _detector;
  TwoChannelRing _delayLine;
  // Per-hop results: the tracker writes up to frames/32 + 1 of them, the detector reads one more.
  std::vector<double> _speeds;
  std::vector<double> _qualities;
  std::vector<int> _peakSpreads;
  // The block's input, non-finite samples silenced; the tracker filters it in place.
  std::vector<float> _inputLeft;
  std::vector<float> _inputRight;
  // The same input out of the delay line, for the detector.
  std::vector<float> _delayedLeft;
  std::vector<float> _delayedRight;
  std::array<int, TimecodeDetector::kMaxCarriers> _carrierBins{};
  std::vector<double> _symbolsI;
  std::vector<double> _symbolsQ;
  std::vector<int> _codeWords;
  std::vector<double> _frameErrors;
  std::vector<double> _positions;
};
