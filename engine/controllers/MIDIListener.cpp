/*
 * Passes each incoming message on, or drops it, according to the mode.
 */
#include "engine/controllers/MIDIListener.h"

#include "engine/controllers/ControllerDeviceHandler.h"

void MIDIListener::setDevice(Velk::MidiInputCallback* device) {
  std::lock_guard<std::mutex> guard(_deviceLock);
  _device = device;
}

void MIDIListener::handleIncomingMidiMessage(Velk::MidiInputPort& source, const juce::MidiMessage& message) {
  switch (mode()) {
    case Forward: {
      // Held through the call, so setDevice waits for a running delivery; the device must not call
      // setDevice from inside it.
      std::lock_guard<std::mutex> guard(_deviceLock);
      if (_device)
        _device->handleIncomingMidiMessage(source, message);
      break;
    }
    case Analysis:
      if (message.isSysEx())
        _handler.handleIdentityAnswer(*this, source, message);
      break;
    default:
      break;
  }
}
