#pragma once
// Byte layouts and command numbers of the controller assignment records: the plain assignment
// (type 15), the MIDI input (16), MIDI output (17) and key input (18) assignments, which put a
// record of their own in front of the shared condition block and target path, and the
// assignment-info record (19). State files and the message frames between the processes carry
// these bytes unchanged, so every offset here is part of the file and wire format. All integers
// and floats are little-endian.

#include <cstddef>
#include <cstdint>

namespace AssignmentRecord {

/// Width of a condition text field: at most 24 bytes of UTF-8, then at least one NUL.
constexpr int kConditionTextSize = 25;
constexpr int kConditionCount = 4;

/// The block every assignment record shares; it follows the record of the assignment's kind.
struct ConditionBlock {
  char condName[kConditionCount][kConditionTextSize];   // names of the control states
  char condState[kConditionCount][kConditionTextSize];  // the state each must be in
  uint8_t orCondition;                                  // 0: all must hold, 1: any one
  uint8_t reserved1[3];                                 // not read; copied unchanged
  int32_t autoDeckSwitch;                               // 0 Off, 1 Left, 2 Right
  uint8_t conditionOption;                              // the assignments' tell-expression switch
  uint8_t reserved2[3];                                 // not read; copied unchanged
};
static_assert(sizeof(ConditionBlock) == 212, "condition block is 212 bytes");
static_assert(offsetof(ConditionBlock, condState) == 100, "condition states start at 100");
static_assert(offsetof(ConditionBlock, orCondition) == 200, "orCondition at 200");
static_assert(offsetof(ConditionBlock, autoDeckSwitch) == 204, "autoDeckSwitch at 204");
static_assert(offsetof(ConditionBlock, conditionOption) == 208, "conditionOption at 208");

constexpr int kBlockSize = sizeof(ConditionBlock);
/// The bytes of the condition texts, the part conditionsHash covers.
constexpr int kConditionTextsSize = 2 * kConditionCount * kConditionTextSize;
constexpr int kCondNameOffset = offsetof(ConditionBlock, condName);
constexpr int kCondStateOffset = offsetof(ConditionBlock, condState);
constexpr int kOrConditionOffset = offsetof(ConditionBlock, orCondition);
constexpr int kAutoDeckSwitchOffset = offsetof(ConditionBlock, autoDeckSwitch);
constexpr int kConditionOptionOffset = offsetof(ConditionBlock, conditionOption);
/// The path follows the block: UTF-8 bytes and one NUL, so a record is at least this much
/// longer than the record in front of the block.
constexpr int kMinimumTailSize = kBlockSize + 1;

/// What a button (buttonInteractionType of a MIDI input record) or a key (keyInteractionType)
/// does to the target.
enum Interaction : int32_t {
  TriggerAction = 0,
  HoldAction = 1,
  SetToValue = 2,
  ToggleValues = 3,
  ToggleDefaultAndLast = 4,
  HoldValue = 5,
  IncValue = 6,
  DecValue = 7,
  ResetValue = 8,
};

/// MIDI output record (type 17), in front of the condition block.
struct MIDIOutputRecord {
  int32_t msgType;     // 0 Note On .. 7 Time
  int32_t msgChannel;  // 1 to 16
  int32_t msgIndex;    // note or controller number
  int32_t mode;        // 0 Show value .. 4 Flash on reset
  int32_t noteRange;   // 2 to 128
  float minValue;      // fraction of the MIDI range
  float maxValue;
  float pulseLength;  // seconds
  uint8_t invert;
  uint8_t flashInBeatSpeed;
  uint8_t reserved[2];  // copied unchanged
};
static_assert(sizeof(MIDIOutputRecord) == 36, "MIDI output record is 36 bytes");
static_assert(offsetof(MIDIOutputRecord, minValue) == 20, "minValue at 20");
static_assert(offsetof(MIDIOutputRecord, invert) == 32, "invert at 32");

/// MIDI input record (type 16), in front of the condition block. Field i (in this order, up to
/// learn) is set by command MIDIInputSetFirst + i.
struct MIDIInputRecord {
  int32_t msgType;
  int32_t msgChannel;  // -1: any channel
  int32_t msgIndex;
  int32_t msgIndexFine;  // -1: none
  int32_t controllerType;
  int32_t buttonInteractionType;
  int32_t jogInteractionType;
  int32_t directFeedbackIndex;  // -1: no feedback
  int32_t jogType;
  int32_t noteRange;
  float jogSensivity;
  float jogAcceleration;
  float value1;
  float value2;
  float resolution;
  float fineResolution;
  float rangeMin;
  float rangeMax;
  uint8_t invert;
  uint8_t resetJogAfterUse;
  uint8_t autoRepeat;
  uint8_t softTakeOver;
  uint8_t resetOnDeckSwitch;
  uint8_t learn;
  uint8_t reserved[2];  // no meaning; new records hold 0
};
static_assert(sizeof(MIDIInputRecord) == 80, "MIDI input record is 80 bytes");
static_assert(offsetof(MIDIInputRecord, jogSensivity) == 40, "floats start at 40");
static_assert(offsetof(MIDIInputRecord, invert) == 72, "flags start at 72");
static_assert(offsetof(MIDIInputRecord, learn) == 77, "learn at 77");

/// Key input record (type 18), in front of the condition block. Field i (in this order, up to
/// learnCode) is set by command KeyInputSetFirst + i.
struct KeyInputRecord {
  int32_t key;  // Qt key code, or the native scan code when useScanCode is 1
  int32_t keyInteractionType;
  float value1;
  float value2;
  float resolution;
  float fineResolution;
  float rangeMin;
  float rangeMax;
  uint8_t autoRepeat;
  uint8_t useScanCode;
  uint8_t resetOnDeckSwitch;
  uint8_t learnKey;
  uint8_t learnCode;
  uint8_t reserved[3];  // no meaning; new records hold 0
};
static_assert(sizeof(KeyInputRecord) == 40, "key input record is 40 bytes");
static_assert(offsetof(KeyInputRecord, autoRepeat) == 32, "flags start at 32");
static_assert(offsetof(KeyInputRecord, learnCode) == 36, "learnCode at 36");

/// Assignment-info record (type 19): this header, then `length` path bytes and one NUL.
struct InfoHeader {
  uint8_t device;       // controller device node number; 255: none
  uint8_t type;         // kind of entry; 255: not tied to an assignment
  uint8_t reserved[2];  // not written, not read
  int32_t flags;
  int32_t assignment;  // assignment node number; -1: none
  int32_t length;      // path bytes without the NUL
};
static_assert(sizeof(InfoHeader) == 16, "info header is 16 bytes");
static_assert(offsetof(InfoHeader, flags) == 4, "flags at 4");
static_assert(offsetof(InfoHeader, length) == 12, "length at 12");

}  // namespace AssignmentRecord

