// Messages per second through one panel pipe between two processes: this process is the device
// and writes pipe 1 (the engine's audio-thread pipe, 32768 bytes each way) as fast as it takes
// messages; a forked panel process reads them as fast as they come. The ring is bounded, so the
// sender runs at the reader's pace; at the end the reader acknowledges the last message, so every
// message counted was also received.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PanelPortBench.h"

namespace {

constexpr uint16_t kPipe = 1;
constexpr uint8_t kEndMarker = 0xFF;  // first byte of the one-byte message that ends a run

// The forked panel: connect, read until the end marker, acknowledge it, leave.
[[noreturn]] void runReader() {
  RWPOpen();
  int32_t panel = 0;
  while (RWPComConnect("Bench", &panel) != kRWOK)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<uint8_t> buffer(kRWMaxMessageSize);
  for (;;) {
    uint16_t size = 0;
    if (RWPComReadImp(panel, kPipe, &size, buffer.data()) != kRWOK) {
      _mm_pause();
      continue;
    }
    if (size == 1 && buffer[0] == kEndMarker)
      break;
  }
  while (RWPComSendImp(panel, kPipe, 1, &kEndMarker) != kRWOK)
    _mm_pause();
  // No destructors: the memory is the parent's copy.
  _exit(0);
}

void BM_PipeBetweenProcesses(benchmark::State& state) {
  const auto size = int32_t(state.range(0));
  int32_t device = 0;
  const pid_t reader = BenchSupport::openPortWithPanel(state, "Bench", device, runReader);
  if (reader < 0)
    return;

  const std::vector<uint8_t> message(std::size_t(size), 0x11);
  for (auto _ : state) {
    while (RWDComSendImp(device, kPipe, size, message.data()) == kRWPipeFull)
      _mm_pause();
  }
  while (RWDComSendImp(device, kPipe, 1, &kEndMarker) == kRWPipeFull)
    _mm_pause();
  uint8_t ack[kRWMaxMessageSize];
  uint16_t ackSize = 0;
  while (RWDComReadImp(device, kPipe, &ackSize, ack) != kRWOK)
    _mm_pause();

  waitpid(reader, nullptr, 0);
  RWDComDestroyImp(device);
  RWDCloseImp();
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_PipeBetweenProcesses)->Arg(64)->Arg(4096)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return BenchSupport::runInPrivateRuntimeFolder(argc, argv);
}
