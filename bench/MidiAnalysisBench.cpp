// The MIDI device analysis on the test process's ports: four controllers that answer the identity
// request within a millisecond (target: the whole analysis under 50 ms), and one output that
// answers none of three requests (500 ms each by design). And the texts of the device files split
// into bytes and terms: a 1.3 MB initialisation message and a driver name list of 100,000 terms,
// the largest a file holds (targets: under 100 ms and under 10 ms).

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

#include "common/state/StateMap.h"
#include "common/state/StateNode.h"
#include "common/state/TranslatorFactory.h"
#include "engine/controllers/ControllerDeviceHandler.h"
#include "fakes/FakeMidiPorts.h"
#include "fakes/FakeSequencer.h"

namespace {

const std::vector<uint8_t> kRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
const std::vector<uint8_t> kAnswer{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7};

/// An assignment folder whose known-device list holds these requests and the answering model.
struct AssignmentFolder {
  explicit AssignmentFolder(const QByteArray& requests) {
    QFile file(folder.filePath("KnownMIDIDevices.xml"));
    file.open(QIODevice::WriteOnly);
    file.write("<K>" + requests + "<Device name=\"Bench Deck\" IdRequestAnswer=\"7E ?? 06 02\"/></K>");
  }
  QTemporaryDir folder;
};

/// Runs one analysis on fresh ports and a fresh handler; the time of the analysis alone.
double analyze(const QString& assignmentFolder, const std::function<void(FakeMidiPorts&)>& setup) {
  ilx::RefPtr<TranslatorFactory> factory(new TranslatorFactory);
  ilx::RefPtr<StateMap> map(new StateMap(factory.get(), nullptr));
  ilx::RefPtr<StateNode> root(new StateNode(nullptr, "Engine", map.get()));
  auto ports = std::make_shared<FakeMidiPorts>();
  setup(*ports);
  ilx::RefPtr<FakeSequencer> sequencer(new FakeSequencer);
  ilx::RefPtr<ControllerDeviceHandler> handler(
      new ControllerDeviceHandler(root.get(), map.get(), ports, sequencer.get(), nullptr));
  root->addChildWithValue(handler.get(), "Node");
  handler->setAssignmentPath(assignmentFolder);
  const auto start = std::chrono::steady_clock::now();
  handler->analyzeMidiDevices(false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  root->removeChild(handler.get());
  return seconds;
}

void BM_FourAnsweringControllers(benchmark::State& state) {
  AssignmentFolder folder("<IdRequest message=\"7E 7F 06 01\"/>");
  for (auto _ : state) {
    const double seconds = analyze(folder.folder.path(), [](FakeMidiPorts& ports) {
      for (const char* name : {"Deck A", "Deck B", "Deck C", "Deck D"}) {
        ports.addDevicePort(name, true, true);
        ports.respond(name, kRequest, kAnswer, 1);
      }
    });
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_FourAnsweringControllers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OneSilentOutputThreeRequests(benchmark::State& state) {
  AssignmentFolder folder(
      "<IdRequest message=\"7E 7F 06 01\"/><IdRequest message=\"7E 7F 06 02\"/>"
      "<IdRequest message=\"7E 7F 06 03\"/>");
  for (auto _ : state)
    state.SetIterationTime(
        analyze(folder.folder.path(), [](FakeMidiPorts& ports) { ports.addDevicePort("Silent", true, true); }));
}
BENCHMARK(BM_OneSilentOutputThreeRequests)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LongInitialisationMessage(benchmark::State& state) {
  QString text;
  for (int i = 0; i < 440000; ++i)
    text += QString::asprintf("%02X ", i % 128);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    bytes.clear();
    if (!HexByteText::bytes(text, &bytes))
      state.SkipWithError("the text was refused");
  }
}
BENCHMARK(BM_LongInitialisationMessage)->Unit(benchmark::kMillisecond);

void BM_LongDriverNameList(benchmark::State& state) {
  QString text;
  for (int i = 0; i < 100000; ++i)
    text += (i % 3 ? "" : "!") + QString::number(i, 36) + "+";
  for (auto _ : state)
    benchmark::DoNotOptimize(KnownDeviceList::splitDriverNameTerms(text, true));
}
BENCHMARK(BM_LongDriverNameList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
