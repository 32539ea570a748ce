#pragma once
// A clock output that records every byte it is asked to send with the clock time it was sent at, as
// a MIDI device's clock output would put them on the wire: 0xF8 clock, 0xFA start, 0xFC stop.
// Thread-safe: the sender thread writes while a test reads.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/controllers/MidiBeatClockSender.h"

class RecordingClockOutput : public MidiBeatClockSender {
public:
  static constexpr uint8_t kClock = 0xF8;
  static constexpr uint8_t kStart = 0xFA;
  static constexpr uint8_t kStop = 0xFC;

  struct Message {
    uint8_t byte;
    double time;
  };

  explicit RecordingClockOutput(std::function<double()> now) : _now(std::move(now)) {}

  void sendClock() override { _add(kClock); }
  void sendStart() override { _add(kStart); }
  void sendStop() override { _add(kStop); }

  std::vector<Message> messages() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _messages;
  }
  int count(uint8_t byte) const {
    std::lock_guard<std::mutex> guard(_lock);
    int n = 0;
    for (const Message& message : _messages)
      n += message.byte == byte;
    return n;
  }
  void clear() {
    std::lock_guard<std::mutex> guard(_lock);
    _messages.clear();
  }

private:
  void _add(uint8_t byte) {
    const double time = _now();
    std::lock_guard<std::mutex> guard(_lock);
    _messages.push_back({byte, time});
  }

  std::function<double()> _now;
  mutable std::mutex _lock;
  std::vector<Message> _messages;
};
