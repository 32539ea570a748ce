/*
 * Holds two integers that a ping sets and a negative count-down changes. ping() writes nothing
 * itself: it sends a command, translateState turns that into new values, and emitStateChanged
 * announces them, first lowering a negative second integer by one.
 */
#include "common/state/translators/PingTranslator.h"

#include <QDebug>
#include <limits>

int PingTranslator::toTime() {
  return propertyState().read<int32_t>(0);
}

int PingTranslator::fromTime() {
  return propertyState().read<int32_t>(4);
}

void PingTranslator::ping() {
  const int32_t payload = -1;
  sendCommand(State(TranslatorCommand::Ping, &payload, sizeof payload));
}

State PingTranslator::translateState(State current, const State& command) {
  State next = current.deepCopy();
  if (command.type() == TranslatorCommand::Ping && command.size() >= 4) {
    // The complement of the payload -1 is 0, so a ping gives toTime 0.
    next.write<int32_t>(0, ~command.read<int32_t>(0));
    next.write<int32_t>(4, 1);
  }
  return next;
}

void PingTranslator::emitStateChanged() {
  const State current = propertyState();
  // After a ping this is 1, so the count-down below is skipped.
  const int32_t from = current.read<int32_t>(4);
  // The count-down stops at the smallest value instead of wrapping round to a positive time.
  if (from < 0 && from != std::numeric_limits<int32_t>::min()) {
    qDebug() << "Calculating back time:" << from;
    qDebug() << "Curent Time:" << -1;
    const int32_t decreased = from - 1;
    if (Property* target = property())
      target->patchState(4, &decreased, sizeof decreased);
  }
  emit timeChanged();
  Translator::emitStateChanged();
}
