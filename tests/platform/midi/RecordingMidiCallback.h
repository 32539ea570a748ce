#pragma once
// An input callback that keeps what arrives (bytes and time stamps) for the test thread to read.

#include <mutex>
#include <vector>

#include "platform/midi/MidiPortSystem.h"
#include "support/WaitUntil.h"

struct ReceivedMessage {
  std::vector<uint8_t> bytes;
  double timeStamp = 0.0;
};

class RecordingMidiCallback : public Velk::MidiInputCallback {
public:
  void handleIncomingMidiMessage(Velk::MidiInputPort&, const juce::MidiMessage& message) override {
    std::lock_guard<std::mutex> guard(_lock);
    _received.push_back({std::vector<uint8_t>(message.getRawData(), message.getRawData() + message.getRawDataSize()),
                         message.getTimeStamp()});
  }

  std::vector<ReceivedMessage> received() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _received;
  }

  bool waitFor(std::size_t count, int timeoutMs = 30000) const {
    return TestSupport::waitFor([&] { return received().size() >= count; }, timeoutMs);
  }

private:
  mutable std::mutex _lock;  // guards _received: written on the layer's input thread, read by the test
  std::vector<ReceivedMessage> _received;
};
