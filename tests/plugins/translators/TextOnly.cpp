// Exports newDevice and setText only: a display without translation.
#include "CallLog.h"

namespace {
// Outlives the call, because setText returns a pointer to it; the next call overwrites it.
juce::MidiMessage textMessage;
}

VELK_TRANSLATOR_EXPORT intptr_t newDevice(const char*, intptr_t* handle) {
  return TestTranslator::newDeviceLogged(handle);
}

VELK_TRANSLATOR_EXPORT int setText(intptr_t handle, int, int number, const char* text, juce::MidiMessage** out,
                                   int* outCount) {
  TestTranslator::logCall("setText", handle == intptr_t(0x1234567890LL) ? number : -1);
  // The value is the text's first byte cut to 7 bits, or 0 for null or empty text.
  textMessage = juce::MidiMessage::controllerEvent(1, number, text && text[0] ? text[0] & 0x7F : 0);
  out[0] = &textMessage;
  *outCount = 1;
  return 0;
}
