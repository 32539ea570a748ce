// The engine object's own costs, built into the benchmark with the program's own components (no
// audio device, decks or controller devices yet): one 512-frame block through each door with
// nothing to play, and the start-up from the panel's connection to progress 1.0.
//
// The block benchmarks also count the heap allocations, mutex locks and sleeps made during the timed
// calls, which must stay at zero.

#include <benchmark/benchmark.h>

#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "ThreadActivityCounters.h"
#include "engine/device/VelkComponentFactory.h"
#include "engine/object/VelkEngine.h"
#include "fakes/FakeReWireDevice.h"

namespace {

// A private world for the engine: data folder, settings, an application folder without constants.
struct World {
  World() {
    qputenv("XDG_DATA_HOME", root.filePath("data").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root.filePath("config"));
    QSettings("Corvane", "Velk").setValue("ApplicationPath", root.filePath("app"));
  }
  QTemporaryDir root;
};

// A started engine object on a device that keeps nothing it is sent.
struct StartedEngine {
  StartedEngine() : device(new FakeReWireDevice) {
    device->linkAlive = false;
    engine = new VelkEngine(device.get(), new VelkComponentFactory);
    device->attach(engine.get());
    engine->open(RWOpenInfo{16, {12, 44100, 8192}});
    engine->panelConnected();
    device->idle();
  }
  ~StartedEngine() {
    device->attach(nullptr);
    engine.reset();
  }
  ilx::RefPtr<FakeReWireDevice> device;
  ilx::RefPtr<VelkEngine> engine;
};

void BM_VelkDriveAudio512(benchmark::State& state) {
  World world;
  StartedEngine started;
  std::vector<float> buffers[14];
  for (auto& buffer : buffers)
    buffer.assign(512, 0.0f);
  float* deckLeft[4] = {buffers[6].data(), buffers[7].data(), buffers[8].data(), buffers[9].data()};
  float* deckRight[4] = {buffers[10].data(), buffers[11].data(), buffers[12].data(), buffers[13].data()};
  int sequencerState = -1;
  double tempo = 0.0, phase = 0.0, value1 = -1.0, value2 = -1.0;
  unsigned char flag = 0;
  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    started.engine->driveAudioDirect(buffers[0].data(), buffers[1].data(), deckLeft, deckRight, buffers[2].data(),
                                     buffers[3].data(), buffers[4].data(), buffers[5].data(), nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, 512, &sequencerState, &tempo, &phase, &value1, &value2,
                                     &flag, false, nullptr, 0, false);
    benchmark::ClobberMemory();
    activity.iterationEnds();
  }
  activity.report("block", state.iterations());
}
BENCHMARK(BM_VelkDriveAudio512);

void BM_ReWireDriveAudio512(benchmark::State& state) {
  World world;
  StartedEngine started;
  auto input = std::make_unique<RWDriveInput>();
  auto output = std::make_unique<RWDriveOutput>();
  *input = RWDriveInput{};
  input->structSize = sizeof(RWDriveInput);
  input->framesToRender = 512;
  input->tempo = 120000;
  input->transportMode = kRWTransportPlaying;
  std::vector<float> buffers[10];
  for (int channel = 0; channel < 10; ++channel) {
    buffers[channel].assign(512, 0.0f);
    input->channelBuffers[channel] = buffers[channel].data();
    input->requestedChannels[0] |= 1u << channel;
  }
  RWEvent events[4];
  LoopActivity activity(state);
  for (auto _ : state) {
    activity.iterationStarts();
    *output = RWDriveOutput{};
    output->structSize = sizeof(RWDriveOutput);
    output->events = events;
    output->maxEventCount = 4;
    started.engine->driveAudio(input.get(), output.get());
    benchmark::ClobberMemory();
    activity.iterationEnds();
  }
  activity.report("block", state.iterations());
}
BENCHMARK(BM_ReWireDriveAudio512);

// From the panel's connection to progress 1.0 ("Success"), with the nodes the program has. With the
// argument 1 the panel link is up: every state frame is built and handed to the device (which keeps
// it); with 0 the device drops them.
void BM_StartUpToSuccess(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    state.PauseTiming();
    {
      ilx::RefPtr<FakeReWireDevice> device(new FakeReWireDevice);
      device->linkAlive = state.range(0) != 0;
      ilx::RefPtr<VelkEngine> engine(new VelkEngine(device.get(), new VelkComponentFactory));
      device->attach(engine.get());
      engine->open(RWOpenInfo{16, {12, 44100, 8192}});
      engine->panelConnected();
      state.ResumeTiming();
      device->idle();
      state.PauseTiming();
      if (!engine->isInitialised())
        state.SkipWithError("the start-up did not complete");
      device->attach(nullptr);
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUpToSuccess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
