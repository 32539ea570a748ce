#pragma once
// Drives one time-stretcher (Velk::TimeStretchKit) for a deck: feeds it source frames in chunks,
// spreads each chunk's processing over the frames that play the previous chunk, keeps the last two
// output chunks and answers single frames from them, linear or cubic by the Device's quality flag.
// Output before the stretcher delivers valid audio (after a start or a jump) reads as silence with
// status 2, for the élastique reader to cover.
//
// Threads: process and the setters run on the audio thread; setSampleRate may run on any other
// thread. The busy lock keeps them apart without the audio thread ever waiting: process takes it
// from 0 to 1 or plays silence; setSampleRate takes it from 0 to 3, polling every 10 ms, builds
// the new stretcher and buffers before that and frees the old ones after releasing it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/sources/stretch/ElastiqueGeneric.h"

class Device;
class DirectAccessSource;
namespace Velk {
class TimeStretchKit;
}

class ElastiqueDirect : public ElastiqueGeneric {
public:
  enum Status : int32_t { kNormal = 0, kSmallJump = 1, kNoOutput = 2 };

  /// Output frames after a start or a jump that read as silence while the stretcher settles.
  static constexpr int32_t kCoverFrames = 6144;

  /// mode: the stretcher's mode (the Device's time-stretch mode minus 1); the Device's quality flag
  /// picks the stretcher's engine at each creation. Creates the stretcher for 44100 Hz.
  ElastiqueDirect(std::shared_ptr<DirectAccessSource> source, int mode, Device* device);
  ~ElastiqueDirect() override;
  ElastiqueDirect(const ElastiqueDirect&) = delete;
  ElastiqueDirect& operator=(const ElastiqueDirect&) = delete;

  void setSampleRate(double rate) override;
  int32_t getLength() const override { return _stretchedLength; }
  void setStretchFactor(double factor, int32_t shift) override;
  void setReverse(bool reverse) override { _reverse = reverse; }
  void setScratching(bool scratching) override { _scratching = scratching; }
  void reset() override {}
  int32_t process(double position, double* left, double* right) override;
  void shiftPosition(int32_t frames) override { _pendingShift += frames; }
  void setPitch(double pitch) override { _pitch = pitch; }
  void release() override {}

private:
  struct Chunk {
    std::vector<float> left, right;
    int32_t start = -1, end = -1;
  };
  struct Kit;  // the stretcher with its buffers, built off the audio thread

  static std::unique_ptr<Kit> _buildKit(double rate, int mode, bool finer);
  void _clearState();
  void _produceFrame(int32_t index, double* left, double* right);
  void _peekFrame(int32_t index, double* left, double* right);
  void _advanceSteps(double step);
  void _finishChunk();
  void _startChunk(int32_t index);
  void _send(double factor);
  void _read(int32_t index, double* left, double* right);
  bool _qualityNormal() const;

  const std::shared_ptr<DirectAccessSource> _source;
  const int _mode;
  ilx::WeakPtr<Device> _device;
  const int32_t _trackLength;

  // Set on the audio thread (the deck calls the setters from its block), read by process.
  double _factor = 1.0;
  double _pitch = 1.0;
  int32_t _stretchedLength;
  bool _reverse = false;
  bool _scratching = false;  // stored for the interface; nothing reads it
  int32_t _pendingShift = 0;
  int32_t _pendingFactorShift = 0;

  // Busy lock: 0 free, 1 the audio thread produces a frame, 3 setSampleRate replaces the kit.
  // Everything below is touched only by the holder (compare-exchange acquire, store release).
  std::atomic<int32_t> _busy{0};
  double _sampleRate = 0.0;
  std::unique_ptr<Kit> _kit;
  int32_t _inputFadeLength = 0;
  int32_t _status = kNormal;
  int32_t _aCount = 2048;
  int32_t _nextOutputIndex = 0;
  int32_t _inputPosition = 0;
  int32_t _readPosition = 0;
  int32_t _framesNeeded = 1024;
  int32_t _skipCount = 0;
  bool _processing = false;
  int32_t _totalSteps = 0;
  int32_t _doneSteps = 0;
  double _stepCountdown = 0.0;
  double _stepLength = 1.0;
  int32_t _validFrom = -1;
  bool _discontinuity = false;
  bool _movingBackwards = false;
  double _lastProcessPosition = -1.0;
  double _lastProducedIndex = 0.0;
  double _sentFactor = -1.0;
  double _sentPitch = -1.0;
  bool _firstRun = true;
};
