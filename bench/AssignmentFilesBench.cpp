// Assignment files: reading and writing a file of 500 assignments (targets: each under 30 ms), and
// opening a controller's device with a file of 200 assignments and no initialisation messages
// (target: under 50 ms). The handler runs on the test process's ports.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "engine/controllers/ControllerDeviceHandler.h"
#include "fakes/FakeMidiPorts.h"
#include "fakes/FakeSequencer.h"

namespace {

/// A file of inputs input elements (buttons, faders and jogs in turn, with a condition each third)
/// and outputs output elements.
QByteArray assignmentFile(int inputs, int outputs) {
  // Inputs and outputs build the same path from the same i, so with 300 inputs and 200 outputs,
  // outputs 0 to 199 name paths that inputs also name.
  QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkMIDIDeviceAssignments>\n";
  // The order matters: the index is i % 3, and the condition written below for i % 3 == 0
  // therefore lands on the buttons.
  static const char* const kControls[] = {
      "ControllerType=\"Button\" ButtonInteraction=\"ToggleValues\" InputType=\"Note\"",
      "ControllerType=\"Fader\" InputType=\"ControlChange\" SoftTakeOver=\"Off\"",
      "ControllerType=\"Relative\" JogInteraction=\"RelativeChange\" InputType=\"ControlChange\" JogType=\"B\" "
      "JogSensivity=\"0.5\""};
  for (int i = 0; i < inputs; ++i) {
    // Channel and index together count up through i, so no two inputs share a pair. Input 299 gets
    // channel 1 + 299 / 128 = 3 and index 299 % 128 = 43, on deck 1 + 299 % 4 = 4. Channels stay
    // within MIDI's 16 up to 2048 inputs.
    text += " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Deck" + QByteArray::number(1 + i % 4) +
            "/Bench/Control" + QByteArray::number(i) + "\" " + kControls[i % 3] + " InputChannel=\"" +
            QByteArray::number(1 + i / 128) + "\" InputIndex1=\"" + QByteArray::number(i % 128) + "\"";
    // A button's element stays open to hold its condition, the others close at once; 300 inputs
    // thus carry 100 conditions.
    text += i % 3 == 0 ? ">\n  <Condition Name=\"Shift\" Value=\"Pressed\"/>\n </VelkMIDIInputAssignment>\n" : "/>\n";
  }
  for (int i = 0; i < outputs; ++i)
    text += " <VelkMIDIOutputAssignment SourcePath=\"/Engine/Deck" + QByteArray::number(1 + i % 4) + "/Bench/Control" +
            QByteArray::number(i) + "\" OutputType=\"ControlChange\" OutputChannel=\"" +
            QByteArray::number(1 + i / 128) + "\" OutputIndex=\"" + QByteArray::number(i % 128) + "\"/>\n";
  return text + "</VelkMIDIDeviceAssignments>\n";
}

// Replaces what the file held. The QFile closes as it leaves scope, so the text is flushed before
// the caller hands the path to the handler.
void write(const QString& path, const QByteArray& text) {
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(text);
}

/// The handler on fake ports with a controller "Bench Unit", its folders in a temporary folder.
struct Bench {
  Bench() {
    ports->addDevicePort("Bench Unit", true, true);
    root->addChildWithValue(handler.get(), "Node");
    handler->setUserAssignmentPath(user.path());
    handler->setAssignmentPath(assignments.path());
  }
  // Runs before any member is released, so the handler leaves the tree while root and map still
  // exist.
  ~Bench() { root->removeChild(handler.get()); }
  QString userFile(const char* name) const { return QDir(user.path()).filePath(name); }

  // The members are initialised in the order declared here, and the later ones take the earlier
  // ones: map needs factory, root needs map, and handler needs root, map, ports and sequencer.
  // Keep that order when adding a member.
  QTemporaryDir user;
  QTemporaryDir assignments;
  ilx::RefPtr<TranslatorFactory> factory{new TranslatorFactory};
  ilx::RefPtr<StateMap> map{new StateMap(factory.get(), nullptr)};
  ilx::RefPtr<StateNode> root{new StateNode(nullptr, "Engine", map.get())};
  std::shared_ptr<FakeMidiPorts> ports = std::make_shared<FakeMidiPorts>();
  ilx::RefPtr<FakeSequencer> sequencer{new FakeSequencer};
  ilx::RefPtr<ControllerDeviceHandler> handler{
      new ControllerDeviceHandler(root.get(), map.get(), ports, sequencer.get(), nullptr)};
};

// The file and the device are made once, before the loop, so only the reading is timed. The 300
// inputs and 200 outputs make up the 500 assignments.
void BM_Read500(benchmark::State& state) {
  Bench bench;
  write(bench.userFile("a.xml"), assignmentFile(300, 200));
  MIDIDevice device(1, "Bench Unit", bench.map.get(), nullptr, nullptr);
  for (auto _ : state)
    if (!bench.handler->readMidiAssignments(&device, bench.userFile("a.xml")))
      state.SkipWithError("the file was not read");
}
BENCHMARK(BM_Read500)->Unit(benchmark::kMillisecond);

void BM_Write500(benchmark::State& state) {
  Bench bench;
  write(bench.userFile("a.xml"), assignmentFile(300, 200));
  MIDIDevice device(1, "Bench Unit", bench.map.get(), nullptr, nullptr);
  // Fills the device first, since the write takes its assignments from there. The output goes to
  // b.xml, which leaves the source file as it was.
  bench.handler->readMidiAssignments(&device, bench.userFile("a.xml"));
  for (auto _ : state)
    if (!bench.handler->writeMidiAssignments(&device, bench.userFile("b.xml")))
      state.SkipWithError("the file was not written");
}
BENCHMARK(BM_Write500)->Unit(benchmark::kMillisecond);

void BM_Open200(benchmark::State& state) {
  Bench bench;
  // 120 inputs and 80 outputs, built once because the text is the same for every pass.
  const QByteArray file = assignmentFile(120, 80);
  // Runs before the first open, which addresses the device by index 0; the fake ports were given
  // just one device.
  bench.handler->analyzeMidiDevices(false);
  for (auto _ : state) {
    state.PauseTiming();
    // Written again before each open, with the clock stopped, so that every pass starts from the
    // same text whatever the previous pass left on disk. The name is the device's without its
    // space, followed by "Assignments.xml", and the file lies in the user folder given to the
    // handler.
    write(bench.userFile("BenchUnitAssignments.xml"), file);
    state.ResumeTiming();
    if (!bench.handler->openMidiDevice(0))
      state.SkipWithError("the device did not open");
    // Closing is not part of the measure, but it has to happen here so that the next pass opens a
    // closed device.
    state.PauseTiming();
    bench.handler->closeMidiDevice(0);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Open200)->Unit(benchmark::kMillisecond);

}  // namespace
