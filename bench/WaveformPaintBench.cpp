// The decks' scrolling waveforms per frame: four strips of 1240 x 100 in a 1280 x 800 view, each
// moving by 735 frames a frame (a deck playing at 60 frames per second), with tempo anchors, the
// cue, the loop and the quick cues set. Every frame is timed as the panel's view times its frames,
// from the start of the scene's synchronisation to the end of rendering, and the benchmark keeps
// every frame (the view itself only publishes the slowest of fifty): target median under 4 ms on the
// software backend, p99 reported; with an overview of 1240 x 60 under each strip, target under
// 0.5 ms more. And one paint of a 2000 x 200 strip with a beat every half second
// onto an image: target median and p99 at most 2 ms, also in the last half second of an hour's
// track, past its grid's last marker. Run it under xvfb-run; Qt Quick draws in software unless
// QT_QUICK_BACKEND says otherwise.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "QuickBenchSupport.h"
#include "Target.h"
#include "app/panel/PanelComponentFactory.h"
#include "app/panel/VelkDeclarativeView.h"
#include "app/panel/VelkScriptRoot.h"
#include "app/panel/WaveformPipeRecords.h"
#include "app/qml/QmlWaveformOverviewWidget.h"
#include "app/qml/QmlWaveformWidget.h"
#include "app/shell/panel/LocalStateMap.h"
#include "fakes/FakePanelServices.h"

