// One MIDI message through an input assignment into its target: a fader and a jog (control
// changes) into a continuous target, a button (note on and note off in turn) into a switch. The map
// is a real one whose pipe leads nowhere, so the time is the assignment's and the translators'.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/MIDIInputAssignment.h"

namespace {

using Record = MIDIInputAssignmentTranslator;

// Wires one assignment to one target and builds both before the timing loop. The members' order
// matters: the map is built from the factory, and the assignment, which gets a raw pointer to the
// map, is declared last and so destroyed first.
struct Dispatch {
  explicit Dispatch(int controllerType) {
    map->getProperty("/Engine/ControlStates/Shift")
        ->setState(StringListTranslator::createInitialState(0, 0, {"Released", "Pressed"}), true);
    Property* target = map->getProperty("/Engine/Deck1/Deck/Volume");
    // A button gets a two-state target and the other controller types a float, so the target's
    // translator fits the messages.
    target->setState(controllerType == Record::Button
                         ? TwoStateTranslator::createInitialState(false, false, "Off", "On")
                         : NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"),
                     true);
    assignment = std::make_unique<MIDIInputAssignment>(2, 17, "Panel", map.get(), nullptr, nullptr);
    // The path carries the same 2 and 17 that the assignment was built with. Channel 1 and index 7
    // must equal the arguments of the handle calls below.
    auto record = map->getProperty("/Engine/Device2/Assignment17")->translatorAs<Record>();
    record->setMsgType(controllerType == Record::Button ? Record::Note : Record::ControlChange);
    record->setMsgChannel(1);
    record->setMsgIndex(7);
    record->setControllerType(controllerType);
    record->setSoftTakeOver(false);
    record->setPath("/Engine/Deck1/Deck/Volume");
    assignment->addCondition("Shift");
  }
  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  std::unique_ptr<MIDIInputAssignment> assignment;
};

// The value climbs by one and wraps from 127 to 0, so successive messages differ.
void BM_FaderControlChange(benchmark::State& state) {
  Dispatch dispatch(Record::FaderKnob);
  int value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatch.assignment->handleControlChange(1, 7, value, 0.0));
    value = (value + 1) & 127;
  }
}
BENCHMARK(BM_FaderControlChange);

// Alternates between 1 and 127, so no two successive messages are equal.
void BM_JogControlChange(benchmark::State& state) {
  Dispatch dispatch(Record::JogEncoder);
  int value = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dispatch.assignment->handleControlChange(1, 7, value, 0.0));
    value = value == 1 ? 127 : 1;
  }
}
BENCHMARK(BM_JogControlChange);

// Each iteration sends one message, a press or a release, so the reported time is the average of
// the two.
void BM_ButtonNoteOnAndOff(benchmark::State& state) {
  Dispatch dispatch(Record::Button);
  bool press = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(press ? dispatch.assignment->handleNoteOn(1, 7, 127, 0.0)
                                   : dispatch.assignment->handleNoteOff(1, 7, 0, 0.0));
    press = !press;
  }
}
BENCHMARK(BM_ButtonNoteOnAndOff);

}  // namespace
