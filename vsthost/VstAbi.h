#pragma once

// The one way into the VST 2 plug-in interface: Debian's free declarations of the effect record,
// opcodes and time information, under the usual VST names, plus what they leave without a value.
// Files that include it are compiled with -Wno-cpp (the declarations carry #warning notes).

#include <pluginterfaces/fst/aeffectx.h>

#include <cstddef>
#include <cstdint>

namespace Velk::VstAbi {

// The latency queries have no published value in those declarations.
inline constexpr int kAudioMasterGetInputLatency = 18;
inline constexpr int kAudioMasterGetOutputLatency = 19;
// Every host opcode above this one is answered with 0.
inline constexpr int kLastHostOpcode = 44;

// 'VstP'.
inline constexpr std::int32_t kEffectMagic = 0x56737450;

// The flag word is pointer sized; its defined bits are all in the low 32.
inline std::uint32_t effectFlags(const AEffect* effect) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(effect->flags) & 0xFFFFFFFFu);
}

static_assert(sizeof(VstTimeInfo) == 96, "the time information as plug-ins read it");
static_assert(offsetof(VstTimeInfo, samplePos) == 0 && offsetof(VstTimeInfo, sampleRate) == 8 &&
              offsetof(VstTimeInfo, ppqPos) == 24 && offsetof(VstTimeInfo, tempo) == 32 &&
              offsetof(VstTimeInfo, barStartPos) == 40 && offsetof(VstTimeInfo, timeSigNumerator) == 64 &&
              offsetof(VstTimeInfo, timeSigDenominator) == 68 && offsetof(VstTimeInfo, flags) == 84);
static_assert(offsetof(AEffect, flags) == 56 && offsetof(AEffect, uniqueID) == 112 &&
              offsetof(AEffect, processReplacing) == 120);
static_assert(effFlagsCanReplacing == 0x10 && effFlagsProgramChunks == 0x20 && effFlagsIsSynth == 0x100);
static_assert(kVstTransportChanged == 1 && kVstTransportPlaying == 2 && kVstPpqPosValid == 0x200 &&
              kVstTempoValid == 0x400 && kVstBarsValid == 0x800 && kVstTimeSigValid == 0x2000);

// The entry point every VST 2 library exports as "main" or "VSTPluginMain".
using EntryPoint = AEffect* (*)(audioMasterCallback);

}  // namespace Velk::VstAbi