/// Command numbers of the assignment translators (payload sizes in bytes).
namespace TranslatorCommand {
enum : int32_t {
  // AssignmentTranslator: the condition block and the path of every assignment record
  AssignmentClearConditions = 1036,     // 0
  AssignmentSetPath = 1037,             // n + 1: UTF-8 path and NUL
  AssignmentSetCondName1 = 1038,        // 25: text field; 1038 + k for condition k + 1
  AssignmentSetCondState1 = 1042,       // 25: text field; 1042 + k for condition k + 1
  AssignmentSetAutoDeckSwitch = 1046,   // 4: int32
  AssignmentSetOrCondition = 1047,      // 1: uint8
  AssignmentSetConditionOption = 1048,  // 1: uint8
  // MIDIInputAssignmentTranslator
  MIDIInputReset = 1049,     // 0: the record's defaults
  MIDIInputSetFirst = 1050,  // 1050 + i sets field i: 4 bytes, 1 byte for the flags
  MIDIInputSetLast = 1073,
  // KeyInputAssignmentTranslator
  KeyInputReset = 1074,     // 0: the record's defaults
  KeyInputSetFirst = 1075,  // 1075 + i sets field i: 4 bytes, 1 byte for the flags
  KeyInputSetLast = 1087,
  // MIDIOutputAssignmentTranslator
  MIDIOutputReset = 1088,                // 0: the record's defaults
  MIDIOutputSetMsgType = 1089,           // 4: int32
  MIDIOutputSetMsgChannel = 1090,        // 4: int32
  MIDIOutputSetMsgIndex = 1091,          // 4: int32
  MIDIOutputSetMode = 1092,              // 4: int32
  MIDIOutputSetNoteRange = 1093,         // 4: int32
  MIDIOutputSetMinValue = 1094,          // 4: float
  MIDIOutputSetMaxValue = 1095,          // 4: float
  MIDIOutputSetPulseLength = 1096,       // 4: float
  MIDIOutputSetInvert = 1097,            // 1: uint8
  MIDIOutputSetFlashInBeatSpeed = 1098,  // 1: uint8
};
}  // namespace TranslatorCommand
