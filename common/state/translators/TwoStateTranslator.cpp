/*
 * Implements on/off controls on a fixed byte layout shared by three state types that differ only
 * in their type number and kind name. Setters build small commands, and translateState checks each
 * one and applies it to a copy of the state, noting the kind of change in the header. Store and
 * recall are the exception: they write a changed copy straight to the property. Readers take the
 * current state afresh on each call, so nothing is cached between them.
 */
#include "common/state/translators/TwoStateTranslator.h"

#include <cmath>

#include <QCoreApplication>
#include <cstring>

using namespace ControllerState;

namespace {

// The text of a NUL-terminated field, never reading past the field.
QByteArray fieldText(const State& state, int offset, int width) {
  // A field that does not lie wholly inside the state reads as empty text, so short states are
  // harmless to the readers.
  if (offset < 0 || offset + width > state.size() || !state.data())
    return QByteArray();
  const char* field = state.data() + offset;
  return QByteArray(field, static_cast<int>(qstrnlen(field, static_cast<uint>(width))));
}

// Copies text into a field of width bytes: at most width - 1 bytes, cut at a UTF-8 character
// boundary, the rest of the field zero.
void writeTextField(const State& state, int offset, int width, const char* text) {
  // A null text leaves the field as it is, which in a new state means an empty text.
  if (!text)
    return;
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(width - 1)) {
    qWarning("TwoStateTranslator::createInitialState: text cut to %d bytes ( %s )", width - 1, text);
    // For a 32-byte field the cut starts at 31. If a two-byte character occupies bytes 30 and 31,
    // text[31] is a continuation byte, so the length drops to 30; text[30] is a lead byte, the
    // loop stops, and the whole character is left out.
    length = static_cast<size_t>(width - 1);
    // Do not keep the first bytes of a character whose continuation bytes were cut away.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      --length;
  }
  // No NUL is written here, so the field must still be zero when this runs; its last byte at least
  // then ends the text.
  std::memcpy(state.data() + offset, text, length);
}

}  // namespace

// ---- creation and checks --------------------------------------------------------------------------

State TwoStateTranslator::createInitialStateOfType(int type, bool on, bool defaultState, const char* offText,
                                                   const char* onText) {
  State state(type, StateSize);
  writeInitialHeader(state);
  state.write<uint8_t>(StateOffset, on ? 1 : 0);
  state.write<uint8_t>(DefaultStateOffset, defaultState ? 1 : 0);
  // The stored state starts as off, so a recall before the first store switches the control off.
  state.write<uint8_t>(StoredStateOffset, 0);
  writeTextField(state, OffTextOffset, TextFieldSize, offText);
  writeTextField(state, OnTextOffset, TextFieldSize, onText);
  writeTextField(state, LearnedExpressionOffset, LearnedExpressionSize, "Unassigned");
  return state;
}

State TwoStateTranslator::createInitialState(bool on, bool defaultState, const char* offText, const char* onText) {
  return createInitialStateOfType(StateType::TwoState, on, defaultState, offText, onText);
}

State ActionHoldTranslator::createInitialState(bool on, bool defaultState, const char* offText, const char* onText) {
  return createInitialStateOfType(StateType::ActionHold, on, defaultState, offText, onText);
}

State ActionTriggerTranslator::createInitialState(bool on, bool defaultState, const char* offText, const char* onText) {
  return createInitialStateOfType(StateType::ActionTrigger, on, defaultState, offText, onText);
}

// Stricter than hasLayout: the type must be one of the three and the size must match exactly,
// whereas hasLayout accepts longer states and does not look at the type.
bool TwoStateTranslator::isValidState(const State& state) {
  const int type = state.type();
  return (type == StateType::TwoState || type == StateType::ActionHold || type == StateType::ActionTrigger) &&
         state.size() == StateSize && state.data();
}

bool TwoStateTranslator::hasLayout(const State& state) {
  return state.size() >= StateSize && state.data();
}

QByteArray TwoStateTranslator::learnedExpressionPayload(const QString& text) {
  // Filling with NUL first means a short text also wipes the rest of the old one when
  // translateState copies all 64 bytes: a 10-byte text is followed by 54 NULs. A text of 64 bytes
  // or more leaves no NUL, which fieldText copes with by stopping at the field's width.
  QByteArray payload(LearnedExpressionSize, '\0');
  const QByteArray utf8 = text.toUtf8();
  std::memcpy(payload.data(), utf8.constData(), static_cast<size_t>(qMin(utf8.size(), int(LearnedExpressionSize))));
  return payload;
}

