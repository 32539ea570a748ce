#pragma once
// The MIDI input of the "Rewire MIDI" device: the MIDI events that a ReWire host delivers with its
// audio blocks. The host's audio thread only copies each event's three bytes into a preallocated
// ring; a drain thread of the feed takes them out every millisecond, turns each into a MIDI
// message and hands it to the device's input road (learning, buffering, the refused-message
// queue), and a controller message also to every open MIDI device. That road locks and may
// allocate, so it never runs on the audio thread.
//
// Threads:
// - the host's audio thread: push, which touches the ring and atomics only;
// - the engine thread: setDevice, setOpenDevices, start, stop, destruction;
// - the drain thread (from start to stop): delivery, under _targetsLock, which the engine thread
//   takes to change the targets, so that once a change has returned a device left out is never
//   called again.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sources/deck/RequestQueue.h"
#include "platform/midi/MidiPortSystem.h"

class ReWireMidiFeed : public Velk::MidiInputPort {
public:
  /// Events that wait for the drain; more are dropped and counted.
  static constexpr size_t kCapacity = 1024;
  /// How often the drain thread empties the ring.
  static constexpr int kDrainIntervalMs = 1;

  /// The message one host event becomes: kind AND 0xF0 chooses it, the low four bits are the
  /// channel (0 for channel 1).
  struct Message {
    bool valid = false;         // false: the event becomes nothing
    bool everyDevice = false;   // a controller message, which the open devices get too
    juce::MidiMessage message;  // valid only
  };
  static Message convert(const unsigned char event[3]);

  /// Stopped, with no device.
  ReWireMidiFeed() = default;
  /// Stops.
  ~ReWireMidiFeed() override;
  ReWireMidiFeed(const ReWireMidiFeed&) = delete;
  ReWireMidiFeed& operator=(const ReWireMidiFeed&) = delete;

  /// "Rewire MIDI": the source that the devices see.
  QString name() const override { return QStringLiteral("Rewire MIDI"); }
  /// Engine thread: starts the drain thread. Events from before the start are dropped.
  void start() override;
  /// Engine thread: hands over what waits, then ends the drain thread; once it returns no device
  /// is called any more, and later events are dropped.
  void stop() override;

  /// Engine thread: the device that gets every message (null: none).
  void setDevice(Velk::MidiInputCallback* device);
  /// Engine thread: the open MIDI devices, in opening order, that get the controller messages too.
  void setOpenDevices(std::vector<Velk::MidiInputCallback*> devices);

  /// The host's audio thread: queues one event (status, data 1, data 2) while started. Never
  /// blocks or allocates; false when it was dropped (stopped, or the ring is full).
  bool push(const unsigned char event[3]);
  /// Events dropped because the ring was full, since construction.
  int droppedEvents() const { return _dropped.load(std::memory_order_relaxed); }
  bool isRunning() const { return _running.load(std::memory_order_acquire); }

private:
  struct Event {
    unsigned char bytes[3];
  };

  void _drainLoop();
  void _deliverWaiting();

  Velk::RequestQueue<Event, kCapacity> _ring;  // pushed by the audio thread, popped by the drain
  // Set by the engine thread around the drain thread's life, read by the audio thread: events
  // pushed while it is false are dropped.
  std::atomic<bool> _running{false};
  // Ring overflows: raised by the audio thread, read by the engine thread's tick.
  std::atomic<int> _dropped{0};

  // The targets: written by the engine thread, read by the drain thread, both under _targetsLock.
  std::mutex _targetsLock;
  Velk::MidiInputCallback* _device = nullptr;
  std::vector<Velk::MidiInputCallback*> _openDevices;

  // The drain thread's stop request: set by the engine thread, waited on by the drain thread, both
  // under _stopLock.
  std::mutex _stopLock;
  std::condition_variable _stopChanged;
  bool _stopRequested = false;
  std::thread _drain;  // engine thread
};
