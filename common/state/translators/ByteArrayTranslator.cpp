/*
 * Reads and replaces a property's raw bytes as a whole: the getter hands out its own copy, and the
 * setter builds a new state that keeps the current type.
 */
#include "common/state/translators/ByteArrayTranslator.h"

QByteArray ByteArrayTranslator::bytearray() {
  const State state = propertyState();
  checkState(state, StateType::ByteArray);
  return state.size() > 0 ? QByteArray(state.data(), state.size()) : QByteArray();
}

void ByteArrayTranslator::setBytearray(const QByteArray& bytes) {
  const State current = propertyState();
  checkState(current, StateType::ByteArray);
  setPropertyState(State(current.type(), bytes.constData(), bytes.size()));
}

void ByteArrayTranslator::emitStateChanged() {
  emit valueChanged();
  Translator::emitStateChanged();
}