namespace {

using namespace QuickBench;

constexpr double kRate = 44100;
constexpr int kTrackFrames = 60 * 44100;
constexpr int kBeatFrames = 22050;  // a beat every half second
constexpr int kFramesPerVideoFrame = 735;
constexpr int kDecks = 4;

const char* const kMarkerProperties[] = {
    "svgBeatMarker",   "svgDownbeatMarker", "svgAnchoredBeatMarker", "svgAnchoredDownbeatMarker",
    "svgLoopInMarker", "svgLoopOutMarker",  "svgCueMarker",          "svgQuickCueMarker"};

/// One waveform message as the engine frames it, header and data.
QByteArray message(DataHeaderType type, int deck, const QByteArray& data) {
  const WaveformMessageHeader header{int32_t(type), deck, int32_t(data.size())};
  QByteArray bytes(reinterpret_cast<const char*>(&header), sizeof header);
  return bytes + data;
}

template <typename T>
QByteArray raw(const std::vector<T>& values) {
  return QByteArray(reinterpret_cast<const char*>(values.data()), int(values.size() * sizeof(T)));
}

using Deliver = std::function<void(const QByteArray&)>;

/// A track with its peaks (a minute unless told), and the regular grid the rate gives it: a beat
/// every half second.
void loadPeaks(const Deliver& deliver, int deck, int32_t frames = kTrackFrames) {
  deliver(message(DataHeaderType::NewTrack, deck, {}));
  deliver(message(DataHeaderType::TrackLength, deck, raw(std::vector<int32_t>{frames})));
  deliver(message(DataHeaderType::SampleRate, deck, raw(std::vector<double>{kRate})));
  std::vector<float> peaks(frames / 256 + 1);
  for (size_t i = 0; i < peaks.size(); ++i)
    peaks[i] = float((i * 37) % 97) / 100.0f;
  deliver(message(DataHeaderType::Samples, deck, raw(peaks)));
  deliver(message(DataHeaderType::TrackLoaded, deck, {}));
}

/// The peaks, the engine's grid with every eighth beat a tempo anchor, and the cue, the loop and
/// the quick cues: as the engine sends them to a model.
void loadTrack(const Deliver& deliver, int deck) {
  loadPeaks(deliver, deck);
  std::vector<int32_t> beats;
  for (int32_t beat = 0; beat * kBeatFrames < kTrackFrames; ++beat)
    beats.insert(beats.end(), {beat * kBeatFrames, beat, beat % 8 == 0 ? 1 : 0});
  deliver(message(DataHeaderType::BeatDataHeader, deck, raw(std::vector<int32_t>{0, int32_t(beats.size())})));
  deliver(message(DataHeaderType::BeatData, deck, raw(beats)));
  deliver(message(DataHeaderType::Cue, deck, raw(std::vector<int32_t>{5 * kBeatFrames})));
  deliver(message(DataHeaderType::LoopIn, deck, raw(std::vector<int32_t>{8 * kBeatFrames})));
  deliver(message(DataHeaderType::LoopOut, deck, raw(std::vector<int32_t>{16 * kBeatFrames})));
  for (uint32_t cue = 0; cue < 5; ++cue) {
    QByteArray data = raw(std::vector<uint32_t>{cue}) + raw(std::vector<int32_t>{int32_t(3 + 4 * cue) * kBeatFrames});
    deliver(message(DataHeaderType::QuickCue, deck, data));
  }
}

void reportFrames(benchmark::State& state, std::vector<double> frameMs) {
  if (frameMs.empty())
    return;
  std::sort(frameMs.begin(), frameMs.end());
  state.counters["median_ms"] = frameMs[frameMs.size() / 2];
  state.counters["p99_ms"] = frameMs[std::min(frameMs.size() - 1, frameMs.size() * 99 / 100)];
}

void FourDecksPlaying(benchmark::State& state) {
  const bool withOverviews = state.range(0) != 0;
  QTemporaryDir folder;
  writeFile(folder.filePath("marker.svg"), kMarkerSvg);
  QByteArray strips;
  for (int deck = 0; deck < kDecks; ++deck) {
    strips += QString(
                  "QmlWaveformWidget { objectName: 'strip'; x: 20; y: %1; width: 1240; height: 100\n"
                  "  rootObject: Velk; sampler: Velk.getSampler('/Engine/Deck%2/Sampler'); playing: true\n ")
                  .arg(20 + deck * 110)
                  .arg(deck + 1)
                  .toUtf8();
    for (const char* property : kMarkerProperties)
      strips += QByteArray(" ") + property + ": marker;";
    strips += " }\n";
    if (withOverviews)
      strips +=
          QString(
              "QmlWaveformOverviewWidget { objectName: 'overview'; x: 20; y: %1; width: 1240; height: 60\n"
              "  sampler: Velk.getSampler('/Engine/Deck%2/Sampler'); playing: true; svgQuickCueMarker: marker }\n")
              .arg(470 + deck * 70)
              .arg(deck + 1)
              .toUtf8();
  }
  writeFile(folder.filePath("View.qml"),
            "import QtQuick 2.0\nimport Velk 1.0\n"
            "Rectangle { width: 1280; height: 800; color: 'black'\n"
            "  SvgDocument { id: doc; source: 'marker.svg' }\n"
            "  SvgItem { id: graphic; document: doc; visible: false }\n"
            "  SVGMarker { id: marker; svg: graphic; topMargin: 6; bottomMargin: 6 }\n" +
                strips + "}\n");
  LocalStateMap states;
  FakePanelServices services;
  services.skin = folder.path();
  PanelComponentFactory factory;
  VelkScriptRoot root(states.map(), &services, &factory);
  VelkDeclarativeView view(&root, nullptr);
  view.resize(1280, 800);
  view.setSource(QUrl::fromLocalFile(folder.filePath("View.qml")));
  view.show();
  QQuickWindow* window = view.quickWindow();
  if (view.status() != QQuickWidget::Ready || !waitForFrame(window)) {
    state.SkipWithError("the view drew no frame");
    return;
  }
  const QList<QQuickItem*> items = itemsNamed(view.rootObject(), "strip");
  const QList<QQuickItem*> overviews = itemsNamed(view.rootObject(), "overview");
  auto deliver = [&](const QByteArray& bytes) { root.processWaveformMessage(bytes.constData(), bytes.size()); };
  std::vector<int> positions;
  for (int deck = 0; deck < kDecks; ++deck) {
    loadTrack(deliver, deck);
    positions.push_back(10 * kBeatFrames + deck * 1000);
  }
  QuickBench::FrameTimer frames(window);
  std::vector<double> frameMs;
  for (auto _ : state) {
    for (int deck = 0; deck < items.size(); ++deck) {
      positions[deck] = (positions[deck] + kFramesPerVideoFrame) % kTrackFrames;
      items[deck]->setProperty("trackPosition", positions[deck]);
      if (deck < overviews.size())
        overviews[deck]->setProperty("trackPosition", positions[deck]);
    }
    if (!waitForFrame(window)) {
      state.SkipWithError("no frame");
      return;
    }
    state.SetIterationTime(double(frames.lastNs()) / 1e9);
    frameMs.push_back(double(frames.lastNs()) / 1e6);
  }
  reportFrames(state, frameMs);
}
BENCHMARK(FourDecksPlaying)
    ->ArgName("overviews")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(600);

/// Paints a 2000 x 200 strip of a track with its regular grid, the play position moving a video
/// frame's worth from `from` and wrapping back to it at `to`, and keeps the times of the paints.
void paintWideStrip(benchmark::State& state, int32_t frames, int from, int to) {
  Sampler model("/Engine/Deck1/Sampler", nullptr);
  auto deliver = [&](const QByteArray& bytes) {
    const auto* header = reinterpret_cast<const WaveformMessageHeader*>(bytes.constData());
    model.addData(bytes.constData() + sizeof *header, header->dataLength, header->type);
  };
  // The regular grid only: beat data needs a writer, and a beat every half second is what it holds.
  loadPeaks(deliver, 0, frames);
  QmlWaveformWidget strip;
  strip.setSize(QSizeF(2000, 200));
  strip.setSampler(&model);
  strip.setProperty("playing", true);
  QImage image(2000, 200, QImage::Format_ARGB32_Premultiplied);
  int position = from;
  std::vector<double> paintMs;
  Bench::TargetTimer timer;
  for (auto _ : state) {
    position = position + kFramesPerVideoFrame < to ? position + kFramesPerVideoFrame : from;
    strip.setTrackPosition(position);
    image.fill(Qt::black);
    QPainter painter(&image);
    timer.start();
    strip.paint(&painter);
    const double wall = timer.stop();
    state.SetIterationTime(wall);
    paintMs.push_back(wall * 1e3);
  }
  reportFrames(state, paintMs);
  timer.report(state, Bench::TargetTimer::P99, 2.0);
}

void OnePaintOfAWideStrip(benchmark::State& state) {
  paintWideStrip(state, kTrackFrames, 10 * kBeatFrames, kTrackFrames);
}
BENCHMARK(OnePaintOfAWideStrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

/// The last half second of an hour's track, past its grid's last marker: the paint places the
/// markers around the play position as anywhere else, rather than walking the whole grid.
void OnePaintPastTheLastMarker(benchmark::State& state) {
  constexpr int32_t kHour = 3600 * int32_t(kRate);
  paintWideStrip(state, kHour, kHour - kBeatFrames + 1, kHour);
}
BENCHMARK(OnePaintPastTheLastMarker)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace
