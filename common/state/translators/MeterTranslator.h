#pragma once
// The translator of level displays (type 12): the audio meters the engine publishes and skins and
// controller LEDs show. Output only: the controller operations that would change a setting do
// nothing. The level travels as one byte to keep the frequent meter messages small.
//
// State layout (16 bytes): 0..11 common header (ControllerStateHeader.h; change kind and last
// source are never changed by the meter's commands), 12 uint8 level (255 full scale), 13..15 zero.

#include <QString>

#include "common/state/Translator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"

class MeterTranslator : public Translator, public ExternalControllerTranslator {
  Q_OBJECT
  Q_INTERFACES(ExternalControllerTranslator)
  Q_PROPERTY(float value READ value NOTIFY valueChanged)
public:
  enum : int { LevelOffset = 12, StateSize = 16 };

  explicit MeterTranslator(Property* property) : Translator(property) {}

  static State createInitialState();
  /// Whether the state is a type-12 state of exactly 16 bytes.
  static bool isValidState(const State& state);
  /// The level byte for a value: the integer part of value times 255, the value first clamped to
  /// 0..1 (NaN gives 0).
  static uint8_t levelForValue(float value);

  // Translator
  State translateState(State current, const State& command) override;
  QString string() override { return QString(); }
  /// Emits valueChanged() only, not the base signal.
  void emitStateChanged() override;

  // ExternalControllerTranslator
  void setValue(float value, int source, int changeKind) override;
  float value() override;
  float defaultValue() override { return 0.0f; }
  void incValue(float, float, float, bool) override {}
  void decValue(float, float, float, bool) override {}
  void resetToDefault() override;
  void storeValue() override {}
  void recallValue() override {}
  void releaseTakeover() override {}
  const char* kindName() const override { return "Meter"; }
  int changeKind() override { return 0; }
  bool flashing() override;
  void setFlashing(bool on) override;
  bool editable() override { return true; }
  void setEditable(bool) override {}
  void setShowSoft(bool) override {}
  float unnormalizedValue() override { return value(); }

signals:
  void valueChanged();

private:
  void sendLevel(uint8_t level);
};
