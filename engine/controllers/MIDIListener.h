#pragma once
// The callback of one input port that the MIDI device analysis opened. While the analysis runs it
// hands identity answers to the handler; afterwards, once the input's MIDI device is open, it
// forwards every message to that device; otherwise it drops them.
//
// Threads: the port layer's input thread calls handleIncomingMidiMessage; the engine thread sets
// the mode and the device. The mode is an atomic; the device is swapped and used under _deviceLock,
// so once setDevice(nullptr) returns the old device is never called again. The output under test
// belongs to the handler's analysis and is guarded by the handler's analysis lock.

#include <atomic>
#include <mutex>

#include "platform/midi/MidiPortSystem.h"

class ControllerDeviceHandler;

class MIDIListener : public Velk::MidiInputCallback {
public:
  enum Mode { Idle = 0, Forward = 1, Analysis = 2 };

  explicit MIDIListener(ControllerDeviceHandler& handler) : _handler(handler) {}

  void setMode(int mode) { _mode.store(mode, std::memory_order_release); }
  int mode() const { return _mode.load(std::memory_order_acquire); }
  /// The device that Forward hands messages to (null: none).
  void setDevice(Velk::MidiInputCallback* device);
  /// Under the handler's analysis lock: the output whose identity request the next answer belongs
  /// to, -1 none.
  void setOutputUnderTest(int output) { _outputUnderTest = output; }
  int outputUnderTest() const { return _outputUnderTest; }

  void handleIncomingMidiMessage(Velk::MidiInputPort& source, const juce::MidiMessage& message) override;

private:
  ControllerDeviceHandler& _handler;
  std::atomic<int> _mode{Idle};
  int _outputUnderTest = -1;  // under the handler's analysis lock
  std::mutex _deviceLock;
  Velk::MidiInputCallback* _device = nullptr;  // under _deviceLock
};
