#pragma once
// The translator of relative controls (type 6): encoders, jog-style inputs and step buttons. Its
// value is the last movement, a signed amount; every step is a new assignment of the property, so
// observers react once per step, and no movement is ever merged away in a queue.
//
// State layout (16 bytes): 0..11 common header (ControllerStateHeader.h), 12 float value.

#include <QString>

#include "common/state/Translator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"

class DeltaActionTranslator : public Translator, public ExternalControllerTranslator {
  Q_OBJECT
  Q_INTERFACES(ExternalControllerTranslator)
  Q_PROPERTY(float value READ value WRITE setValueProperty NOTIFY valueChanged)
  Q_PROPERTY(QString string READ string WRITE setString NOTIFY stringChanged)
public:
  enum : int { ValueOffset = 12, StateSize = 16 };

  explicit DeltaActionTranslator(Property* property) : Translator(property) {}

  static State createInitialState();
  /// Whether the state is a type-6 state of exactly 16 bytes whose value is a number.
  static bool isValidState(const State& state);

  void setValueProperty(float value) { setValue(value, 0, 0); }
  /// The write of the Qt property string: accepted and ignored.
  void setString(const QString&) {}

  // Translator
  State translateState(State current, const State& command) override;
  /// The value with 6 significant digits, as printf's %g writes it.
  QString string() override;
  void stateLoaded() override;
  void emitStateChanged() override;

  // ExternalControllerTranslator
  void setValue(float value, int source, int changeKind) override;
  float value() override;
  float defaultValue() override { return 0.0f; }
  void incValue(float diff, float limit, float lowLimit, bool roundRobin) override;
  void decValue(float diff, float limit, float highLimit, bool roundRobin) override;
  void resetToDefault() override;
  void storeValue() override {}
  void recallValue() override;
  void releaseTakeover() override {}
  const char* kindName() const override { return "ContinuousValue"; }
  int changeKind() override;
  bool flashing() override;
  void setFlashing(bool on) override;
  bool editable() override;
  void setEditable(bool on) override;
  void setShowSoft(bool on) override;
  float unnormalizedValue() override { return value(); }

signals:
  void valueChanged();
  void stringChanged();
  void flashChanged();

private:
  void sendFlag(int command, bool on);
  void sendMove(int command, float amount, float limit);
};
