#pragma once
// A recording stand-in for the plug-in effect in a rack's VST place, and a plain effect that is not
// one. Neither processes audio: their DSP passes the block through.

#include <algorithm>

#include "engine/effects/VstEffect.h"
#include "fakes/CallLog.h"

/// An effect base (Effect or VstEffect) whose DSP passes the block through and shows no texts.
template <class Base>
class PassThroughEffect : public Base {
public:
  using Base::Base;

protected:
  void reset() override {}
  void updateValueText() override {}
  void applyParameters() override {}
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                    int count) override {
    std::copy(inLeft, inLeft + count, outLeft);
    std::copy(inRight, inRight + count, outRight);
  }
};

class FakeVstEffect : public PassThroughEffect<VstEffect> {
public:
  FakeVstEffect(CallLog& log, std::string name)
      : PassThroughEffect<VstEffect>(0, 44100.0, nullptr), _log(log), _name(std::move(name)) {}

  void learnButton() override { _log.record(_name, "learnButton"); }
  void learnKnob() override { _log.record(_name, "learnKnob"); }
  void stopLearning() override { _log.record(_name, "stopLearning"); }
  void shutdownHost() override { _log.record(_name, "shutdownHost"); }
  int parameterCount() override {
    _log.record(_name, "parameterCount");
    return parameters;
  }
  double parameterValue(int index) override {
    _log.record(_name, "parameterValue", index);
    return 0.125 * index;
  }
  QString parameterName(int index) override {
    _log.record(_name, "parameterName", index);
    return QStringLiteral("P%1").arg(index);
  }
  void setVisible(bool visible) override { _log.record(_name, "setVisible", visible); }
  void setWindowAllowed(bool allowed) override { _log.record(_name, "setWindowAllowed", allowed); }
  bool isWindowActive() override {
    _log.record(_name, "isWindowActive");
    return windowActive;
  }
  void setTrackedParameters(const QList<int>& indexes) override {
    _log.recordText(_name, "setTrackedParameters", indexText(indexes));
  }

  int parameters = 7;
  bool windowActive = false;

private:
  CallLog& _log;
  std::string _name;
};

class FakeBuiltInEffect : public PassThroughEffect<Effect> {
public:
  FakeBuiltInEffect() : PassThroughEffect<Effect>(0, 0, 44100.0, nullptr) {}
};
