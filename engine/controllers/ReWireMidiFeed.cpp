#include "engine/controllers/ReWireMidiFeed.h"

#include <chrono>

#include "platform/midi/MidiMessageFactory.h"

ReWireMidiFeed::Message ReWireMidiFeed::convert(const unsigned char event[3]) {
  const int kind = event[0] & 0xF0;
  const int channel = (event[0] & 0x0F) + 1;
  // The host's data bytes go on to the devices as MIDI data bytes: seven bits each.
  const int first = event[1] & 0x7F;
  const int second = event[2] & 0x7F;
  Message result;
  switch (kind) {
    case 0xB0:
      result.message = Velk::MidiMessages::controllerEvent(channel, first, second);
      result.everyDevice = true;
      break;
    case 0x90:
    case 0x80:
      // A note-off is a note-on with velocity 0; a note-on keeps its own velocity.
      result.message = Velk::MidiMessages::noteOn(channel, first, juce::uint8(kind == 0x90 ? second : 0));
      break;
    case 0xE0:
      result.message = Velk::MidiMessages::pitchWheel(channel, first + 128 * second);
      break;
    default:
      return result;
  }
  result.valid = true;
  return result;
}

ReWireMidiFeed::~ReWireMidiFeed() {
  stop();
}

void ReWireMidiFeed::setDevice(Velk::MidiInputCallback* device) {
  std::lock_guard<std::mutex> guard(_targetsLock);
  _device = device;
}

void ReWireMidiFeed::setOpenDevices(std::vector<Velk::MidiInputCallback*> devices) {
  std::lock_guard<std::mutex> guard(_targetsLock);
  _openDevices = std::move(devices);
}

void ReWireMidiFeed::start() {
  if (_drain.joinable())
    return;
  // Left over from the last device: an audio thread that had seen the feed running when it stopped.
  Event stale;
  while (_ring.pop(stale)) {
  }
  {
    std::lock_guard<std::mutex> guard(_stopLock);
    _stopRequested = false;
  }
  _drain = std::thread([this] { _drainLoop(); });
  _running.store(true, std::memory_order_release);
}

void ReWireMidiFeed::stop() {
  if (!_drain.joinable())
    return;
  _running.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> guard(_stopLock);
    _stopRequested = true;
  }
  _stopChanged.notify_all();
  _drain.join();
}

bool ReWireMidiFeed::push(const unsigned char event[3]) {
  if (!_running.load(std::memory_order_acquire))
    return false;
  if (_ring.push(Event{{event[0], event[1], event[2]}}))
    return true;
  _dropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

void ReWireMidiFeed::_drainLoop() {
  std::unique_lock<std::mutex> lock(_stopLock);
  while (!_stopRequested) {
    lock.unlock();
    _deliverWaiting();
    lock.lock();
    _stopChanged.wait_for(lock, std::chrono::milliseconds(kDrainIntervalMs), [this] { return _stopRequested; });
  }
  lock.unlock();
  // What the host sent before the stop still reaches the device.
  _deliverWaiting();
}

void ReWireMidiFeed::_deliverWaiting() {
  Event event;
  while (_ring.pop(event)) {
    Message converted = convert(event.bytes);
    if (!converted.valid)
      continue;
    // Seconds of the monotonic clock that the ALSA inputs stamp with too.
    converted.message.setTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001);
    std::lock_guard<std::mutex> guard(_targetsLock);
    if (_device)
      _device->handleIncomingMidiMessage(*this, converted.message);
    if (converted.everyDevice)
      for (Velk::MidiInputCallback* device : _openDevices)
        device->handleIncomingMidiMessage(*this, converted.message);
  }
}
