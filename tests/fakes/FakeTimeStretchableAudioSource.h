#pragma once
// A recording stand-in for a sampler's playable source: every call lands in the CallLog under the
// name "source" (load with its path as text and the flags and tempo as numbers).

#include "engine/sources/TimeStretchableAudioSource.h"
#include "fakes/CallLog.h"

class FakeTimeStretchableAudioSource : public TimeStretchableAudioSource {
public:
  explicit FakeTimeStretchableAudioSource(CallLog& log) : _log(log) {}

  void load(const QString& path, bool sampleMode, double bpm, bool threaded, bool trackFlag) override {
    _log.recordText("source", "load", path, sampleMode, bpm, threaded, trackFlag);
  }
  void setLoopActive(bool active, bool jump) override { _log.record("source", "setLoopActive", active, jump); }
  void setKeyLock(bool on) override { _log.record("source", "setKeyLock", on); }

private:
  CallLog& _log;
};
