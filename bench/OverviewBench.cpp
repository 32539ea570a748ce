// The waveform overview of a 10-minute track at 44100 Hz on a canvas of 800 x 60. The peaks
// arrive in 50 messages, each followed by the overview's incremental redraw of its pictures:
// target all redraws together under 5 ms. And one paint during playback (the three waveform
// pictures, the marker picture and the now line, with the loop active and the markers set), onto
// an image: target median under 0.3 ms, p99 reported.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <vector>

#include "Percentile.h"
#include "app/panel/WaveformPipeRecords.h"
#include "app/qml/OverviewPainters.h"
#include "app/qml/QmlWaveformOverviewWidget.h"

namespace {

constexpr double kRate = 44100;
constexpr int kTrackFrames = 10 * 60 * 44100;
constexpr int kPeaks = kTrackFrames / Sampler::kFramesPerPeak + 1;
constexpr int kMessages = 50;
constexpr int kFramesPerVideoFrame = 735;

template <typename T>
void send(Sampler& model, DataHeaderType type, const std::vector<T>& values) {
  model.addData(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T)), int(type));
}

std::vector<float> peaksOf(int first, int count) {
  std::vector<float> peaks(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    peaks[size_t(i)] = float(((first + i) * 37) % 97) / 100.0f;
  return peaks;
}

void startTrack(Sampler& model) {
  send(model, DataHeaderType::NewTrack, std::vector<int16_t>{0});
  send(model, DataHeaderType::TrackLength, std::vector<int32_t>{kTrackFrames});
  send(model, DataHeaderType::SampleRate, std::vector<double>{kRate});
}

void ATrackArrivingInFiftyMessages(benchmark::State& state) {
  std::vector<double> totalMs;
  for (auto _ : state) {
    Sampler model("/Engine/Deck1/Sampler", nullptr);
    QmlWaveformOverviewWidget overview;
    overview.setSize(QSizeF(800, 60));
    overview.setSampler(&model);
    startTrack(model);
    // The overview redraws on every sample message; here the benchmark calls that redraw itself,
    // so that only the redraw is timed.
    QObject::disconnect(&model, &Sampler::newSamplesProcessed, &overview, nullptr);
    OverviewWaveformPainter* painter = overview.waveformPainter();
    QElapsedTimer timer;
    qint64 ns = 0;
    const int perMessage = (kPeaks + kMessages - 1) / kMessages;
    for (int first = 0; first < kPeaks; first += perMessage) {
      const int count = std::min(perMessage, kPeaks - first);
      send(model, DataHeaderType::Samples, peaksOf(first, count));
      timer.start();
      painter->redrawPixmaps();
      ns += timer.nsecsElapsed();
    }
    state.SetIterationTime(double(ns) / 1e9);
    totalMs.push_back(double(ns) / 1e6);
  }
  state.counters["median_ms"] = percentile(totalMs, 0.5);
}
BENCHMARK(ATrackArrivingInFiftyMessages)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void OnePaintDuringPlayback(benchmark::State& state) {
  Sampler model("/Engine/Deck1/Sampler", nullptr);
  QmlWaveformOverviewWidget overview;
  overview.setSize(QSizeF(800, 60));
  overview.setSampler(&model);
  overview.setPlaying(true);
  startTrack(model);
  send(model, DataHeaderType::Samples, peaksOf(0, kPeaks));
  send(model, DataHeaderType::Cue, std::vector<int32_t>{kTrackFrames / 8});
  send(model, DataHeaderType::LoopIn, std::vector<int32_t>{kTrackFrames / 4});
  send(model, DataHeaderType::LoopOut, std::vector<int32_t>{kTrackFrames / 2});
  model.switchLoop();
  QImage image(800, 60, QImage::Format_ARGB32_Premultiplied);
  int position = kTrackFrames / 3;
  std::vector<double> paintMs;
  QElapsedTimer timer;
  for (auto _ : state) {
    position = (position + kFramesPerVideoFrame) % kTrackFrames;
    overview.setTrackPosition(position);
    image.fill(Qt::black);
    QPainter painter(&image);
    timer.start();
    overview.paint(&painter);
    const qint64 ns = timer.nsecsElapsed();
    state.SetIterationTime(double(ns) / 1e9);
    paintMs.push_back(double(ns) / 1e6);
  }
  state.counters["median_ms"] = percentile(paintMs, 0.5);
  state.counters["p99_ms"] = percentile(paintMs, 0.99);
}
BENCHMARK(OnePaintDuringPlayback)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
