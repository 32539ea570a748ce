// Decoding through the FFmpeg-backed layers against FFmpeg's bare decode loop of the same file,
// in the same run: a 5-minute 320 kbit/s MP3 read through createFormatReader in 88200-frame reads
// (target: within 1.2× of the bare loop), opening a reader for it (target: under 20 ms; the
// loader opens two per track), and the same read of an M4A and a WMA of that source.

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "DecodeBenchTools.h"
#include "engine/sources/FormatReaders.h"
#include "platform/decode/DecodingServices.h"
#include "platform/readers/VelkFormatReader.h"

namespace {

constexpr int kSeconds = 300;
constexpr int kBlock = 88200;

using BenchDecode::run;

/// The generated files (a two-tone source with a little noise, encoded once per run).
QString fixture(const char* name) {
  static QTemporaryDir folder;
  static const bool made = [] {
    const QString source = folder.path() + "/source.wav";
    return run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", QString::number(kSeconds), "sine",
                       "440", "sine", "660", "whitenoise", "vol", "0.5"}) &&
           run("lame", {"--quiet", "-b", "320", source, folder.path() + "/bench.mp3"}) &&
           run("ffmpeg",
               {"-v", "error", "-y", "-i", source, "-c:a", "aac", "-b:a", "256k", folder.path() + "/bench.m4a"}) &&
           run("ffmpeg",
               {"-v", "error", "-y", "-i", source, "-c:a", "wmav2", "-b:a", "192k", folder.path() + "/bench.wma"});
  }();
  return made ? folder.path() + "/" + name : QString();
}

juce::File file(const char* name) {
  return juce::File(juce::String::fromUTF8(fixture(name).toUtf8().constData()));
}

struct Decoders {
  Decoders() { Velk::DecodingServices::createInstance(); }
  ~Decoders() { Velk::DecodingServices::destroyInstance(); }
};

void readThroughChain(benchmark::State& state, const char* name) {
  Decoders decoders;
  const juce::File track = file(name);
  juce::AudioBuffer<float> buffer(2, kBlock);
  for (auto _ : state) {
    std::unique_ptr<VelkFormatReader> reader(createFormatReader(track));
    if (!reader) {
      state.SkipWithError("no reader");
      return;
    }
    reader->setMaxBufferSize(kBlock);
    for (juce::int64 at = 0; at < reader->lengthInSamples; at += kBlock)
      reader->read(&buffer, 0, kBlock, at, true, true);
    benchmark::DoNotOptimize(buffer.getReadPointer(0));
  }
}

void BM_Mp3ThroughReader(benchmark::State& state) {
  readThroughChain(state, "bench.mp3");
}
BENCHMARK(BM_Mp3ThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// FFmpeg's own loop: demux, decode, nothing else.
void BM_Mp3BareDecode(benchmark::State& state) {
  const std::string path = fixture("bench.mp3").toStdString();
  for (auto _ : state) {
    if (!BenchDecode::bareDecode(path)) {
      state.SkipWithError("no input");
      return;
    }
  }
}
BENCHMARK(BM_Mp3BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Mp3OpenReader(benchmark::State& state) {
  Decoders decoders;
  const juce::File track = file("bench.mp3");
  for (auto _ : state) {
    std::unique_ptr<VelkFormatReader> reader(createFormatReader(track));
    benchmark::DoNotOptimize(reader.get());
  }
}
BENCHMARK(BM_Mp3OpenReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_M4aThroughReader(benchmark::State& state) {
  readThroughChain(state, "bench.m4a");
}
BENCHMARK(BM_M4aThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WmaThroughReader(benchmark::State& state) {
  readThroughChain(state, "bench.wma");
}
BENCHMARK(BM_WmaThroughReader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
