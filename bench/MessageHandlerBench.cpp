// Parse throughput of the receiving transport: a stream of 64-byte regular frames delivered in
// pieces of a given size, each piece appended under the handler's lock, parsed, and its messages
// taken, as the engine's pipe reading and tick do.

#include <benchmark/benchmark.h>

#include <QtEndian>
#include <mutex>

#include "common/state/messaging/MessageHandler.h"

namespace {

constexpr int kFrameSize = 64;
constexpr int kFrames = 1024;

QByteArray frameStream() {
  QByteArray stream;
  for (int i = 0; i < kFrames; ++i) {
    QByteArray frame(kFrameSize, char(i));
    qToLittleEndian<qint32>(kFrameSize - 4, frame.data());
    stream += frame;
  }
  return stream;
}

void BM_ParseRegularFrames(benchmark::State& state) {
  const int pieceSize = int(state.range(0));
  const QByteArray stream = frameStream();
  Velk::MessageHandler handler;
  handler.setProtocol(new Velk::MessageHandlerRegularProtocol);
  qint64 messages = 0;
  for (auto _ : state) {
    for (int offset = 0; offset < stream.size(); offset += pieceSize) {
      {
        std::unique_lock<std::shared_mutex> locker(handler.lock());
        handler.writeToBuffer(stream.constData() + offset, qMin(pieceSize, stream.size() - offset));
      }
      handler.parseIncoming();
      messages += handler.takeMessages(-1).size();
    }
  }
  if (messages != qint64(state.iterations()) * kFrames)
    state.SkipWithError("frames were lost");
  state.SetBytesProcessed(state.iterations() * stream.size());
  state.SetItemsProcessed(messages);
}

}  // namespace

// Whole frames per piece (one, sixteen, a full pipe message's worth) and pieces that cut frames.
BENCHMARK(BM_ParseRegularFrames)->Arg(64)->Arg(1024)->Arg(65535)->Arg(1000)->Arg(100);

BENCHMARK_MAIN();