// ---- readers ----------------------------------------------------------------------------------------

bool TwoStateTranslator::state() {
  return propertyState().read<uint8_t>(StateOffset) != 0;
}
float TwoStateTranslator::value() {
  return state() ? 1.0f : 0.0f;
}
float TwoStateTranslator::defaultValue() {
  return propertyState().read<uint8_t>(DefaultStateOffset) != 0 ? 1.0f : 0.0f;
}
int TwoStateTranslator::changeKind() {
  return propertyState().read<int32_t>(ChangeKindOffset);
}
bool TwoStateTranslator::flashing() {
  return propertyState().read<uint8_t>(FlashingOffset) != 0;
}
bool TwoStateTranslator::editable() {
  return propertyState().read<uint8_t>(EditableOffset) != 0;
}

QString TwoStateTranslator::string() {
  // One copy serves both the flag and the text, so the text belongs to the state that was read
  // even if the property changes meanwhile.
  const State current = propertyState();
  const bool on = current.read<uint8_t>(StateOffset) != 0;
  return QString::fromUtf8(fieldText(current, on ? OnTextOffset : OffTextOffset, TextFieldSize));
}

QString TwoStateTranslator::translatedString() {
  const State current = propertyState();
  const bool on = current.read<uint8_t>(StateOffset) != 0;
  const QByteArray source = fieldText(current, on ? OnTextOffset : OffTextOffset, TextFieldSize);
  // The stored text itself is the lookup key; translate returns it unchanged when there is no
  // translation.
  return QCoreApplication::translate("StateTranslator", source.constData());
}

QStringList TwoStateTranslator::entries() {
  const State current = propertyState();
  return {QString::fromUtf8(fieldText(current, OffTextOffset, TextFieldSize)),
          QString::fromUtf8(fieldText(current, OnTextOffset, TextFieldSize))};
}

QString TwoStateTranslator::learnedExpression() {
  return QString::fromUtf8(fieldText(propertyState(), LearnedExpressionOffset, LearnedExpressionSize));
}

// ---- writers ----------------------------------------------------------------------------------------

void TwoStateTranslator::sendSet(int changeKind, int source, bool on) {
  // Payload: change kind in bytes 0 to 3, source in byte 4, on or off in byte 5. translateState
  // reads the same positions, so the two must change together.
  State cmd(TranslatorCommand::TwoStateSet, 6);
  cmd.write<int32_t>(0, changeKind);
  // Just the low byte of the source travels: 300 arrives as 44.
  cmd.write<uint8_t>(4, static_cast<uint8_t>(source & 0xff));
  cmd.write<uint8_t>(5, on ? 1 : 0);
  sendCommand(cmd);
}

void TwoStateTranslator::sendFlag(int type, bool on) {
  State cmd(type, 1);
  cmd.write<uint8_t>(0, on ? 1 : 0);
  sendCommand(cmd);
}

void TwoStateTranslator::setState(bool on) {
  sendSet(ChangeKind::Value, 0, on);
}
void TwoStateTranslator::setValue(float v, int source, int changeKind) {
  // Not a number says neither on nor off.
  if (std::isnan(v))
    return;
  // Every value but zero switches on, including 0.1 and negative ones; there is no threshold at
  // one half.
  sendSet(changeKind, source, v != 0.0f);
}
void TwoStateTranslator::incValue(float, float, float, bool) {
  sendSet(ChangeKind::Increased, 0, true);
}
void TwoStateTranslator::decValue(float, float, float, bool) {
  sendSet(ChangeKind::Decreased, 0, false);
}

void TwoStateTranslator::resetToDefault() {
  // Going through the set command records the change kind Reset, so listeners can tell a reset
  // from an ordinary change to the same value.
  sendSet(ChangeKind::Reset, 0, propertyState().read<uint8_t>(DefaultStateOffset) != 0);
}

