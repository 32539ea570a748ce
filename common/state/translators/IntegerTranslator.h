/*
 * Declares a translator whose absolute writes replace the state and whose relative steps go
 * through translateState.
 */
#pragma once
// A plain integer property (type 9, four bytes), with relative steps as command 1012.

#include "common/state/Translator.h"

class IntegerTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
public:
  explicit IntegerTranslator(Property* property) : Translator(property) {}

  static State createInitialState(int32_t value);
  // An empty state passes too, though translateState leaves it unchanged because a step needs four
  // bytes to add to.
  static bool isValidState(const State& state) { return state.size() == 0 || state.size() == 4; }

  int value();
  void setValue(int value);
  void increment(int n);
  void decrement(int n);
  State translateState(State current, const State& command) override;
  void emitStateChanged() override;

signals:
  void valueChanged();
};
