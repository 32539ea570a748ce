// The player's translator plug-in behind the engine's loader: one message through the loader
// (lock, call, copy) and one line of text.

#include <benchmark/benchmark.h>

#include "engine/controllers/MIDITranslator.h"

namespace {

void BM_LoaderOneMessage(benchmark::State& state) {
  MIDIDevice::MIDITranslator translator(VELK_TRANSLATOR_FOLDER, "deckbridge");
  if (!translator.translatesMidi()) {
    state.SkipWithError("deckbridge did not load");
    return;
  }
  const juce::MidiMessage note = juce::MidiMessage::noteOn(1, 21, juce::uint8(127));
  juce::MidiMessage copy;
  for (auto _ : state) {
    translator.outgoing(note, [&](const juce::MidiMessage& result) { copy = result; });
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_LoaderOneMessage);

void BM_SetText(benchmark::State& state) {
  MIDIDevice::MIDITranslator translator(VELK_TRANSLATOR_FOLDER, "deckbridge");
  int sent = 0;
  for (auto _ : state) {
    translator.text(1, 0, "Track title \xC3\xA9t\xC3\xA9", [&](const juce::MidiMessage&) { ++sent; });
    benchmark::DoNotOptimize(sent);
  }
}
BENCHMARK(BM_SetText);

}  // namespace

BENCHMARK_MAIN();
