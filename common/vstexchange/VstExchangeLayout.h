#pragma once

// The shared-memory block through which the engine and the plug-in host program exchange audio and
// control data, byte for byte as both sides see it, and the names of the objects around it.
//
// One block of kBlockSize bytes: the host ring (engine writes HostSlot records) at offset 0, the
// plug-in ring (the host program writes PluginSlot records) at kPluginRingOffset. Each ring has
// kWriterSlots + 1 slots (platform/ipc/SlotRingLayout.h). Multi-byte fields are little-endian and
// unaligned where the table puts them so: the slot structs are packed, and nothing takes the
// address of a member (the float arrays are reached through hostInput/pluginOutput).
//
// The other process is a peer that may be buggy or hostile: every index, count and mode read from
// a slot is range-checked by its reader before use.

#include "platform/ipc/SlotRingLayout.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace Velk::VstExchange {

inline constexpr int kMaxFrames = 1024;
inline constexpr int kWriterSlots = 2;
inline constexpr int kNameBytes = 20;
inline constexpr int kErrorBytes = 1024;
inline constexpr int kTrackedCount = 4;
inline constexpr int kMaxParameters = 16000;  // the most the engine accepts

// Values of PluginSlot::state.
inline constexpr std::int32_t kStateRunning = 0;
inline constexpr std::int32_t kStateError = 1;
inline constexpr std::int32_t kStateQuit = 2;

// Learn modes of HostSlot::learnMode.
inline constexpr std::int32_t kLearnStop = 0;
inline constexpr std::int32_t kLearnButton = 1;
inline constexpr std::int32_t kLearnKnob = 2;

#pragma pack(push, 1)

struct ButtonChange {
  std::int32_t index;  // -1 = none
  std::uint8_t value;  // 0 or 1
  std::uint8_t spare[3];
};

struct KnobChange {
  std::int32_t index;  // -1 = none
  double value;
};

struct TrackedRecord {
  std::int32_t index;  // -1 = none
  double value;
};

// Written by the engine, read by the host program.
struct HostSlot {
  std::uint8_t quit;   // 1 when the engine stops the host
  std::uint8_t start;  // 1 once the engine has collected every parameter name
  std::uint8_t spare0[2];
  std::int32_t exchangeCounter;   // +1 at every control exchange of the engine
  std::int32_t nameQueryCounter;  // the plug-in slot's name-answer counter + 1 with every query
  std::int32_t queriedIndex;
  std::int32_t windowActiveAck;
  std::uint8_t visibilityRequest;
  std::uint8_t windowAllowed;
  std::uint8_t spare1[2];
  std::int32_t closeRequestAck;
  std::int32_t learnRequestCounter;
  std::int32_t learnMode;               // kLearnStop, kLearnButton or kLearnKnob
  std::int32_t tracked[kTrackedCount];  // parameter indexes, -1 = none
  std::int32_t trackedSetCounter;
  std::int32_t trackedUpdateAck;
  std::int32_t changeCounter;  // +1 per batch, only after the previous one was acknowledged
  ButtonChange buttons[2];
  KnobChange knobs[2];
  std::int32_t keyAck;
  std::int32_t sequence;    // advanced twice per block
  std::int32_t frameCount;  // at most kMaxFrames
  double sampleRate;
  float left[kMaxFrames];  // each sample with 1e-30 added
  float right[kMaxFrames];
  double samplePosition;
  double tempo;
  double ppqPosition;
  double barStartPosition;
  std::uint8_t playing;
  std::uint8_t spare2[3];
  std::int32_t transportCounter;  // +1 when playing starts or stops, or a forced transport change
};

