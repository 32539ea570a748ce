#pragma once
// The translator plug-in of one MIDI device: a shared library that turns the controller's MIDI
// dialect into what the assignments expect and back, and drives the controller's display. The
// device creates it at set-up from the definition's plug-in name and the translator folder, and
// destroys it last.
//
// Threads: incoming runs on the port's input thread; outgoing and the display calls on the thread
// that sends (engine thread, the device's worker, the clock sender thread). The plug-in keeps its
// results in messages it shares between calls, so _callLock serialises every call of the device
// and is held until the results are handed on; the engine never frees a result. No caller waits
// long for a plug-in that does not return: after kCallWaitMs its message is dropped and counted,
// and while the plug-in stays busy the next callers drop theirs at once.

#include <QLibrary>
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>

#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/TranslatorAbi.h"
#include "platform/threads/TimedLock.h"

class MIDIDevice::MIDITranslator {
public:
  /// How long a call waits for the plug-in's call before it.
  static constexpr int kCallWaitMs = 100;

  /// Loads folder + name; name must be a bare file name. A library that does not load, or a name
  /// that would leave the folder, is logged and leaves both features off.
  MIDITranslator(const QString& folder, const QString& name);
  /// Closes the plug-in's handle (while a feature is on) and unloads the library.
  virtual ~MIDITranslator();
  MIDITranslator(const MIDITranslator&) = delete;
  MIDITranslator& operator=(const MIDITranslator&) = delete;

  bool translatesMidi() const { return _translatesMidi; }
  bool drivesDisplay() const { return _drivesDisplay; }

  /// Passes a message from the controller through the plug-in and hands each result to take, in
  /// order; returns the plug-in's flags. Only while translatesMidi.
  template <class Take>
  int incoming(const juce::MidiMessage& message, Take&& take);
  /// Passes a message for the controller through the plug-in and hands each result to send.
  /// Only while translatesMidi.
  template <class Send>
  void outgoing(const juce::MidiMessage& message, Send&& send);
  /// The display calls: each result goes to send. Nothing happens while the display is off or the
  /// plug-in lacks the function.
  template <class Send>
  void text(int channel, int number, const char* text, Send&& send);
  template <class Send>
  void number(int channel, int number, float value, Send&& send);
  template <class Send>
  void time(int channel, int number, const int fields[4], Send&& send);

private:
  /// The plug-in's count, kept within 0..kTranslatorResults (a bad one is logged once).
  int _checkedCount(int count);
  /// Makes one call under _callLock with a fresh result array, and hands each result to send
  /// before the lock goes; nothing is called when the plug-in stays busy.
  template <class Call, class Send>
  void _call(Call&& call, Send&& send);
  /// Counts a call dropped for a busy plug-in, and reports the plug-in once per busy spell.
  void _dropBusy();
  /// The first call through after a busy spell: reports how many calls the spell dropped.
  void _busyEnded();

  QLibrary _library;
  TranslatorNewDevice _newDevice = nullptr;
  TranslatorCloseDevice _closeDevice = nullptr;
  TranslatorHandleIncomingMidi _handleIncomingMidi = nullptr;
  TranslatorHandleOutcomingMidi _handleOutcomingMidi = nullptr;
  TranslatorSetText _setText = nullptr;
  TranslatorSetNumber _setNumber = nullptr;
  TranslatorSetTime _setTime = nullptr;
  TranslatorGetVersion _getVersion = nullptr;
  // Written by the constructor only, then read by every calling thread.
  intptr_t _deviceHandle = 0;
  bool _translatesMidi = false;
  bool _drivesDisplay = false;

  // Taken by every calling thread around a call and the hand-on of its results.
  std::timed_mutex _callLock;
  // Set by a caller whose wait ran out, cleared by the next call that got through; read by every
  // caller (relaxed: a caller that misses it only waits kCallWaitMs).
  std::atomic<bool> _busy{false};
  std::atomic<bool> _busyReported{false};  // as _busy; cleared with it, so a new spell is reported
  std::atomic<int> _droppedCalls{0};       // in this spell: raised by any caller, taken at its end
  // Set by the first calling thread that meets a bad count; read by all (relaxed, a log guard).
  std::atomic<bool> _badCountLogged{false};
};

template <class Call, class Send>
void MIDIDevice::MIDITranslator::_call(Call&& call, Send&& send) {
  juce::MidiMessage* out[Velk::kTranslatorResults] = {};
  int count = 0;
  const bool got = _busy.load(std::memory_order_relaxed)
                       ? _callLock.try_lock()
                       : Velk::tryLockFor(_callLock, std::chrono::milliseconds(kCallWaitMs));
  if (!got) {
    _busy.store(true, std::memory_order_relaxed);
    _dropBusy();
    return;
  }
  const std::lock_guard<std::timed_mutex> lock(_callLock, std::adopt_lock);
  if (_busy.exchange(false, std::memory_order_relaxed))
    _busyEnded();
  call(out, &count);
  const int checked = _checkedCount(count);
  for (int i = 0; i < checked; ++i)
    if (out[i])
      send(*out[i]);
}

template <class Take>
int MIDIDevice::MIDITranslator::incoming(const juce::MidiMessage& message, Take&& take) {
  int flags = 0;
  _call([&](juce::MidiMessage** out, int* count) { _handleIncomingMidi(_deviceHandle, &message, out, count, &flags); },
        take);
  return flags;
}

template <class Send>
void MIDIDevice::MIDITranslator::outgoing(const juce::MidiMessage& message, Send&& send) {
  _call([&](juce::MidiMessage** out, int* count) { _handleOutcomingMidi(_deviceHandle, &message, out, count); }, send);
}

template <class Send>
void MIDIDevice::MIDITranslator::text(int channel, int number, const char* text, Send&& send) {
  if (_drivesDisplay && _setText)
    _call([&](juce::MidiMessage** out, int* count) { _setText(_deviceHandle, channel, number, text, out, count); },
          send);
}

template <class Send>
void MIDIDevice::MIDITranslator::number(int channel, int number, float value, Send&& send) {
  if (_drivesDisplay && _setNumber)
    _call([&](juce::MidiMessage** out, int* count) { _setNumber(_deviceHandle, channel, number, value, out, count); },
          send);
}

template <class Send>
void MIDIDevice::MIDITranslator::time(int channel, int number, const int fields[4], Send&& send) {
  if (_drivesDisplay && _setTime)
    _call(
        [&](juce::MidiMessage** out, int* count) {
          _setTime(_deviceHandle, channel, number, fields[0], fields[1], fields[2], fields[3], out, count);
        },
        send);
}
