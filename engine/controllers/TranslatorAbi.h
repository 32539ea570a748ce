#pragma once
// The functions a translator plug-in exports, shared by the engine's loader and the plug-ins built
// in this tree. Messages cross as JUCE MIDI message objects: both sides are built from the same
// JUCE sources, and the size check below stops a build whose layout would differ.
//
// The engine hands every call an array of kTranslatorResults message pointers and a count it set
// to 0; the plug-in fills both. The returned messages stay the plug-in's: the engine copies or
// sends them before the device operation that made the call returns, and never frees them.

#include <cstdint>

#include <juce_audio_basics/juce_audio_basics.h>

static_assert(sizeof(juce::MidiMessage) == 24, "the translator plug-in ABI needs the 24-byte MIDI message");

namespace Velk {

/// What getVersion must answer for the engine to use a plug-in.
constexpr int kTranslatorVersion = 200;
/// Room in each result array; a plug-in returns at most this many messages per call.
constexpr int kTranslatorResults = 127;
/// handleIncomingMidi's flag bit: refresh every output assignment of the device afterwards.
constexpr int kTranslatorRefreshOutputs = 1;

}  // namespace Velk

extern "C" {
using TranslatorNewDevice = intptr_t (*)(const char* name, intptr_t* handle);
using TranslatorCloseDevice = void (*)(intptr_t handle);
using TranslatorHandleIncomingMidi = int (*)(intptr_t handle, const juce::MidiMessage* in, juce::MidiMessage** out,
                                             int* outCount, int* flags);
using TranslatorHandleOutcomingMidi = int (*)(intptr_t handle, const juce::MidiMessage* in, juce::MidiMessage** out,
                                              int* outCount);
using TranslatorSetText = int (*)(intptr_t handle, int channel, int number, const char* text, juce::MidiMessage** out,
                                  int* outCount);
using TranslatorSetNumber = int (*)(intptr_t handle, int channel, int number, float value, juce::MidiMessage** out,
                                    int* outCount);
using TranslatorSetTime = int (*)(intptr_t handle, int channel, int number, int time1, int time2, int time3, int time4,
                                  juce::MidiMessage** out, int* outCount);
using TranslatorGetVersion = int (*)();
}

/// Marks a plug-in's exports: plug-ins build with hidden visibility and export these eight only.
#define VELK_TRANSLATOR_EXPORT extern "C" __attribute__((visibility("default")))
