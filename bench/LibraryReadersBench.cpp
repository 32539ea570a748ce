// The panel's metadata readers: tags 0 to 15 of 1,000 tagged MP3s through the TagLib reader
// (target: at least 1,000 files/s), and a 5-minute 320 kbit/s MP3 decoded through the decoding
// reader in 261,888-frame reads (targets: at least 300 × real time, within 1.2 × of the engine's
// decoder in the same reads of the same file in the same run; FFmpeg's bare loop for scale). The
// reader's benchmark reports that ratio, on the thread's CPU clock (both decode on the calling
// thread), from one pass of the engine's decoder beside each of its own, outside its timing.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "DecodeBenchTools.h"
#include "Target.h"
#include "app/library/FMODReaderImpl.h"
#include "app/library/TagLibReaderImpl.h"
#include "platform/decode/FfmpegDecoder.h"
#include "platform/decode/KitSound.h"

namespace {

constexpr int kSeconds = 300;
constexpr int kTaggedFiles = 1000;
constexpr int kChunkFrames = 261888;
constexpr double kTargetReaderOverDecoder = 1.2;

using BenchDecode::run;

QTemporaryDir& folder() {
  static QTemporaryDir made;
  return made;
}

/// The 5-minute MP3, encoded once per run; empty when a tool failed.
QString longTrack() {
  static const bool made = [] {
    const QString source = folder().path() + "/source.wav";
    return run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", QString::number(kSeconds), "sine",
                       "440", "sine", "660", "whitenoise", "vol", "0.5"}) &&
           run("lame", {"--quiet", "-b", "320", source, folder().path() + "/long.mp3"});
  }();
  return made ? folder().path() + "/long.mp3" : QString();
}

/// kTaggedFiles copies of a tagged one-second MP3, each a file of its own.
QStringList taggedFiles() {
  static const QStringList files = [] {
    QStringList paths;
    const QString one = folder().path() + "/one.mp3";
    if (!run("ffmpeg",
             {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
              "libmp3lame", "-metadata", "artist=Artist", "-metadata", "title=Title", "-metadata", "TBPM=128", one}))
      return paths;
    for (int i = 0; i < kTaggedFiles; ++i) {
      const QString path = folder().path() + QString("/tagged%1.mp3").arg(i);
      if (!QFile::copy(one, path))
        return QStringList();
      paths.append(path);
    }
    return paths;
  }();
  return files;
}

void BM_TagLibTagsOfFiles(benchmark::State& state) {
  const QStringList files = taggedFiles();
  if (files.isEmpty()) {
    state.SkipWithError("no files");
    return;
  }
  for (auto _ : state) {
    for (const QString& path : files) {
      TagLibReaderImpl reader;
      if (!reader.open(path)) {
        state.SkipWithError("a file did not open");
        return;
      }
      for (int number = 0; number < 16; ++number)
        benchmark::DoNotOptimize(reader.tag(number));
    }
  }
  state.SetItemsProcessed(state.iterations() * files.size());
}
BENCHMARK(BM_TagLibTagsOfFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The whole file through the decoding reader; false when it does not open.
bool readThroughReader(const QString& path, std::vector<float>& left, std::vector<float>& right) {
  FMODReaderImpl reader;
  if (path.isEmpty() || !reader.open(path) || !reader.openForDecoding())
    return false;
  while (reader.readData(left.data(), right.data(), kChunkFrames * 4) > 0)
    benchmark::DoNotOptimize(left.data());
  return true;
}

/// The whole file through the engine's decoder in the reader's reads; false when it does not open.
bool readThroughDecoder(const std::string& path, std::vector<float>& left, std::vector<float>& right) {
  float* const channels[2] = {left.data(), right.data()};
  std::string error;
  const std::unique_ptr<Velk::FfmpegDecoder> decoder =
      Velk::FfmpegDecoder::open(path, {Velk::KitSound::kFormatWhitelist, true}, &error);
  if (!decoder)
    return false;
  for (int64_t at = 0; at < decoder->length(); at += kChunkFrames)
    decoder->read(channels, 2, at, int(std::min<int64_t>(kChunkFrames, decoder->length() - at)));
  benchmark::DoNotOptimize(left.data());
  return true;
}

void BM_Mp3ThroughDecodingReader(benchmark::State& state) {
  const QString path = longTrack();
  std::vector<float> left(kChunkFrames), right(kChunkFrames);
  double readerCpu = 0.0, readerWall = 0.0, decoderCpu = 0.0, decoderWall = 0.0;
  for (auto _ : state) {
    double cpu = Bench::threadCpuSeconds(), wall = Bench::wallSeconds();
    if (!readThroughReader(path, left, right)) {
      state.SkipWithError("no reader");
      return;
    }
    readerCpu += Bench::threadCpuSeconds() - cpu;
    readerWall += Bench::wallSeconds() - wall;
    state.PauseTiming();
    cpu = Bench::threadCpuSeconds();
    wall = Bench::wallSeconds();
    if (!readThroughDecoder(path.toStdString(), left, right)) {
      state.SkipWithError("no decoder");
      return;
    }
    decoderCpu += Bench::threadCpuSeconds() - cpu;
    decoderWall += Bench::wallSeconds() - wall;
    state.ResumeTiming();
  }
  state.counters["x_real_time"] =
      benchmark::Counter(double(kSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
  Bench::reportTarget(state, "x_decoder", readerCpu / decoderCpu, readerWall / decoderWall, kTargetReaderOverDecoder);
}
BENCHMARK(BM_Mp3ThroughDecodingReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine's decoder of the same file in the same reads, under the decoding reader's layer.
void BM_Mp3ThroughEngineDecoder(benchmark::State& state) {
  const std::string path = longTrack().toStdString();
  std::vector<float> left(kChunkFrames), right(kChunkFrames);
  for (auto _ : state)
    if (!readThroughDecoder(path, left, right)) {
      state.SkipWithError("no decoder");
      return;
    }
}
BENCHMARK(BM_Mp3ThroughEngineDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();

// FFmpeg's own loop over the same file: demux, decode, nothing else.
void BM_Mp3BareDecode(benchmark::State& state) {
  const std::string path = longTrack().toStdString();
  for (auto _ : state) {
    if (path.empty() || !BenchDecode::bareDecode(path)) {
      state.SkipWithError("no input");
      return;
    }
  }
}
BENCHMARK(BM_Mp3BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
