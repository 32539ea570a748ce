/*
 * Keeps a displayed time in a fixed record of four fields and two flags. Setters pack their
 * arguments into a command, translateState applies that command to a copy of the record, and the
 * getters read the bytes back from the property's current state. The valid flag decides whether
 * the text form shows the fields or nothing.
 */
#include "common/state/translators/TimeTranslator.h"

#include <QStringList>

namespace {
constexpr int kFields = offsetof(TimeRecord, fields);
constexpr int kFlashing = offsetof(TimeRecord, flashing);
constexpr int kValid = offsetof(TimeRecord, valid);
}  // namespace

State TimeTranslator::createInitialState(bool) {
  return State(StateType::Time, sizeof(TimeRecord));
}

// A state too short for the record, a payload shorter than the bytes read below, or an unknown
// command returns the current state unchanged, so the writes further down need no checks of their
// own.
State TimeTranslator::translateState(State current, const State& command) {
  const bool fits = current.size() >= static_cast<int>(sizeof(TimeRecord));
  switch (command.type()) {
    case TranslatorCommand::TimeSet:
      if (!fits || command.size() < 4)
        return current;
      break;
    case TranslatorCommand::TimeSetFlashing:
    case TranslatorCommand::TimeSetValid:
      if (!fits || command.size() < 1)
        return current;
      break;
    default:
      return current;
  }
  // The change goes into a copy because the buffer may be shared with other holders of the state.
  State next = current.deepCopy();
  if (command.type() == TranslatorCommand::TimeSet) {
    for (int i = 0; i < 4; ++i)
      next.write<uint8_t>(kFields + i, command.read<uint8_t>(i));
    // Without this a time set after setValid(false) would stay blank.
    next.write<uint8_t>(kValid, 1);
  } else {
    next.write<uint8_t>(command.type() == TranslatorCommand::TimeSetFlashing ? kFlashing : kValid,
                        command.read<uint8_t>(0));
  }
  return next;
}

void TimeTranslator::emitStateChanged() {
  emit timeChanged();
  emit flashingChanged();
  Translator::emitStateChanged();
}

bool TimeTranslator::valid() {
  return propertyState().read<uint8_t>(kValid) != 0;
}

void TimeTranslator::setValid(bool valid) {
  const uint8_t value = valid ? 1 : 0;
  sendCommand(State(TranslatorCommand::TimeSetValid, &value, 1));
}

void TimeTranslator::time(uint8_t& a, uint8_t& b, uint8_t& c, uint8_t& d) {
  const State state = propertyState();
  checkState(state, StateType::Time);
  a = state.read<uint8_t>(kFields);
  b = state.read<uint8_t>(kFields + 1);
  c = state.read<uint8_t>(kFields + 2);
  d = state.read<uint8_t>(kFields + 3);
}

void TimeTranslator::setTime(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t fields[4] = {a, b, c, d};
  sendCommand(State(TranslatorCommand::TimeSet, fields, sizeof fields));
}

bool TimeTranslator::flashing() {
  const State state = propertyState();
  checkState(state, StateType::Time);
  return state.read<uint8_t>(kFlashing) != 0;
}

void TimeTranslator::setFlashing(bool on) {
  const uint8_t value = on ? 1 : 0;
  sendCommand(State(TranslatorCommand::TimeSetFlashing, &value, 1));
}

QString TimeTranslator::timeText() {
  const State state = propertyState();
  checkState(state, StateType::Time);
  if (state.read<uint8_t>(kValid) == 0)
    return QString();
  QStringList parts;
  // Two is the least width, not the greatest: a field of 5 gives "05", one of 120 gives "120".
  for (int i = 0; i < 4; ++i)
    parts << QString("%1").arg(static_cast<int>(state.read<uint8_t>(kFields + i)), 2, 10, QChar('0'));
  return parts.join(':');
}
