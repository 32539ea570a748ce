/*
 * Builds, checks and reads a 16-byte state that holds one signed movement, and turns commands into
 * new versions of it. The setters change no state themselves: they pack a small payload and hand
 * it to sendCommand, while translateState computes the next state from the current one and such a
 * payload. The offsets the setters write must therefore match those translateState reads. Each
 * command that is carried out also records a change kind, which changeKind() reports afterwards.
 */
#include "common/state/translators/DeltaActionTranslator.h"

#include <cmath>

#include <cstdio>

using namespace ControllerState;

State DeltaActionTranslator::createInitialState() {
  State state(StateType::DeltaAction, StateSize);
  writeInitialHeader(state);
  state.write<float>(ValueOffset, 0.0f);
  return state;
}

// The size and pointer tests run before the read, so a short or null buffer is not read. NaN is
// refused, while an infinite value passes.
bool DeltaActionTranslator::isValidState(const State& state) {
  return state.type() == StateType::DeltaAction && state.size() == StateSize && state.data() &&
         !std::isnan(state.read<float>(ValueOffset));
}

float DeltaActionTranslator::value() {
  return propertyState().read<float>(ValueOffset);
}
int DeltaActionTranslator::changeKind() {
  return propertyState().read<int32_t>(ChangeKindOffset);
}
bool DeltaActionTranslator::flashing() {
  return propertyState().read<uint8_t>(FlashingOffset) != 0;
}
bool DeltaActionTranslator::editable() {
  return propertyState().read<uint8_t>(EditableOffset) != 0;
}

QString DeltaActionTranslator::string() {
  const State current = propertyState();
  checkState(current, StateType::DeltaAction);
  // Six significant digits plus sign, point and exponent fit easily in 64 bytes: 0.25 gives 0.25,
  // and 1234567 gives 1.23457e+06.
  char text[64];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(current.read<float>(ValueOffset)));
  return QString::fromLatin1(text);
}

void DeltaActionTranslator::setValue(float v, int source, int changeKind) {
  State cmd(TranslatorCommand::DeltaSetValue, 12);
  cmd.write<int32_t>(0, changeKind);
  cmd.write<int32_t>(4, source);
  cmd.write<float>(8, v);
  sendCommand(cmd);
}

void DeltaActionTranslator::sendMove(int type, float amount, float limit) {
  State cmd(type, 8);
  cmd.write<float>(0, amount);
  cmd.write<float>(4, limit);
  sendCommand(cmd);
}

void DeltaActionTranslator::incValue(float diff, float limit, float, bool) {
  sendMove(TranslatorCommand::DeltaIncrease, diff, limit);
}

void DeltaActionTranslator::decValue(float diff, float limit, float, bool) {
  // The sign carries the direction: a diff of 0.5 is sent as -0.5, which translateState stores as
  // the value and marks as Decreased.
  sendMove(TranslatorCommand::DeltaDecrease, -diff, limit);
}

// Ends at 0 just as recallValue does, but the change kind is Reset here and Value there, so a
// reader can tell the two apart.
void DeltaActionTranslator::resetToDefault() {
  setValue(0.0f, 0, ChangeKind::Reset);
}

void DeltaActionTranslator::recallValue() {
  sendCommand(State(TranslatorCommand::DeltaClear, 0));
}

void DeltaActionTranslator::sendFlag(int type, bool on) {
  State cmd(type, 1);
  cmd.write<uint8_t>(0, on ? 1 : 0);
  sendCommand(cmd);
}

void DeltaActionTranslator::setFlashing(bool on) {
  sendFlag(TranslatorCommand::DeltaSetFlashing, on);
}
void DeltaActionTranslator::setEditable(bool on) {
  sendFlag(TranslatorCommand::DeltaSetEditable, on);
}
void DeltaActionTranslator::setShowSoft(bool on) {
  sendFlag(TranslatorCommand::DeltaSetShowSoft, on);
}

