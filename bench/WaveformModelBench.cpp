// The panel's waveform model on the GUI thread. A one-hour track (620,156 peaks) arrives through the
// sampler list in messages of 4,096 values with zoom 40 (the zoom before the engine's state
// arrives): the whole feed should take under 50 ms, and the counter resident_MB gives what the
// model holds once loaded. Then the 2,000 columns of one paint: at a zoom level nobody built yet
// (under 5 ms, the level is built on the way) and at one already built (under 0.2 ms).

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Target.h"
#include "app/panel/Sampler.h"
#include "app/panel/SamplerList.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"

namespace {

constexpr int kFrames = 3600 * 44100;
constexpr int kPeaks = kFrames / Sampler::kFramesPerPeak;  // 620,156
constexpr int kPeaksPerMessage = 4096;
constexpr int kColumns = 2000;

QByteArray message(int type, const QByteArray& data) {
  QByteArray bytes(12, '\0');
  qToLittleEndian<qint32>(type, bytes.data());
  qToLittleEndian<qint32>(0, bytes.data() + 4);
  qToLittleEndian<qint32>(data.size(), bytes.data() + 8);
  return bytes + data;
}

/// The messages of one track load on the first deck, as the engine sends them.
std::vector<QByteArray> oneHourTrack() {
  std::vector<QByteArray> messages;
  messages.push_back(message(0, QByteArray(2, '\0')));
  QByteArray length(4, '\0');
  qToLittleEndian<qint32>(kFrames, length.data());
  messages.push_back(message(3, length));
  const double rate = 44100.0;
  quint64 rateBits;
  std::memcpy(&rateBits, &rate, sizeof rateBits);
  QByteArray rateBytes(8, '\0');
  qToLittleEndian<quint64>(rateBits, rateBytes.data());
  messages.push_back(message(2, rateBytes));
  for (int first = 0; first < kPeaks; first += kPeaksPerMessage) {
    const int count = std::min(kPeaksPerMessage, kPeaks - first);
    QByteArray peaks(count * 4, '\0');
    for (int i = 0; i < count; ++i) {
      const float peak = float(((first + i) * 37) % 97) / 100.0f;
      quint32 bits;
      std::memcpy(&bits, &peak, sizeof bits);
      qToLittleEndian<quint32>(bits, peaks.data() + i * 4);
    }
    messages.push_back(message(4, peaks));
  }
  messages.push_back(message(1, QByteArray()));
  return messages;
}

long residentKilobytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return resident * 4;
}

struct Panel {
  ilx::RefPtr<StateMap> map{new StateMap(new TranslatorFactory, nullptr)};
  std::unique_ptr<SamplerList> list = std::make_unique<SamplerList>(map.get());
};

void feed(SamplerList& list, const std::vector<QByteArray>& messages) {
  for (const QByteArray& each : messages)
    list.processWaveformMessage(each.constData(), each.size());
}

void BM_FeedOneHourTrack(benchmark::State& state) {
  const std::vector<QByteArray> messages = oneHourTrack();
  long grownKilobytes = 0;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    state.PauseTiming();
    Panel panel;
    const long before = residentKilobytes();
    state.ResumeTiming();
    timer.start();
    feed(*panel.list, messages);
    timer.stop();
    state.PauseTiming();
    grownKilobytes = residentKilobytes() - before;
    benchmark::DoNotOptimize(panel.list->getSampler("/Engine/Deck1/Sampler")->peakMaximum());
    state.ResumeTiming();
  }
  state.counters["resident_MB"] = double(grownKilobytes) / 1024.0;
  state.counters["messages"] = double(messages.size());
  timer.report(state, Bench::TargetTimer::Worst, 50.0);
}
BENCHMARK(BM_FeedOneHourTrack)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same deck loads the track again and again, as a session does: the model frees the previous
// track's levels at each new track, and the next load may find their memory still mapped.
void BM_FeedOneHourTrackAgain(benchmark::State& state) {
  const std::vector<QByteArray> messages = oneHourTrack();
  Panel panel;
  feed(*panel.list, messages);
  for (auto _ : state)
    feed(*panel.list, messages);
}
BENCHMARK(BM_FeedOneHourTrackAgain)->Unit(benchmark::kMillisecond)->Iterations(10);

/// One paint's columns of w peaks each, from the track's start.
float paint(Sampler* model, double peaksPerColumn) {
  const double width = peaksPerColumn / model->expectedSampleCount();
  float sum = 0.0f;
  for (int column = 0; column < kColumns; ++column)
    sum += model->sampleAt(column * width, (column + 1) * width);
  return sum;
}

// Each paint asks for a level no earlier paint built: factors 101, 102, ... (the fine levels end at
// 34, the coarse ones start at 3,580).
void BM_PaintAtANewLevel(benchmark::State& state) {
  Panel panel;
  feed(*panel.list, oneHourTrack());
  Sampler* model = panel.list->getSampler("/Engine/Deck1/Sampler");
  double peaksPerColumn = 100.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(paint(model, peaksPerColumn));
    peaksPerColumn += 1.0;
  }
  state.counters["levels_built"] = double(model->demandLevels().size());
}
BENCHMARK(BM_PaintAtANewLevel)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PaintAtABuiltLevel(benchmark::State& state) {
  Panel panel;
  feed(*panel.list, oneHourTrack());
  Sampler* model = panel.list->getSampler("/Engine/Deck1/Sampler");
  paint(model, 100.5);
  for (auto _ : state)
    benchmark::DoNotOptimize(paint(model, 100.5));
}
BENCHMARK(BM_PaintAtABuiltLevel)->Unit(benchmark::kMicrosecond);

}  // namespace
