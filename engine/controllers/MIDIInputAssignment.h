#pragma once
// A MIDI input assignment: turns one kind of incoming MIDI message of one controller (a note, a
// range of notes, a control change of 7 or 14 bits, the pitch wheel) into changes of its target: a
// button that triggers, holds, toggles, steps or resets a function, a fader or knob that sets a
// value, a jog wheel or endless encoder that moves it, an on/off switch, a row of buttons or a
// keyboard range that selects a value. Its settings are the MIDI input record of its node, copied
// at every change; an assignment file stores them as the attributes of one element.
//
// Values set on a target are always finite: settings or messages that would give anything else
// (a range of one note, a record or file with "nan") leave the target as it is.
//
// Threads: engine thread, also for the message handlers and the timer ticks (see Assignment).

#include <QString>

#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "engine/controllers/InputAssignment.h"
#include "engine/core/VelkTimer.h"

class MIDIDevice;

class MIDIInputAssignment : public InputAssignment, public VelkTimer::TimeReceiver {
  Q_OBJECT
public:
  /// Sets the node to a new MIDI input record and follows it; timer (may be null) drives
  /// auto-repeat and the jog reset.
  MIDIInputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                      ControllerDevice* device, VelkTimer* timer);
  ~MIDIInputAssignment() override;

  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;

  /// Applies the attributes and condition elements of a "VelkMIDIInputAssignment" element.
  void readXml(const StateXmlElement& element) override;
  /// Writes the settings as attributes in the file's order, leaving out initial values, and one
  /// "Condition" child per complete condition.
  void writeXml(StateXmlElement& element) override;
  bool hasTranslator(const Translator* translator) const override;
  /// With the tell expression on, labels the target "Unassigned".
  void markUnassigned() override;

  // ---- messages; each returns whether the assignment handled it (times in seconds) ----
  bool handleNoteOn(int channel, int note, int velocity, double time);
  bool handleNoteOff(int channel, int note, int velocity, double time);
  /// value 0 to 127; another value is not handled.
  bool handleControlChange(int channel, int controller, int value, double time);
  /// value 0 to 16383; another value is not handled.
  bool handlePitchWheel(int channel, int value, double time);

  /// Sets the record's message kind, number, fine number and channel (when learning).
  void setMessage(int type, int index, int indexFine, int channel);

  /// The number the device looks the assignment up by: 0 for the pitch wheel, else msgIndex.
  int matchIndex() const;
  int msgType() const { return _msgType; }
  int msgIndexFine() const { return _msgIndexFine; }
  /// -1: every channel.
  int msgChannel() const { return _msgChannel; }
  int controllerType() const { return _controllerType; }
  int buttonInteractionType() const { return _buttonInteractionType; }
  int noteRange() const { return _noteRange; }
  void setControllerType(int type);
  void setButtonInteractionType(int type);
  void setDirectFeedbackIndex(int index);
  void setResolution(float resolution);
  void setAutoRepeat(bool on);
  void setLearn(bool on);

  /// The timer tick: auto-repeat steps and the jog reset.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  /// The label of the tell expression: the device name, the channel and the message.
  QString tellExpressionLabel() const;
  /// "C" .. "B" and the octave, so that note 60 is "C3".
  static QString noteName(int note);

private:
  void _followRecord();
  void _updateJogUnit();
  void _process(float x);
  void _button(const ControllerFace& target, float x);
  void _absolute(const ControllerFace& target, float x);
  /// The source an absolute control sets its target as: its number where it takes over softly
  /// (marked to apply at once while its device synchronizes), else 1, which applies at once.
  int _absoluteSource() const;
  void _jog(const ControllerFace& target, float x);
  /// One auto-repeat step or a button's step: up for the increment button.
  void _step(const ControllerFace& target, bool up);
  /// Moves the target up (or down) by amount of its range, exchanged by invert.
  void _jogMove(const ControllerFace& target, bool up, float amount);
  bool _channelMatches(int channel) const;
  /// Whether handled messages are echoed to the controller under the direct feedback number.
  bool _feedsBack() const;
  float _stepSize() const;

  ilx::RefPtr<MIDIInputAssignmentTranslator> _recordTranslator;  // the node's, null until it arrives
  ilx::RefPtr<VelkTimer> _timer;                                 // may be null

  // Copies of the record.
  int _controllerType = 0;
  int _msgType = 0;
  int _msgIndex = 36;
  int _msgIndexFine = -1;
  int _msgChannel = -1;
  float _value1 = 1.0f;
  float _value2 = 0.0f;
  int _buttonInteractionType = 1;
  int _jogInteractionType = 0;
  float _resolution = 0.1f;
  float _fineResolution = 0.01f;
  bool _autoRepeat = false;
  bool _invert = false;
  bool _softTakeOver = true;
  float _jogAcceleration = 1.0f;
  float _jogSensivity = 1.0f;
  int _jogType = 0;
  bool _resetJogAfterUse = false;
  int _noteRange = 12;
  int _directFeedbackIndex = -1;

  // The device as a MIDI device (null for another kind): it echoes handled messages and tells
  // whether it synchronizes.
  MIDIDevice* const _midiDevice;

  // Run-time state.
  bool _toggledToValue1 = false;
  float _lastJogPosition = -1.0f;
  int _pendingCoarse = -1;
  double _pendingTime = -1.0;
  double _repeatCountdown = -100.0;
  double _jogResetCountdown = -100.0;
  float _jogUnit = 0.01f;
  int _lastNote = -1;
  bool _loading = false;
  bool _registeredWithTimer = false;
  bool _tellExpressionCopy = false;
};