// Written by the host program, read by the engine.
struct PluginSlot {
  std::uint8_t ready;
  std::uint8_t audioStarted;
  std::uint8_t spare0[2];
  std::int32_t state;           // kStateRunning, kStateQuit (the engine also reads 1 and 3)
  char errorText[kErrorBytes];  // UTF-8
  std::int32_t parameterCount;  // 0..kMaxParameters
  std::int32_t nameAnswerCounter;
  char parameterName[kNameBytes];  // UTF-8, NUL only when shorter
  double parameterValue;
  std::int32_t windowActiveCounter;
  std::uint8_t windowActive;
  std::uint8_t spare1[3];
  std::int32_t closeRequestCounter;
  std::int32_t learnAck;
  std::int32_t learnedIndex;  // -1 = cancelled
  char learnedName[kNameBytes];
  double learnedValue;
  std::int32_t trackedSetAck;
  TrackedRecord tracked[kTrackedCount];
  std::int32_t trackedUpdateCounter;
  std::int32_t changeAck;
  std::int32_t keyCounter;
  std::uint8_t pressed;  // the caps-lock state in a caps-lock record
  std::uint8_t spare2[3];
  std::int32_t keyCode;
  std::int32_t scanCode;
  std::int32_t extraValue;
  std::uint8_t autoRepeat;
  std::uint8_t capsLockRecord;
  std::uint8_t spare3[2];
  std::int32_t transportEcho;
  std::int32_t processedSequence;
  float left[kMaxFrames];
  float right[kMaxFrames];
};

#pragma pack(pop)

static_assert(offsetof(HostSlot, quit) == 0);
static_assert(offsetof(HostSlot, start) == 1);
static_assert(offsetof(HostSlot, exchangeCounter) == 4);
static_assert(offsetof(HostSlot, nameQueryCounter) == 8);
static_assert(offsetof(HostSlot, queriedIndex) == 12);
static_assert(offsetof(HostSlot, windowActiveAck) == 16);
static_assert(offsetof(HostSlot, visibilityRequest) == 20);
static_assert(offsetof(HostSlot, windowAllowed) == 21);
static_assert(offsetof(HostSlot, closeRequestAck) == 24);
static_assert(offsetof(HostSlot, learnRequestCounter) == 28);
static_assert(offsetof(HostSlot, learnMode) == 32);
static_assert(offsetof(HostSlot, tracked) == 36);
static_assert(offsetof(HostSlot, trackedSetCounter) == 52);
static_assert(offsetof(HostSlot, trackedUpdateAck) == 56);
static_assert(offsetof(HostSlot, changeCounter) == 60);
static_assert(offsetof(HostSlot, buttons) == 64);
static_assert(offsetof(HostSlot, buttons) + sizeof(ButtonChange) == 72);
static_assert(offsetof(HostSlot, knobs) == 80);
static_assert(offsetof(HostSlot, knobs) + offsetof(KnobChange, value) == 84);
static_assert(offsetof(HostSlot, knobs) + sizeof(KnobChange) == 92);
static_assert(offsetof(HostSlot, knobs) + sizeof(KnobChange) + offsetof(KnobChange, value) == 96);
static_assert(offsetof(HostSlot, keyAck) == 104);
static_assert(offsetof(HostSlot, sequence) == 108);
static_assert(offsetof(HostSlot, frameCount) == 112);
static_assert(offsetof(HostSlot, sampleRate) == 116);
static_assert(offsetof(HostSlot, left) == 124);
static_assert(offsetof(HostSlot, right) == 4220);
static_assert(offsetof(HostSlot, samplePosition) == 8316);
static_assert(offsetof(HostSlot, tempo) == 8324);
static_assert(offsetof(HostSlot, ppqPosition) == 8332);
static_assert(offsetof(HostSlot, barStartPosition) == 8340);
static_assert(offsetof(HostSlot, playing) == 8348);
static_assert(offsetof(HostSlot, transportCounter) == 8352);
static_assert(sizeof(HostSlot) == 8356);

