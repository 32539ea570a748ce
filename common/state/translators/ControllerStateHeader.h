#pragma once
// The common 12-byte header of the controller-facing translator states (NormalizedFloat, BiLinear,
// the TwoState family, DeltaAction and Meter; StringList uses its first two fields), the change
// kinds the translators write into it, and the command numbers of those classes. These bytes are
// part of the format that frames and state files carry.

#include <cstdint>

#include "common/state/State.h"

namespace ControllerState {
/// Byte offsets of the header fields.
enum : int {
  ChangeKindOffset = 0,  // int32: why the state last changed (ChangeKind)
  LastSourceOffset = 4,  // int32: source number of the last value change
  FlashingOffset = 8,    // uint8: 1 while the indicator should flash
  EditableOffset = 9,    // uint8: 1 when the control accepts edits
  PickedUpOffset = 10,   // uint8: soft takeover, 1 when the last controller has caught the value
  ShowSoftOffset = 11,   // uint8: 1 when the soft value should be shown
  HeaderSize = 12,
};

/// Source numbers: 0 a plain write, 1 a direct controller, 2 and above a soft-takeover controller;
/// this bit added to a controller's number makes its value apply at once.
constexpr int32_t ForceSourceBit = 0x10000000;

/// Writes the initial header: no change, no source, not flashing, editable, picked up, no soft value.
inline void writeInitialHeader(const State& state) {
  state.write<int32_t>(ChangeKindOffset, 0);
  state.write<int32_t>(LastSourceOffset, 0);
  state.write<uint8_t>(FlashingOffset, 0);
  state.write<uint8_t>(EditableOffset, 1);
  state.write<uint8_t>(PickedUpOffset, 1);
  state.write<uint8_t>(ShowSoftOffset, 0);
}
}  // namespace ControllerState

/// Why a controller-facing state last changed (the header's change kind).
namespace ChangeKind {
enum : int32_t {
  Keep = -1,              // in a set command: keep the current kind (StringList stores it as given)
  Value = 0,              // plain value change, recall, range change, reload
  Increased = 1,          // value increased
  Decreased = 2,          // value decreased
  Reset = 3,              // reset to the default, or default changed
  EditableChanged = 5,    // editable flag changed
  ShowSoftChanged = 6,    // show-soft flag changed, takeover released, state reloaded
  LearnedExpression = 7,  // learned expression changed
  FlashingChanged = 8,    // flashing flag changed
};
}  // namespace ChangeKind

/// Command numbers of the controller-facing translators (payload sizes in bytes).
namespace TranslatorCommand {
enum : int32_t {
  // NormalizedFloatTranslator and BiLinearTranslator
  NormalizedSetValue = 1001,         // 12: change kind, source (bit 28 = force), float value
  NormalizedSetDefault = 1002,       // 4: float default
  NormalizedStore = 1003,            // 4: float value to store
  NormalizedRecall = 1004,           // 0
  NormalizedSetFlashing = 1005,      // 1: uint8
  NormalizedSetEditable = 1006,      // 1: uint8
  NormalizedSetShowSoft = 1007,      // 1: uint8
  NormalizedSetRange = 1008,         // 8: float minimum, float maximum
  NormalizedStep = 1009,             // 4: float delta
  NormalizedReleaseTakeover = 1010,  // 0
  NormalizedReloaded = 1011,         // 0
  // TwoStateTranslator, ActionHoldTranslator, ActionTriggerTranslator
  TwoStateSet = 1013,                   // 6: change kind, uint8 source, uint8 state
  TwoStateSetShowSoft = 1014,           // 1: uint8
  TwoStateSetFlashing = 1015,           // 1: uint8
  TwoStateSetEditable = 1016,           // 1: uint8
  TwoStateSetLearnedExpression = 1017,  // 64: text
  // DeltaActionTranslator
  DeltaSetValue = 1018,         // 12: change kind, source, float value
  DeltaIncrease = 1019,         // 8: float amount, float limit
  DeltaDecrease = 1020,         // 8: float negated amount, float limit
  DeltaSetFlashing = 1021,      // 1: uint8
  DeltaSetEditable = 1022,      // 1: uint8
  DeltaSetShowSoft = 1023,      // 1: uint8
  DeltaClear = 1024,            // 0
  DeltaReleaseTakeover = 1025,  // 0
  DeltaReloaded = 1026,         // 0
  // MeterTranslator
  MeterSetLevel = 1027,     // 1: uint8 level
  MeterSetFlashing = 1028,  // 1: uint8
  // StringListTranslator
  StringListSelect = 1034,  // 12: index, source, change kind
  StringListStore = 1035,   // 4: index
};
}  // namespace TranslatorCommand
