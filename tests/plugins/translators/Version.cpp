// A complete plug-in whose version is TRANSLATOR_VERSION, or that lacks getVersion when it is not
// defined; every call is logged.
#include "CallLog.h"

VELK_TRANSLATOR_EXPORT intptr_t newDevice(const char*, intptr_t* handle) {
  return TestTranslator::newDeviceLogged(handle);
}
VELK_TRANSLATOR_EXPORT void closeDevice(intptr_t) {
  TestTranslator::logCall("closeDevice");
}
VELK_TRANSLATOR_EXPORT int handleIncomingMidi(intptr_t, const juce::MidiMessage*, juce::MidiMessage**, int*, int*) {
  TestTranslator::logCall("handleIncomingMidi");
  return 0;
}
VELK_TRANSLATOR_EXPORT int handleOutcomingMidi(intptr_t, const juce::MidiMessage*, juce::MidiMessage**, int*) {
  TestTranslator::logCall("handleOutcomingMidi");
  return 0;
}
VELK_TRANSLATOR_EXPORT int setText(intptr_t, int, int, const char*, juce::MidiMessage**, int*) {
  TestTranslator::logCall("setText");
  return 0;
}
#ifdef TRANSLATOR_VERSION
VELK_TRANSLATOR_EXPORT int getVersion() {
  TestTranslator::logCall("getVersion");
  return TRANSLATOR_VERSION;
}
#endif
