/*
 * Reads and writes a four-byte integer state in two ways. setValue replaces the whole state with a
 * new absolute value, while increment and decrement send a signed delta that translateState adds
 * to the state it is given, so the caller need not read the value first.
 */
#include "common/state/translators/IntegerTranslator.h"

State IntegerTranslator::createInitialState(int32_t value) {
  return State(StateType::Integer, &value, sizeof value);
}

int IntegerTranslator::value() {
  const State state = propertyState();
  checkState(state, StateType::Integer);
  return state.read<int32_t>(0);
}

// A fresh buffer rather than a write into the shared one: a refused or peer-decided change must not
// show through other copies of the standing state.
void IntegerTranslator::setValue(int value) {
  checkState(propertyState(), StateType::Integer);
  setPropertyState(createInitialState(value));
}

void IntegerTranslator::increment(int n) {
  const int32_t delta = n;
  sendCommand(State(TranslatorCommand::IntegerStep, &delta, sizeof delta));
}

void IntegerTranslator::decrement(int n) {
  // Negating as unsigned avoids signed overflow for the smallest int: n = -2147483648 yields the
  // delta -2147483648.
  const int32_t delta = static_cast<int32_t>(0u - static_cast<uint32_t>(n));
  sendCommand(State(TranslatorCommand::IntegerStep, &delta, sizeof delta));
}

State IntegerTranslator::translateState(State current, const State& command) {
  if (command.type() != TranslatorCommand::IntegerStep || command.size() < 4 || current.size() < 4)
    return current;
  State next = current.deepCopy();
  // Unsigned addition wraps instead of overflowing: 2147483647 plus 1 becomes -2147483648. Nothing
  // clamps the result.
  const uint32_t sum =
      static_cast<uint32_t>(current.read<int32_t>(0)) + static_cast<uint32_t>(command.read<int32_t>(0));
  next.write<int32_t>(0, static_cast<int32_t>(sum));
  return next;
}

void IntegerTranslator::emitStateChanged() {
  emit valueChanged();
  Translator::emitStateChanged();
}
