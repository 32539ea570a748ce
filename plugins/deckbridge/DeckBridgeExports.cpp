// The translator plug-in functions, each handing the call to the object behind the handle.
#include "DeckBridge.h"

namespace {
// The handle is the object's address as an integer, so it must come from newDevice and not have
// been closed yet.
DeckBridge* bridge(intptr_t handle) {
  return reinterpret_cast<DeckBridge*>(handle);
}
}  // namespace

// Each call creates a separate object, which the caller owns until closeDevice. The handle is
// returned and, if a place for it is given, also stored there.
VELK_TRANSLATOR_EXPORT intptr_t newDevice(const char*, intptr_t* handle) {
  const intptr_t created = reinterpret_cast<intptr_t>(new DeckBridge);
  if (handle)
    *handle = created;
  return created;
}

VELK_TRANSLATOR_EXPORT void closeDevice(intptr_t handle) {
  // Deleting a null pointer does nothing, so a handle of 0 is accepted. Messages handed out
  // earlier live inside the object and end with it.
  delete bridge(handle);
}

VELK_TRANSLATOR_EXPORT int getVersion() {
  return Velk::kTranslatorVersion;
}

VELK_TRANSLATOR_EXPORT int handleIncomingMidi(intptr_t handle, const juce::MidiMessage* in, juce::MidiMessage** out,
                                              int* outCount, int*) {
  if (handle && in)
    bridge(handle)->handleIncoming(*in, out, outCount);
  // The result is 0 whether or not the call was handled; what was produced is told by outCount.
  return 0;
}

VELK_TRANSLATOR_EXPORT int handleOutcomingMidi(intptr_t handle, const juce::MidiMessage* in, juce::MidiMessage** out,
                                               int* outCount) {
  if (handle && in)
    bridge(handle)->handleOutgoing(*in, out, outCount);
  return 0;
}

// The unnamed argument is ignored; number selects the display line, 0 or 1.
VELK_TRANSLATOR_EXPORT int setText(intptr_t handle, int, int number, const char* text, juce::MidiMessage** out,
                                   int* outCount) {
  if (handle)
    bridge(handle)->setText(number, text, out, outCount);
  return 0;
}

// Here number selects the kind of value, 0 to 2.
VELK_TRANSLATOR_EXPORT int setNumber(intptr_t handle, int, int number, float value, juce::MidiMessage** out,
                                     int* outCount) {
  if (handle)
    bridge(handle)->setNumber(number, value, out, outCount);
  return 0;
}

VELK_TRANSLATOR_EXPORT int setTime(intptr_t handle, int, int number, int time1, int time2, int time3, int time4,
                                   juce::MidiMessage** out, int* outCount) {
  if (handle)
    bridge(handle)->setTime(number, time1, time2, time3, time4, out, outCount);
  return 0;
}
