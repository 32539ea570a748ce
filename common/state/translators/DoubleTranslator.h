#pragma once
// A plain double property (type 13, eight bytes).

#include "common/state/Translator.h"

class DoubleTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
public:
  explicit DoubleTranslator(Property* property) : Translator(property) {}

  static State createInitialState(double value);
  static bool isValidState(const State& state) { return state.size() == 0 || state.size() == 8; }

  double value();
  void setValue(double value);
  void emitStateChanged() override;

signals:
  void valueChanged();
};
