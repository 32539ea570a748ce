#pragma once
// A key of the computer keyboard bound to one target property: a press (and for the hold
// interactions the release) triggers, sets, toggles, holds, steps or resets the target. The key is
// a Qt key code, or with useScanCode the native scan code the panel sends (the X keycode). Its
// settings are the key record (type 18) of its node, copied at every change; the keyboard
// assignment file stores them as the attributes of one "KeyAssignment" element. With the
// tell-expression flag it labels its target with its key ("Shift + A"), which the panel shows
// beside the control.
//
// Threads: engine thread, with the keyboard device (see Assignment).

#include <QString>

#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "engine/controllers/InputAssignment.h"

class KeyInputAssignment : public InputAssignment {
  Q_OBJECT
public:
  /// Sets the node to a new key record and follows it.
  KeyInputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                     ControllerDevice* device);
  /// With the tell expression on, marks the target's label "!! " (the key has gone).
  ~KeyInputAssignment() override;

  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;

  /// Applies the attributes and condition elements of a "KeyAssignment" element.
  void readXml(const StateXmlElement& element) override;
  /// Writes the settings as attributes, leaving out initial values, and one "Condition" child per
  /// complete condition.
  void writeXml(StateXmlElement& element) override;
  bool hasTranslator(const Translator* translator) const override;
  /// With the tell expression on, labels the target "Unassigned".
  void markUnassigned() override;

  /// One key event under this assignment's key: acts when the key matches (by key code or by scan
  /// code), a repetition counts and the conditions hold.
  void handleKey(int keyCode, int scanCode, bool pressed, bool isRepeat);

  int key() const { return _key; }
  bool useScanCode() const { return _useScanCode; }
  int keyInteractionType() const { return _keyInteractionType; }
  bool autoRepeat() const { return _autoRepeat; }
  float resolution() const { return _resolution; }

  // ---- record setters: the change returns as a record change; nothing before the record ----
  void setKey(int key);
  void setKeyInteractionType(int type);
  void setAutoRepeat(bool on);
  void setUseScanCode(bool on);
  void setResolution(float resolution);
  void setLearnKey(bool on);
  void setLearnCode(bool on);

  /// The label of the tell expression: the pressed modifiers of the conditions, then the key's
  /// name ("Shift + A"); "Unassigned" without a key.
  QString tellExpressionLabel() const;

private:
  void _followRecord();
  void _apply(bool pressed);

  ilx::RefPtr<KeyInputAssignmentTranslator> _recordTranslator;  // the node's, null until it arrives

  // Copies of the record.
  int _key = 0;
  float _value1 = 0.0f;
  float _value2 = 1.0f;
  int _keyInteractionType = 2;
  float _resolution = 0.1f;
  float _fineResolution = 0.01f;
  bool _autoRepeat = false;
  bool _useScanCode = false;

  bool _toggledToValue1 = false;
  bool _tellExpressionCopy = false;
};