// Store and recall change the state without a command. The change goes into a copy handed to the
// state map, not into the shared standing buffer: a refused change must not show through other
// copies of the state.
void TwoStateTranslator::storeValue() {
  const State current = propertyState();
  // Writing to fixed offsets needs the full layout, so a shorter state is left alone.
  if (!hasLayout(current))
    return;
  State next = current.deepCopy();
  next.write<uint8_t>(StoredStateOffset, current.read<uint8_t>(StateOffset));
  setPropertyState(next);
}

void TwoStateTranslator::recallValue() {
  const State current = propertyState();
  if (!hasLayout(current))
    return;
  State next = current.deepCopy();
  // Only the state byte changes; the change kind and last source in the header keep what the last
  // command left there.
  next.write<uint8_t>(StateOffset, current.read<uint8_t>(StoredStateOffset));
  setPropertyState(next);
}

void TwoStateTranslator::setFlashing(bool on) {
  sendFlag(TranslatorCommand::TwoStateSetFlashing, on);
}
void TwoStateTranslator::setEditable(bool on) {
  sendFlag(TranslatorCommand::TwoStateSetEditable, on);
}
void TwoStateTranslator::setShowSoft(bool on) {
  sendFlag(TranslatorCommand::TwoStateSetShowSoft, on);
}

void TwoStateTranslator::setLearnedExpression(const QString& text) {
  const QByteArray payload = learnedExpressionPayload(text);
  sendCommand(State(TranslatorCommand::TwoStateSetLearnedExpression, payload.constData(), payload.size()));
}

// ---- Translator -----------------------------------------------------------------------------------

bool TwoStateTranslator::canMergeCommands(const State& earlier, const State& later) {
  // A set command carries everything it changes (state, kind and source), so the later of two
  // replaces the earlier completely. The flag and expression commands touch different fields and
  // are therefore not merged.
  return earlier.type() == TranslatorCommand::TwoStateSet && later.type() == TranslatorCommand::TwoStateSet;
}

State TwoStateTranslator::translateState(State current, const State& cmd) {
  // Indexed by the command's distance from TwoStateSet, so the five command numbers must stay
  // consecutive and the entries in their order.
  static const int kPayload[] = {6, 1, 1, 1, LearnedExpressionSize};  // 1013..1017
  const int type = cmd.type();
  // This range check has to come before the table lookup below, which would otherwise read outside
  // the array.
  if (type < TranslatorCommand::TwoStateSet || type > TranslatorCommand::TwoStateSetLearnedExpression)
    return current;
  if (cmd.size() < kPayload[type - TranslatorCommand::TwoStateSet] || !hasLayout(current))
    return current;
  State next = current.deepCopy();
  switch (type) {
    case TranslatorCommand::TwoStateSet:
      next.write<uint8_t>(StateOffset, cmd.read<uint8_t>(5));
      next.write<int32_t>(ChangeKindOffset, cmd.read<int32_t>(0));
      // The source arrives as one byte and is widened to the header's 32-bit field, so it is
      // stored as 0 to 255.
      next.write<int32_t>(LastSourceOffset, cmd.read<uint8_t>(4));
      break;
    case TranslatorCommand::TwoStateSetShowSoft:
      next.write<uint8_t>(ShowSoftOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::ShowSoftChanged);
      break;
    case TranslatorCommand::TwoStateSetFlashing:
      next.write<uint8_t>(FlashingOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::FlashingChanged);
      break;
    case TranslatorCommand::TwoStateSetEditable:
      next.write<uint8_t>(EditableOffset, cmd.read<uint8_t>(0));
      next.write<int32_t>(ChangeKindOffset, ChangeKind::EditableChanged);
      break;
    case TranslatorCommand::TwoStateSetLearnedExpression:
      // All 64 bytes are copied, padding included; the payload check above guarantees that the
      // command holds that many.
      std::memcpy(next.data() + LearnedExpressionOffset, cmd.data(), LearnedExpressionSize);
      next.write<int32_t>(ChangeKindOffset, ChangeKind::LearnedExpression);
      break;
  }
  return next;
}

void TwoStateTranslator::emitStateChanged() {
  // The signals do not depend on which field changed: a listener has to read the value again to
  // learn whether it is affected.
  emit valueChanged();
  emit toggled();
  emit flashChanged();
  emit editableChanged();
  Translator::emitStateChanged();
}
