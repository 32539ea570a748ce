// Track metadata on the load path: the first getMetaData of a tagged MP3 without an analysis file
// (tags read and a header written under the cache's lock; target under 5 ms), a cached call
// (target under 1 us), and reading an iPod database of 20,000 tracks (target under 300 ms).

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "common/analysis/PeakFileManager.h"
#include "common/analysis/TrackMetaData.h"
#include "engine/sources/metadata/IPod.h"
#include "engine/sources/metadata/IPodDatabase.h"
#include "engine/sources/metadata/ITunesDbBuilder.h"
#include "engine/sources/metadata/MetaDataCache.h"
#include "engine/sources/metadata/MetadataReader.h"
#include "engine/sources/metadata/TagFixtures.h"

namespace {

QTemporaryDir& folder() {
  static QTemporaryDir dir;
  return dir;
}

/// A tagged MP3, made once.
const juce::File& taggedMp3() {
  static const juce::File file = [] {
    const QString path = folder().path() + QStringLiteral("/bench.mp3");
    if (!TagFixtures::mp3(path, {"--tt", "Title", "--ta", "Artist", "--tl", "Album", "--ty", "2010", "--tg", "House"}))
      qFatal("lame could not make the fixture");
    return juce::File(juce::String::fromUTF8(path.toUtf8().constData()));
  }();
  return file;
}

struct Metadata {
  Metadata() : iPods(QByteArray()), reader(&iPods), cache(peakFiles, iPods, reader) {}
  PeakFileManager peakFiles;
  IPodDatabase iPods;
  MetadataReader reader;
  MetaDataCache cache;
};

void BM_FirstGetMetaData(benchmark::State& state) {
  const juce::File& track = taggedMp3();
  for (auto _ : state) {
    state.PauseTiming();
    PeakFileManager::analysisFileOf(track).deleteFile();
    auto metadata = std::make_unique<Metadata>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(metadata->cache.getMetaData(track));
  }
}
BENCHMARK(BM_FirstGetMetaData)->Unit(benchmark::kMillisecond);

void BM_CachedGetMetaData(benchmark::State& state) {
  Metadata metadata;
  metadata.cache.getMetaData(taggedMp3());
  for (auto _ : state)
    benchmark::DoNotOptimize(metadata.cache.getMetaData(taggedMp3()));
}
BENCHMARK(BM_CachedGetMetaData)->Unit(benchmark::kNanosecond);

void BM_ReadITunesDb(benchmark::State& state) {
  using namespace ITunesDb;
  const int count = static_cast<int>(state.range(0));
  const QString root = folder().path() + QStringLiteral("/IPOD");
  std::vector<QByteArray> tracks;
  std::vector<int32_t> ids;
  for (int i = 0; i < count; ++i) {
    Track t;
    t.id = i + 1;
    t.title = QStringLiteral("Title %1").arg(i);
    t.artist = QStringLiteral("Artist %1").arg(i % 500);
    t.album = QStringLiteral("Album %1").arg(i % 2000);
    t.genre = QStringLiteral("House");
    t.location = QStringLiteral(":iPod_Control:Music:F%1:T%2.mp3").arg(i % 50, 2, 10, QLatin1Char('0')).arg(i);
    tracks.push_back(track(t));
    ids.push_back(t.id);
  }
  // The library playlist lists every track, as on an iPod.
  if (!writeDatabase(root,
                     database({dataSet(1, trackList(tracks)), dataSet(2, playlistList({playlist("iPod", ids)}))})))
    qFatal("could not write the database");
  for (auto _ : state) {
    IPod iPod(root);
    benchmark::DoNotOptimize(iPod.readDatabase());
  }
}
BENCHMARK(BM_ReadITunesDb)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
