#pragma once
// The limiter the Device runs on its master and cue outputs: a stereo peak limiter (DXELimiter)
// tuned by four constants, "/Constants/LimiterAttackTime", "LimiterHoldTime", "LimiterReleaseTime"
// (milliseconds) and "LimiterThresholdLevel" (dB). A constant's new value reaches the processing at
// the next change of the sample rate. Its limiting state goes to the engine listener as the master's
// or the cue's notification.
//
// Threads. Construction, the constants' handler, setSampleRate and reportLimiting: engine thread
// (setSampleRate while no block runs). process: audio thread. The stored constants belong to the
// engine thread; see DXELimiter for the limiting flag.

#include <memory>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "engine/effects/Limiter.h"
#include "engine/effects/dsp/DXELimiter.h"

class EngineListener;

class OutputLimiter : public Limiter, public Property::Observer {
public:
  OutputLimiter(bool master, EngineListener* listener);
  ~OutputLimiter() override;

  void stateChanged(Property* property) override;

  void process(double* left, double* right, int frames) override;
  void reportLimiting() override;
  /// Another rate resets the processing and applies the constants; the same rate does nothing.
  void setSampleRate(double sampleRate) override;

  const DXELimiter& dsp() const { return *_dsp; }

private:
  std::unique_ptr<DXELimiter> _dsp;
  ilx::RefPtr<Property> _attackConstant, _holdConstant, _releaseConstant, _thresholdConstant;

  // Engine thread only.
  float _attackTime = 0.0f;
  float _holdTime = 10.0f;
  float _releaseTime = 2.0f;
  float _threshold = -0.3f;
  double _sampleRate = 0.0;
};
