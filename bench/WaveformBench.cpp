// Sending-thread cost of one track's waveform data through a real pipe 3 to a panel process: the
// waveform node sends a 10-minute track's levels (102,400 levels, 409,600 bytes, as a 44.1 kHz track
// gives them) and a 2,000-beat list from this thread through the engine's pipe handler, while a
// forked panel reads the pipe and acknowledges each track once all of it arrived. The pipe's ring
// is smaller than a track, so the sender runs at the reader's pace; the CPU time is the sending
// thread's own. Counter ms_per_track.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <sys/wait.h>

#include "PanelPortBench.h"
#include "tests/engine/controls/WaveTree.h"
#include "tests/engine/controls/WaveformPortDevice.h"

namespace {

constexpr uint16_t kPipe = WaveFormControl::kPipe;
constexpr int kLevels = 102400;
constexpr int kBeats = 2000;
constexpr uint8_t kEndMarker = 0xFF;  // a one-byte frame, which no waveform message is cut into

// Bytes one track puts on the pipe: the levels message, the run's header and its beats.
constexpr long kTrackBytes = (12 + 4L * kLevels) + (12 + 20) + (12 + 12L * kBeats);

// The forked panel: read pipe 3, acknowledge every whole track, leave at the end marker.
[[noreturn]] void runReader() {
  RWPOpen();
  int32_t panel = 0;
  while (RWPComConnect("WaveformBench", &panel) != kRWOK)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<uint8_t> buffer(kRWMaxMessageSize);
  long received = 0;
  for (;;) {
    uint16_t size = 0;
    if (RWPComReadImp(panel, kPipe, &size, buffer.data()) != kRWOK) {
      _mm_pause();
      continue;
    }
    if (size == 1 && buffer[0] == kEndMarker)
      break;
    received += size;
    if (received == kTrackBytes) {
      received = 0;
      while (RWPComSendImp(panel, kPipe, 1, &kEndMarker) != kRWOK)
        _mm_pause();
    }
  }
  _exit(0);  // no destructors: the memory is the parent's copy
}

void waitForAcknowledgement(int32_t device) {
  uint8_t ack[kRWMaxMessageSize];
  uint16_t size = 0;
  while (RWDComReadImp(device, kPipe, &size, ack) != kRWOK)
    _mm_pause();
}

void BM_TrackToPanel(benchmark::State& state) {
  int32_t device = 0;
  const pid_t reader = BenchSupport::openPortWithPanel(state, "WaveformBench", device, runReader);
  if (reader < 0)
    return;
  {
    WaveformPortEnd end;
    Velk::ReWireMessageHandlerManager engine(Velk::ReWireMessageHandler::EngineSide, &end);
    engine.createHandler(kPipe)->setProtocolType(Velk::ReWireMessageHandler::RegularProtocol);
    engine.setConnectionHandle(device);
    WaveTree tree(new WaveformPortDevice(engine));
    std::vector<float> levels(kLevels, 0.25f);
    const QByteArray beats = beatRun(0, kBeats, 0, kBeats);
    for (auto _ : state) {
      tree.listener->levelsChanged(0, levels.data(), kLevels);
      tree.listener->beatMapData(0, beats.constData(), beats.size());
      state.PauseTiming();
      waitForAcknowledgement(device);
      state.ResumeTiming();
    }
    engine.removeHandler(kPipe);
  }
  while (RWDComSendImp(device, kPipe, 1, &kEndMarker) == kRWPipeFull)
    _mm_pause();
  waitpid(reader, nullptr, 0);
  RWDComDestroyImp(device);
  RWDCloseImp();
  state.counters["ms_per_track"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetBytesProcessed(state.iterations() * kTrackBytes);
}

BENCHMARK(BM_TrackToPanel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return BenchSupport::runInPrivateRuntimeFolder(argc, argv);
}
