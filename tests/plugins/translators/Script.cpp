// A complete plug-in of version 200 whose answers a test sets: VELK_TRANSLATOR_SCRIPT holds
// "<incoming count> <flags> <outgoing count>"; each result i is controller 100 + i with value i on
// channel 1. TRANSLATOR_COUNT, when defined, overrides the count it reports (a plug-in that reports
// more results than the engine's array holds, or fewer than 0). TRANSLATOR_MISSING_IMPORT makes its
// incoming call use a function that no library defines. TRANSLATOR_STALL makes an incoming
// controller 119 wait until the file that VELK_TRANSLATOR_RELEASE names exists.
#include "CallLog.h"

#ifdef TRANSLATOR_STALL
#include <unistd.h>
#endif
#ifdef TRANSLATOR_MISSING_IMPORT
extern "C" int velkTranslatorTestMissing(int);
#endif

namespace ScriptLocal {

juce::MidiMessage results[Velk::kTranslatorResults];

void script(int* incoming, int* flags, int* outgoing) {
  *incoming = 1;
  *flags = 0;
  *outgoing = 1;
  if (const char* text = std::getenv("VELK_TRANSLATOR_SCRIPT"))
    std::sscanf(text, "%d %d %d", incoming, flags, outgoing);
}

int fill(juce::MidiMessage** out, int count) {
#ifdef TRANSLATOR_COUNT
  count = TRANSLATOR_COUNT;
#endif
  for (int i = 0; i < count && i < Velk::kTranslatorResults; ++i) {
    results[i] = juce::MidiMessage::controllerEvent(1, 100 + i % 28, i % 128);
    out[i] = &results[i];
  }
  return count;
}

VELK_TRANSLATOR_EXPORT intptr_t newDevice(const char*, intptr_t* handle) {
  return TestTranslator::newDeviceLogged(handle);
}
VELK_TRANSLATOR_EXPORT void closeDevice(intptr_t handle) {
  TestTranslator::logCall("closeDevice", handle == intptr_t(0x1234567890LL));
}
VELK_TRANSLATOR_EXPORT int handleIncomingMidi(intptr_t, const juce::MidiMessage* in, juce::MidiMessage** out,
                                              int* outCount, int* flags) {
  int incoming = 0, outgoing = 0;
  script(&incoming, flags, &outgoing);
  TestTranslator::logCall("handleIncomingMidi", in->getRawData()[1]);
#ifdef TRANSLATOR_MISSING_IMPORT
  incoming = velkTranslatorTestMissing(incoming);
#endif
#ifdef TRANSLATOR_STALL
  const char* release = std::getenv("VELK_TRANSLATOR_RELEASE");
  while (in->getRawDataSize() == 3 && in->getRawData()[1] == 119 && release && access(release, F_OK) != 0)
    usleep(1000);
#endif
  *outCount = fill(out, incoming);
  return 0;
}
VELK_TRANSLATOR_EXPORT int handleOutcomingMidi(intptr_t, const juce::MidiMessage* in, juce::MidiMessage** out,
                                               int* outCount) {
  int incoming = 0, flags = 0, outgoing = 0;
  script(&incoming, &flags, &outgoing);
  TestTranslator::logCall("handleOutcomingMidi", in->getRawData()[1]);
  *outCount = fill(out, outgoing);
  return 0;
}
VELK_TRANSLATOR_EXPORT int getVersion() {
  return Velk::kTranslatorVersion;
}

}  // namespace ScriptLocal
