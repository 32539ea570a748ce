#pragma once
// A recording stand-in for the plug-in effect in a rack's VST place, and a plain effect that is not
// one.

#include "engine/effects/VstEffect.h"
#include "fakes/CallLog.h"

class FakeVstEffect : public VstEffect {
public:
  FakeVstEffect(CallLog& log, std::string name) : _log(log), _name(std::move(name)) {}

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

  int parameters = 7;

private:
  CallLog& _log;
  std::string _name;
};

class FakeBuiltInEffect : public Effect {};
