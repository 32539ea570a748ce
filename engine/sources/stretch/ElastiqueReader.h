#pragma once
// The deck's reader in the élastique time-stretch modes: renders through ElastiqueDirect and
// cross-fades to a BasicTSReader wherever the stretcher cannot deliver: factors outside 0.2 to 5,
// jumps of the play position (the stretcher keeps playing the old place for the fade), the
// stretcher's start-up, reverse play, and while forced; once forced and faded over, the stretcher
// rests.
//
// Threads: process and the setters the scratch deck calls per frame run on the audio thread;
// setSampleRate may run on another thread at the same time (ElastiqueDirect hands the new stretcher
// to its worker and covers the change as a new start; the two values the rate sets here are atomics
// read by process). The stretcher itself runs on ElastiqueDirect's worker thread.

#include <atomic>
#include <memory>

#include "engine/sources/stretch/BasicTSReader.h"
#include "engine/sources/stretch/ElastiqueDirect.h"
#include "engine/sources/stretch/GenericTimeStretchReader.h"

class Device;
class DirectAccessSource;

class ElastiqueReader : public GenericTimeStretchReader {
public:
  /// Frames the basic reader plays at least after a jump or a failure of the stretcher.
  static constexpr int32_t kForceBasicFrames = 6144;
  /// Factors the stretcher is used for.
  static constexpr double kMinFactor = 0.2;
  static constexpr double kMaxFactor = 5.0;

  /// mode: the Device's time-stretch mode (1 and above select this reader).
  ElastiqueReader(std::shared_ptr<DirectAccessSource> source, int mode, Device* device);

  void setSampleRate(double rate) override;
  int32_t getLength() override { return _direct.getLength(); }
  void setStretchFactor(double factor, int32_t shift) override;
  void setReverse(bool reverse) override;
  void setScratching(bool scratching) override { _direct.setScratching(scratching); }
  void process(double position, double* left, double* right) override;
  void setLoopActive(bool active) override { _loopActive = active; }
  void setValuePair(int32_t first, int32_t second) override {
    _valuePair[0] = first;
    _valuePair[1] = second;
  }
  void setBeatMap(std::shared_ptr<BeatMap>) override {}
  void setBeatDetector(std::shared_ptr<BeatDetector>) override {}
  void alignPosition(int32_t frames) override;
  void setRate(double rate) override { _direct.setPitch(rate); }
  void setForceBasic(bool force) override { _forceBasic = force; }
  void release() override { _direct.release(); }

  /// The share of the basic reader in the output: 0 the stretcher alone, 1 the basic reader alone.
  double mix() const { return _mix; }
  /// Whether the stretcher's worker has rendered what play needs next (see ElastiqueDirect::served).
  bool served() const { return _direct.served(); }
  /// Frames the worker had not rendered in time, which the basic reader covered.
  int64_t lateFrames() const override { return _direct.lateFrames(); }

private:
  void _startJump(double position);

  const std::shared_ptr<DirectAccessSource> _source;
  ElastiqueDirect _direct;
  BasicTSReader _basic;

  // Written by setSampleRate (any thread), read by process (audio thread); relaxed, single values.
  std::atomic<int32_t> _jumpThreshold{176};
  std::atomic<double> _fadeStep{1.0 / 176};
  double _sampleRate;  // setSampleRate's thread only

  // Audio thread.
  double _factor = 1.0;
  bool _reverse = false;
  bool _forceBasic = false;
  double _mix = 0.0;
  bool _basicResetNeeded = false;
  int32_t _kitStatus = ElastiqueDirect::kNormal;
  int32_t _jumpCountdown = 0;
  double _lastPosition = 0.0;
  double _positionOffset = 0.0;
  int32_t _forceBasicCountdown = 0;
  bool _elastiqueResetNeeded = false;
  bool _loopActive = false;        // stored for the interface; nothing reads it
  int32_t _valuePair[2] = {0, 0};  // stored for the interface; nothing reads it
};
