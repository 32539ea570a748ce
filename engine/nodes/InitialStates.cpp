/*
 * Wraps the translators' state factories so that nodes name only what varies; a start value is
 * passed twice, as current value and as default.
 */
#include "engine/nodes/InitialStates.h"

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace Velk {

State initialSwitch(bool on, const char* offText, const char* onText) {
  return TwoStateTranslator::createInitialState(on, on, offText, onText);
}

State initialTrigger(const char* offText, const char* onText) {
  // Actions start released, whatever their texts.
  return ActionTriggerTranslator::createInitialState(false, false, offText, onText);
}

State initialHold(const char* offText, const char* onText) {
  return ActionHoldTranslator::createInitialState(false, false, offText, onText);
}

State initialText(const char* value) {
  return StringTranslator::createInitialState(QByteArray(value));
}

State initialPercent(float value) {
  // The value is normalized, 0 to 1 over the range: 0.25 stands for 25 and shows as "25.00 %", the
  // doubled sign printing one.
  return NormalizedFloatTranslator::createInitialState(value, value, 0.0f, 100.0f, 0.0f, "%.2f %%");
}

State initialList(int index, const QStringList& entries) {
  return StringListTranslator::createInitialState(index, index, entries);
}

}  // namespace Velk
