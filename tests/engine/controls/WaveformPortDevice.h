#pragma once
// The ReWire device as the waveform node reaches it on a real panel port: each frame goes through
// the engine's pipe handler, which waits while the pipe is full, and its delegate, whose peer is
// always there.

#include "common/transport/ReWireMessageHandler.h"
#include "fakes/FakeReWireDevice.h"

class WaveformPortEnd : public Velk::ReWireMessageHandlerDelegate {
public:
  bool isPeerAlive() override { return true; }
  void collectAll() override {}
  void hangStarted() override {}
  void hangEnded() override {}
};

class WaveformPortDevice : public FakeReWireDevice {
public:
  explicit WaveformPortDevice(Velk::ReWireMessageHandlerManager& engine) : _engine(engine) {}
  void sendPipeData(int pipe, const char* data, int size) override { _engine.handler(pipe)->sendMessage(data, size); }

private:
  Velk::ReWireMessageHandlerManager& _engine;
};
