#pragma once
// The link probe (type 8): two integers, toTime and fromTime. ping() sends command 1099, which
// every process that applies it turns into toTime 0, fromTime 1.

#include "common/state/Translator.h"

class PingTranslator : public Translator {
  Q_OBJECT
  Q_PROPERTY(int toTime READ toTime NOTIFY timeChanged)
  Q_PROPERTY(int fromTime READ fromTime NOTIFY timeChanged)
public:
  explicit PingTranslator(Property* property) : Translator(property) {}

  static State createInitialState() { return State(StateType::Ping, 8); }
  static bool isValidState(const State& state) { return state.size() == 8; }

  int toTime();
  int fromTime();
  Q_INVOKABLE void ping();
  State translateState(State current, const State& command) override;
  void emitStateChanged() override;

signals:
  void timeChanged();
};