void DeltaActionTranslator::stateLoaded() {
  sendCommand(State(TranslatorCommand::DeltaReloaded, 0));
}

State DeltaActionTranslator::translateState(State current, const State& cmd) {
  // Smallest payload accepted for each command, indexed by the distance from DeltaSetValue. A
  // command added to the range needs its entry at the same position.
  static const int kPayload[] = {12, 8, 8, 1, 1, 1, 0, 0, 0};  // 1018..1026
  const int type = cmd.type();
  // Must precede the table lookup below, because it keeps the index inside the table.
  if (type < TranslatorCommand::DeltaSetValue || type > TranslatorCommand::DeltaReloaded)
    return current;
  if (cmd.size() < kPayload[type - TranslatorCommand::DeltaSetValue] || current.size() < StateSize || !current.data())
    return current;
  // A move that is not a number moves nothing.
  if ((type == TranslatorCommand::DeltaSetValue && std::isnan(cmd.read<float>(8))) ||
      ((type == TranslatorCommand::DeltaIncrease || type == TranslatorCommand::DeltaDecrease) &&
       std::isnan(cmd.read<float>(0))))
    return current;
  // The writes go to a separate copy, so other holders of the current state's buffer do not see
  // them.
  State next = current.deepCopy();
  switch (type) {
    case TranslatorCommand::DeltaSetValue:
      next.write<float>(ValueOffset, cmd.read<float>(8));
      next.write<int32_t>(ChangeKindOffset, cmd.read<int32_t>(0));
      next.write<int32_t>(LastSourceOffset, cmd.read<int32_t>(4));
      break;
    case TranslatorCommand::DeltaIncrease:
    case TranslatorCommand::DeltaDecrease: {
      // A step replaces the value and does not add to it: after 0.5, another step of 0.5 leaves
      // 0.5. The sign of the amount, not the command type, picks the change kind, and 0 counts as
      // Decreased.
      const float amount = cmd.read<float>(0);
      next.write<float>(ValueOffset, amount);
      next.write<int32_t>(ChangeKindOffset, amount > 0.0f ? ChangeKind::Increased : ChangeKind::Decreased);
      next.write<int32_t>(LastSourceOffset, 0);
      break;
    }
    case TranslatorCommand::DeltaSetFlashing:
      next.write<uint8_t>(FlashingOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::FlashingChanged);
      break;
    case TranslatorCommand::DeltaSetEditable:
      next.write<uint8_t>(EditableOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::EditableChanged);
      break;
    case TranslatorCommand::DeltaSetShowSoft:
      next.write<uint8_t>(ShowSoftOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::ShowSoftChanged);
      break;
    case TranslatorCommand::DeltaClear:
      next.write<float>(ValueOffset, 0.0f);
      next.write<int32_t>(ChangeKindOffset, ChangeKind::Value);
      next.write<int32_t>(LastSourceOffset, 0);
      break;
    case TranslatorCommand::DeltaReleaseTakeover:
      next.write<uint8_t>(ShowSoftOffset, 0);
      next.write<uint8_t>(PickedUpOffset, 1);
      next.write<int32_t>(LastSourceOffset, 0);
      next.write<int32_t>(ChangeKindOffset, ChangeKind::ShowSoftChanged);
      break;
    case TranslatorCommand::DeltaReloaded:
      // Value and flashing flag keep what was loaded; the fields set here return to a fixed
      // starting point.
      next.write<uint8_t>(EditableOffset, 1);
      next.write<uint8_t>(ShowSoftOffset, 0);
      next.write<uint8_t>(PickedUpOffset, 1);
      next.write<int32_t>(LastSourceOffset, 0);
      next.write<int32_t>(ChangeKindOffset, ChangeKind::ShowSoftChanged);
      break;
  }
  return next;
}

void DeltaActionTranslator::emitStateChanged() {
  emit valueChanged();
  emit stringChanged();
  emit flashChanged();
  Translator::emitStateChanged();
}
