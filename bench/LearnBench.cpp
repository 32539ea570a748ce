// One MIDI learn step, from the note that reaches the device to the learned assignment with the
// shipped defaults file read and parsed (the note is handed to the engine thread, which here is
// the benchmark's, as while a learn is out); and one rebuild of the assignment editor's list for a
// device of 500 assignments. The map is a real one whose pipe leads nowhere; the debug log is
// dropped.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <memory>
#include <string>

#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/AssignmentOperator.h"
#include "engine/controllers/MIDIDevice.h"
#include "fakes/FakeMidiPorts.h"

namespace {

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

struct LearnTree {
  LearnTree() {
    map->getProperty("/Engine/ControlStates/Shift")
        ->setState(StringListTranslator::createInitialState(0, 0, {"Released", "Pressed"}), true);
    map->getProperty("/Engine/Deck1/Deck/Play")
        ->setState(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
    learner = new AssignmentLearner(root.get(), map.get());
    learner->setDefaultAssignmentsPath(VELK_SHIPPED_ASSIGNMENTS);
    assignmentOperator = new AssignmentOperator(root.get(), map.get(), nullptr);
    learner->setOperator(assignmentOperator.get());
    device = std::make_unique<MIDIDevice>(1, "Bench Unit", map.get(), nullptr, assignmentOperator.get(), learner.get());
    assignmentOperator->addDevice(device.get(), AssignmentOperator::MidiKind, device->name());
    ports.rescan();
    input = ports.openInput(0, *device);
  }
  ~LearnTree() {
    input.reset();
    assignmentOperator->removeDevice(device.get());
    device.reset();
  }

  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  ilx::RefPtr<StateNode> root{new StateNode(nullptr, "Engine", map.get())};
  ilx::RefPtr<AssignmentLearner> learner;
  ilx::RefPtr<AssignmentOperator> assignmentOperator;
  std::unique_ptr<MIDIDevice> device;
  FakeMidiPorts ports{{"Bench In"}};
  std::unique_ptr<Velk::MidiInputPort> input;
};

void BM_LearnStep(benchmark::State& state) {
  const QtMessageHandler previous = qInstallMessageHandler(&dropMessages);
  {
    LearnTree tree;
    Property* learnPath = tree.map->getProperty("/Engine/AssignmentLearner/LearnPath");
    const uint8_t note[] = {0x90, 36, 0x7F};
    const juce::MidiMessage message(note, 3, 0.0);
    for (auto _ : state) {
      state.PauseTiming();
      learnPath->translatorAs<StringTranslator>()->setString("/Engine/Deck1/Deck/Play");
      state.ResumeTiming();
      tree.device->handleIncomingMidiMessage(*tree.input, message);
      QCoreApplication::processEvents();
    }
    // Each learn replaced the one before: one assignment is left.
    state.counters["assignments"] = double(tree.device->inputAssignments().size());
  }
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_LearnStep)->Unit(benchmark::kMillisecond);

void BM_OperatorRebuildOf500Assignments(benchmark::State& state) {
  const QtMessageHandler previous = qInstallMessageHandler(&dropMessages);
  {
    LearnTree tree;
    const char* const targets[] = {"/Engine/Deck1/Deck/Play", "/Engine/Deck2/Mixer/Volume",
                                   "/Engine/ControlStates/Shift", "/GUI/Browser/Scroll", "/Engine/Master/Crossfader"};
    for (int i = 0; i < 400; ++i)
      tree.device->createInputAssignment(2 + 2 * i)->setTargetPath(targets[i % 5]);
    for (int i = 0; i < 100; ++i)
      tree.device->createOutputAssignment(1001 + 2 * i)->setSourcePath(targets[i % 5]);
    tree.map->getProperty("/Engine/AssignmentOperator/ControllerDevices")
        ->translatorAs<StringListTranslator>()
        ->setIndex(0);
    for (auto _ : state)
      tree.assignmentOperator->updateAssignmentInfo();
  }
  qInstallMessageHandler(previous);
}
BENCHMARK(BM_OperatorRebuildOf500Assignments)->Unit(benchmark::kMillisecond);

}  // namespace
