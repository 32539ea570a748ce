#pragma once
// A plain double property (type 13, eight bytes).

#include "common/state/Translator.h"

class DoubleTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
public:
  explicit DoubleTranslator(Property* property) : Translator(property) {}

  static State createInitialState(double value);
  /// Empty, or eight bytes of a finite number.
  static bool isValidState(const State& state);

  double value();
  void setValue(double value);
  void emitStateChanged() override;

signals:
  void valueChanged();
};
