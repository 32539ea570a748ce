/*
 * Ties State type codes to the classes that understand them, in two switches that have to be kept
 * in step: one creates the translator, the other picks the layout check for a state's bytes. A
 * state read from a file passes validateState first, then has its bookkeeping fields reset by
 * prepareLoadedState, and only then is given to its property.
 */
#include "common/state/TranslatorFactory.h"

#include "common/state/Property.h"
#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/ByteArrayTranslator.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/KeyInputAssignmentTranslator.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "common/state/translators/MeterTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/PingTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

// Every fixed-size controller-facing record, and so every command of those classes (none is
// larger), fits in a State's handle: the audio thread makes and changes them without the heap.
static_assert(NormalizedFloatTranslator::StateSize <= State::kInlineSize, "normalized float record fits inline");
static_assert(BiLinearTranslator::BiLinearStateSize <= State::kInlineSize, "bilinear record fits inline");
// ActionHold and ActionTrigger have no assertion of their own; validateState checks both with the
// TwoState layout.
static_assert(TwoStateTranslator::StateSize <= State::kInlineSize, "two-state record fits inline");
static_assert(DeltaActionTranslator::StateSize <= State::kInlineSize, "delta action record fits inline");
static_assert(MeterTranslator::StateSize <= State::kInlineSize, "meter record fits inline");

// The type is the one the property's state has at this moment, and the property must not be null,
// since it is asked for that type at once. The call below is virtual, so a subclass that binds a
// type to another class changes the result here as well.
Translator* TranslatorFactory::createTranslator(Property* property) {
  return createTranslatorOfType(property, property->stateType());
}

// Each case makes a new object and keeps no reference to it, so the caller has to take it over.
// The property's own state is not looked at, which is what lets a translator be made before a
// state of that type arrives.
Translator* TranslatorFactory::createTranslatorOfType(Property* property, int32_t type) {
  switch (type) {
    case StateType::NormalizedFloat:
      return new NormalizedFloatTranslator(property);
    case StateType::TwoState:
      return new TwoStateTranslator(property);
    case StateType::ActionHold:
      return new ActionHoldTranslator(property);
    case StateType::ActionTrigger:
      return new ActionTriggerTranslator(property);
    case StateType::StringList:
      return new StringListTranslator(property);
    case StateType::DeltaAction:
      return new DeltaActionTranslator(property);
    case StateType::BiLinear:
      return new BiLinearTranslator(property);
    case StateType::Meter:
      return new MeterTranslator(property);
    case StateType::ChildList:
      return new ChildListTranslator(property);
    case StateType::String:
      return new StringTranslator(property);
    case StateType::Ping:
      return new PingTranslator(property);
    case StateType::Integer:
      return new IntegerTranslator(property);
    case StateType::Double:
      return new DoubleTranslator(property);
    case StateType::ByteArray:
      return new ByteArrayTranslator(property);
    case StateType::Time:
      return new TimeTranslator(property);
    case StateType::Assignment:
      return new AssignmentTranslator(property);
    case StateType::MIDIInputAssignment:
      return new MIDIInputAssignmentTranslator(property);
    case StateType::MIDIOutputAssignment:
      return new MIDIOutputAssignmentTranslator(property);
    case StateType::KeyInputAssignment:
      return new KeyInputAssignmentTranslator(property);
    case StateType::AssignmentInfo:
      return new AssignmentInfoTranslator(property);
    // Callers have to test for null: StateType::None, the type of a property that holds no state
    // yet, ends here as well.
    default:
      return nullptr;
  }
}

