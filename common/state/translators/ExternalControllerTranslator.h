#pragma once
// The interface through which controller assignments, snapshot modules and the translators' own Qt
// slots drive a control without knowing its class: a normalized position 0 to 1, steps, reset,
// store and recall, and a few flags. Implemented, as a second base after Translator, by
// NormalizedFloat, BiLinear, TwoState, ActionHold, ActionTrigger, DeltaAction, Meter and StringList
// translators. Reached from a Translator by dynamic_cast, or through qt_metacast with the name
// "ExternalControllerTranslator" (qobject_cast<ExternalControllerTranslator*>).
//
// Source numbers (setValue): 0 a plain write (QML, engine code, resets and steps), 1 a controller
// that sets the value directly, 2 and above a controller that takes over softly; bit 28
// (ControllerState::ForceSourceBit) added to a controller's number makes its value apply at once.

#include <QObject>
#include <QString>

class ExternalControllerTranslator {
public:
  virtual ~ExternalControllerTranslator() = default;

  /// Sets the control to a normalized position 0 to 1 on behalf of source; changeKind is stored
  /// as the state's change kind (-1 keeps it where the class says so).
  virtual void setValue(float value, int source, int changeKind) = 0;
  /// The normalized current value, 0 to 1.
  virtual float value() = 0;
  /// The normalized default.
  virtual float defaultValue() = 0;
  virtual void incValue(float diff, float limit, float lowLimit, bool roundRobin) = 0;
  virtual void decValue(float diff, float limit, float highLimit, bool roundRobin) = 0;
  virtual void resetToDefault() = 0;
  virtual void storeValue() = 0;
  virtual void recallValue() = 0;
  /// Ends a pending soft takeover.
  virtual void releaseTakeover() = 0;
  /// The control's kind for controller mapping ("ContinuousValue", "TwoStateValue", "HoldAction",
  /// "Action", "DiscreteValue", "Meter"): a static text constant.
  virtual const char* kindName() const = 0;
  /// The display text of the value.
  virtual QString string() = 0;
  /// The change kind of the last change (see ChangeKind).
  virtual int changeKind() = 0;
  virtual bool flashing() = 0;
  virtual void setFlashing(bool on) = 0;
  virtual bool editable() = 0;
  virtual void setEditable(bool on) = 0;
  virtual void setShowSoft(bool on) = 0;
  /// The value in display units.
  virtual float unnormalizedValue() = 0;
  virtual void setLearnedExpression(const QString&) {}
  virtual QString learnedExpression() { return QString(); }
};

Q_DECLARE_INTERFACE(ExternalControllerTranslator, "ExternalControllerTranslator")
