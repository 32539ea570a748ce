#include "common/state/translators/DoubleTranslator.h"

#include <cmath>

State DoubleTranslator::createInitialState(double value) {
  return State(StateType::Double, &value, sizeof value);
}

bool DoubleTranslator::isValidState(const State& state) {
  return state.size() == 0 || (state.size() == 8 && state.data() && std::isfinite(state.read<double>(0)));
}

double DoubleTranslator::value() {
  const State state = propertyState();
  checkState(state, StateType::Double);
  return state.read<double>(0);
}

// A fresh buffer rather than a write into the shared one: a refused or peer-decided change must not
// show through other copies of the standing state.
void DoubleTranslator::setValue(double value) {
  checkState(propertyState(), StateType::Double);
  setPropertyState(createInitialState(value));
}

void DoubleTranslator::emitStateChanged() {
  emit valueChanged();
  Translator::emitStateChanged();
}
