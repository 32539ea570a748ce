/*
 * Packs a level into one byte and sends it as a command, which translateState writes into a copy
 * of the state; value() turns the byte back into a fraction of 255, and flashing takes the same
 * route through its own byte.
 */
#include "common/state/translators/MeterTranslator.h"

using namespace ControllerState;

State MeterTranslator::createInitialState() {
  State state(StateType::Meter, StateSize);
  writeInitialHeader(state);
  return state;
}

bool MeterTranslator::isValidState(const State& state) {
  return state.type() == StateType::Meter && state.size() == StateSize && state.data();
}

uint8_t MeterTranslator::levelForValue(float v) {
  if (!(v > 0.0f))
    return 0;  // also NaN
  // Catches infinity before the cast. Below 1 the product is cut, not rounded: 0.5 gives 127.5,
  // stored as 127 and read back as about 0.498.
  if (v >= 1.0f)
    return 255;
  return static_cast<uint8_t>(static_cast<int>(v * 255.0f));
}

float MeterTranslator::value() {
  return propertyState().read<uint8_t>(LevelOffset) / 255.0f;
}
bool MeterTranslator::flashing() {
  return propertyState().read<uint8_t>(FlashingOffset) != 0;
}

void MeterTranslator::sendLevel(uint8_t level) {
  State cmd(TranslatorCommand::MeterSetLevel, 1);
  cmd.write<uint8_t>(0, level);
  sendCommand(cmd);
}

void MeterTranslator::setValue(float v, int, int) {
  sendLevel(levelForValue(v));
}
void MeterTranslator::resetToDefault() {
  sendLevel(0);
}

void MeterTranslator::setFlashing(bool on) {
  State cmd(TranslatorCommand::MeterSetFlashing, 1);
  cmd.write<uint8_t>(0, on ? 1 : 0);
  sendCommand(cmd);
}

State MeterTranslator::translateState(State current, const State& cmd) {
  const int type = cmd.type();
  if (type != TranslatorCommand::MeterSetLevel && type != TranslatorCommand::MeterSetFlashing)
    return current;
  // A missing payload or a state too short for the layout changes nothing.
  if (cmd.size() < 1 || current.size() < StateSize || !current.data())
    return current;
  State next = current.deepCopy();
  // Both commands carry a single byte, so only the target offset differs.
  const int offset = type == TranslatorCommand::MeterSetLevel ? int(LevelOffset) : int(FlashingOffset);
  next.write<uint8_t>(offset, cmd.read<uint8_t>(0));
  return next;
}

void MeterTranslator::emitStateChanged() {
  emit valueChanged();
}