// Writes straight into the state's bytes, so it has to run before the state is given to a
// property, and after validateState has accepted the layout. Types not listed below keep their
// bytes as they were stored.
void TranslatorFactory::prepareLoadedState(State& state) {
  // Offsets of the common header of the controller-facing records.
  constexpr int kChangeKind = ControllerState::ChangeKindOffset;
  constexpr int kLastSource = ControllerState::LastSourceOffset;
  constexpr int kPickedUp = ControllerState::PickedUpOffset;
  constexpr int kShowSoft = ControllerState::ShowSoftOffset;
  switch (state.type()) {
    case StateType::NormalizedFloat:
    case StateType::BiLinear:
    case StateType::TwoState:
    case StateType::ActionHold:
    case StateType::ActionTrigger:
    case StateType::DeltaAction:
      // The two int32 fields and two flag bytes written below take 10 bytes together; a record of
      // fewer than 12 bytes is left untouched, so none of them is cleared on its own.
      if (state.size() < 12)
        return;
      state.write<int32_t>(kChangeKind, 0);
      state.write<int32_t>(kLastSource, 0);
      // The only field set to 1 rather than 0: a restored control starts out as picked up.
      state.write<uint8_t>(kPickedUp, 1);
      state.write<uint8_t>(kShowSoft, 0);
      return;
    // Only the two int32 fields, 8 bytes together, are reset for a string list. The flag bytes
    // must not be written here, as a list of exactly 8 bytes passes the size test and has no room
    // for them.
    case StateType::StringList:
      if (state.size() < 8)
        return;
      state.write<int32_t>(kChangeKind, 0);
      state.write<int32_t>(kLastSource, 0);
      return;
    default:
      return;
  }
}

bool TranslatorFactory::hasFiniteNumbers(const State& state) {
  const int type = state.type();
  // The type is tested first, so that the bytes of other types are never read as floats. A
  // BiLinear state goes through the NormalizedFloat check as well, since that class has the only
  // finite-number test used here.
  return (type != StateType::NormalizedFloat && type != StateType::BiLinear) ||
         NormalizedFloatTranslator::hasFiniteNumbers(state);
}

// The checks run from general to specific: type code, then size and data pointer, then the layout
// of the type. Each one relies on those before it, so the layout checks can expect a known type
// and a size that is not negative.
bool TranslatorFactory::validateState(const State& state, QString* reason) {
  // Always returns false, so a check can refuse and leave in one statement. The text is filled in
  // by chained arg calls, so a reason must not itself contain a marker such as %2, or the type
  // number would land inside it.
  auto refuse = [&](const char* why) {
    if (reason)
      *reason = QString("%1 (type %2, size %3)").arg(why).arg(state.type()).arg(state.size());
    return false;
  };
  if (!StateType::isValue(state.type()))
    return refuse("unknown type");
  // An empty state may have a null data pointer and passes here; whether its type allows zero
  // bytes is left to the layout check.
  if (state.size() < 0 || (state.size() > 0 && !state.data()))
    return refuse("bad size");
  bool valid = true;
  switch (state.type()) {
    case StateType::NormalizedFloat:
      valid = NormalizedFloatTranslator::isValidState(state);
      break;
    // These three types have separate translator classes but one record layout, so one check
    // serves them all.
    case StateType::TwoState:
    case StateType::ActionHold:
    case StateType::ActionTrigger:
      valid = TwoStateTranslator::isValidState(state);
      break;
    case StateType::StringList:
      valid = StringListTranslator::isValidState(state);
      break;
    case StateType::DeltaAction:
      valid = DeltaActionTranslator::isValidState(state);
      break;
    case StateType::BiLinear:
      valid = BiLinearTranslator::isValidState(state);
      break;
    case StateType::Meter:
      valid = MeterTranslator::isValidState(state);
      break;
    case StateType::ChildList:
      valid = ChildListTranslator::isValidState(state);
      break;
    case StateType::String:
      valid = StringTranslator::isValidState(state);
      break;
    case StateType::Ping:
      valid = PingTranslator::isValidState(state);
      break;
    case StateType::Integer:
      valid = IntegerTranslator::isValidState(state);
      break;
    case StateType::Double:
      valid = DoubleTranslator::isValidState(state);
      break;
    case StateType::Time:
      valid = TimeTranslator::isValidState(state);
      break;
    case StateType::Assignment:
      valid = AssignmentTranslator::isValidState(state);
      break;
    case StateType::MIDIInputAssignment:
      valid = MIDIInputAssignmentTranslator::isValidState(state);
      break;
    case StateType::MIDIOutputAssignment:
      valid = MIDIOutputAssignmentTranslator::isValidState(state);
      break;
    case StateType::KeyInputAssignment:
      valid = KeyInputAssignmentTranslator::isValidState(state);
      break;
    case StateType::AssignmentInfo:
      valid = AssignmentInfoTranslator::isValidState(state);
      break;
    // A known type without a case is accepted on its type and size alone, as ByteArray is. A new
    // type with a fixed layout therefore needs a case here as well as in createTranslatorOfType,
    // or its bytes go unchecked.
    default:
      break;
  }
  return valid ? true : refuse("layout does not match its type");
}