static_assert(offsetof(PluginSlot, ready) == 0);
static_assert(offsetof(PluginSlot, audioStarted) == 1);
static_assert(offsetof(PluginSlot, state) == 4);
static_assert(offsetof(PluginSlot, errorText) == 8);
static_assert(offsetof(PluginSlot, parameterCount) == 1032);
static_assert(offsetof(PluginSlot, nameAnswerCounter) == 1036);
static_assert(offsetof(PluginSlot, parameterName) == 1040);
static_assert(offsetof(PluginSlot, parameterValue) == 1060);
static_assert(offsetof(PluginSlot, windowActiveCounter) == 1068);
static_assert(offsetof(PluginSlot, windowActive) == 1072);
static_assert(offsetof(PluginSlot, closeRequestCounter) == 1076);
static_assert(offsetof(PluginSlot, learnAck) == 1080);
static_assert(offsetof(PluginSlot, learnedIndex) == 1084);
static_assert(offsetof(PluginSlot, learnedName) == 1088);
static_assert(offsetof(PluginSlot, learnedValue) == 1108);
static_assert(offsetof(PluginSlot, trackedSetAck) == 1116);
static_assert(offsetof(PluginSlot, tracked) == 1120);
static_assert(offsetof(PluginSlot, tracked) + offsetof(TrackedRecord, value) == 1124);
static_assert(offsetof(PluginSlot, tracked) + 1 * sizeof(TrackedRecord) == 1132);
static_assert(offsetof(PluginSlot, tracked) + 2 * sizeof(TrackedRecord) == 1144);
static_assert(offsetof(PluginSlot, tracked) + 3 * sizeof(TrackedRecord) == 1156);
static_assert(offsetof(PluginSlot, trackedUpdateCounter) == 1168);
static_assert(offsetof(PluginSlot, changeAck) == 1172);
static_assert(offsetof(PluginSlot, keyCounter) == 1176);
static_assert(offsetof(PluginSlot, pressed) == 1180);
static_assert(offsetof(PluginSlot, keyCode) == 1184);
static_assert(offsetof(PluginSlot, scanCode) == 1188);
static_assert(offsetof(PluginSlot, extraValue) == 1192);
static_assert(offsetof(PluginSlot, autoRepeat) == 1196);
static_assert(offsetof(PluginSlot, capsLockRecord) == 1197);
static_assert(offsetof(PluginSlot, transportEcho) == 1200);
static_assert(offsetof(PluginSlot, processedSequence) == 1204);
static_assert(offsetof(PluginSlot, left) == 1208);
static_assert(offsetof(PluginSlot, right) == 5304);
static_assert(sizeof(PluginSlot) == 9400);

inline constexpr int kHostSlotSize = int(sizeof(HostSlot));
inline constexpr int kPluginSlotSize = int(sizeof(PluginSlot));
inline constexpr std::size_t kPluginRingOffset = SlotRingLayout::ringSize(kWriterSlots, kHostSlotSize);
inline constexpr std::size_t kBlockSize = kPluginRingOffset + SlotRingLayout::ringSize(kWriterSlots, kPluginSlotSize);
static_assert(kPluginRingOffset == 25084);
static_assert(kBlockSize == 53300);
// The float arrays are read in place, so they must stay 4-byte aligned in every slot of both rings.
static_assert(kPluginRingOffset % 4 == 0 && kHostSlotSize % 4 == 0 && kPluginSlotSize % 4 == 0);
static_assert(offsetof(HostSlot, left) % 4 == 0 && offsetof(PluginSlot, left) % 4 == 0);

// The two input channels of a host slot and the two output channels of a plug-in slot.
inline const float* hostInput(const HostSlot* slot, int channel) {
  return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(slot) +
                                        (channel == 0 ? offsetof(HostSlot, left) : offsetof(HostSlot, right)));
}
inline float* hostInput(HostSlot* slot, int channel) {
  return const_cast<float*>(hostInput(static_cast<const HostSlot*>(slot), channel));
}
inline float* pluginOutput(PluginSlot* slot, int channel) {
  return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(slot) +
                                  (channel == 0 ? offsetof(PluginSlot, left) : offsetof(PluginSlot, right)));
}
inline const float* pluginOutput(const PluginSlot* slot, int channel) {
  return pluginOutput(const_cast<PluginSlot*>(slot), channel);
}

// Names of the objects of one host process, all formed from its uuid.
inline QString baseName(const QString& uuid) {
  return QStringLiteral("/vh") + uuid;
}
inline QString hostLockName(const QString& uuid) {
  return baseName(uuid) + QStringLiteral("hs");
}
inline QString pluginLockName(const QString& uuid) {
  return baseName(uuid) + QStringLiteral("pl");
}
// The engine waits on it, the host program wakes it.
inline QString hostSemaphoreName(const QString& uuid) {
  return baseName(uuid) + QStringLiteral("hss");
}
// The host program waits on it, the engine wakes it.
inline QString pluginSemaphoreName(const QString& uuid) {
  return baseName(uuid) + QStringLiteral("pls");
}

}  // namespace Velk::VstExchange
