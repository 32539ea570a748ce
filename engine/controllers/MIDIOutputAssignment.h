#pragma once
// A MIDI output assignment: the feedback half of a controller mapping. It watches one source
// property and turns its value, its steps and resets and its flashing into MIDI messages that its
// device sends to the controller: LEDs that follow a value or blink in the beat, LEDs that light
// for a moment when an action fires, knob rings and motor faders fed with control changes, and
// text, numbers and times for a controller's display (the device drives a display through its
// translator plug-in; without one these send nothing). Its settings are the MIDI output record of
// its node, copied at every change; an assignment file stores them as the attributes of one
// element.
//
// Data bytes never leave their range: a value outside 0..1 is clamped to the message's range (a
// note of a range stays inside the range), so a slightly high source never wraps an LED or a motor
// fader to the other end. A number or time output whose source has no number or time to show sends
// nothing.
//
// Threads: made, changed, refreshed and destroyed on the engine thread, which also runs the timer
// updates (pulse ends, flashing). A source change is sent on the thread that made it, except on
// the state map's real-time thread (the audio thread): there the assignment only stores the change
// in atomics and marks itself, and the device's worker sends the latest marked change with
// sendMarked. _lock guards the settings, the pulse and flash fields and every send; the real-time
// path never takes it, and it is never held while the assignment attaches or detaches an observer
// (a notification on another thread may be waiting for it).

#include <QString>
#include <atomic>
#include <mutex>

#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "engine/controllers/OutputAssignment.h"
#include "engine/core/VelkTimer.h"

class MIDIDevice;

class MIDIOutputAssignment : public OutputAssignment, public VelkTimer::TimeReceiver {
  Q_OBJECT
public:
  /// Output types (the record's msgType).
  enum OutputType {
    NoteVelocity = 0,
    NoteOnNoteOff,
    NoteOnRange,
    ControlChange,
    PitchWheel,
    Text,
    Number,
    Time,
    Aftertouch,
    ProgramChange,
    ChannelPressure
  };
  /// Modes (the record's mode).
  enum Mode { ShowValue = 0, ShowActionTriggered, ShowValueIncremented, ShowValueDecremented, ShowValueReset };
  /// A pulse time at or below this: no pulse runs.
  static constexpr double kNoPulse = -100.0;

  /// Sets the node to a new MIDI output record and follows it; device sends the output, timer (may
  /// be null) ends pulses and drives flashing.
  MIDIOutputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                       MIDIDevice* device, VelkTimer* timer);
  ~MIDIOutputAssignment() override;

  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;
  void refresh() override;

  void sourceValueChanged(float value, bool flashing) override;
  void sourceValueStepped(bool up, float value, bool flashing) override;
  void sourceValueReset(float value, bool flashing) override;

  /// Applies the attributes and condition elements of a "VelkMIDIOutputAssignment" element.
  void readXml(const StateXmlElement& element) override;
  void writeXml(StateXmlElement& element) override;

  /// Sets the record's mode.
  void setMode(int mode);
  /// Sets the record's channel (below 1: 1), type and index, in this order.
  void setMessage(int type, int index, int channel);
  int msgType() const;
  int msgChannel() const;
  int msgIndex() const;
  int noteRange() const;

  /// Pulse ends and flashing (engine thread).
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  /// The device's worker: sends the latest source change the real-time thread marked, if any.
  void sendMarked();
  /// Stops following the node, the sources and the timer, for good, without taking the lock: for a
  /// device whose worker may still be inside this assignment when the device goes.
  void abandon();

private:
  struct Settings {
    int msgType = ControlChange;
    int msgChannel = 1;
    int msgIndex = 0;
    int mode = ShowValue;
    int noteRange = 12;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float pulseLength = 0.1f;
    bool invert = false;
    bool flashInBeatSpeed = true;
  };
  enum class Step { Set, Up, Down, Reset };

  void _followRecord();
  /// A source changed (changeKind -1: it has no value face): what follows by the change kind and
  /// the output type (under _lock).
  void _sourceChanged(Property* source, int changeKind, float value, bool flashing);
  void _handle(Step step, float value, bool flashing);
  /// Mode 0: the value, flashing in the beat while the source flashes.
  void _show(float v, bool flashing, bool holdApplies);
  /// The value output of the type; blank: the dark half of a flash.
  void _sendValue(float v, bool blank);
  /// A text output's text: the source's text, else its value as text; empty when blank.
  QString _shownText(bool blank) const;
  void _startPulse();
  void _endPulse();
  void _registerWithTimer();
  /// The flash entry the settings ask for (engine thread).
  void _updateFlashEntry();

  MIDIDevice* const _device;
  ilx::RefPtr<VelkTimer> _timer;                                  // may be null
  ilx::RefPtr<MIDIOutputAssignmentTranslator> _recordTranslator;  // engine thread

  mutable std::mutex _lock;  // see the file comment
  Settings _settings;
  ilx::RefPtr<VelkTimer::BeatFlash> _flashEntry;
  // The source a display output shows: set under _lock by each source change and refresh.
  ilx::RefPtr<Property> _shownSource;
  double _pulseRemaining = kNoPulse;
  float _heldValue = 0.0f;
  bool _flashActive = false;
  bool _lit = false;
  bool _lastBeatOn = false;
  bool _sourceSeenFlashing = false;
  bool _registeredWithTimer = false;
  bool _suppressRefresh = false;
  // Engine thread: set while readXml attaches a file's source, before the file's message is read,
  // so that the source's first report is not sent as the initial record's message.
  bool _attachingSource = false;
  QString _lastSourcePath;  // engine thread

  // Whether the conditions hold: written on the engine thread whenever a condition or the record
  // changes, read by sends on any thread (a condition's state changes on the engine thread).
  std::atomic<bool> _conditionsHold{true};

  // The real-time thread's last source change: stored (relaxed) before _marked is set (release);
  // the worker clears _marked (acquire) and then reads them.
  std::atomic<bool> _marked{false};
  std::atomic<Property*> _markedSource{nullptr};  // the state map keeps its properties
  std::atomic<int> _markedKind{0};
  std::atomic<float> _markedValue{0.0f};
  std::atomic<bool> _markedFlashing{false};
};
