// The tag reader's two jobs. A tags-only scan of 1,000 tagged MP3s in one folder as the metadata job
// runs it: the listing matched with a real "Velk.db", then per file setFile, tags 0 to 15 and close,
// and the songs written back in one transaction (target: at least 500 files/s). And the browser's
// analysis of a 5-minute click track, MP3 and WAV, on one core (targets: at least 200 × real time
// for the MP3, 300 × for the WAV), with the share of it that is decoding (the same reads through
// the decoding reader alone) and the process's peak resident memory during the analysis (under
// 64 MB: the decoded sound is held one chunk at a time).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FiveMinuteTracks.h"
#include "app/library/DatabaseController.h"
#include "app/library/DatabaseEngine.h"
#include "app/library/FMODReaderImpl.h"
#include "app/library/FSDataProvider.h"
#include "app/library/TagReader.h"

namespace {

constexpr int kTaggedFiles = 1000;
constexpr int kChunkFrames = 261888;
constexpr double kSeconds = 300.0;

/// A folder of kTaggedFiles copies of a tagged one-second MP3 (only "*.mp3" in it); empty when the
/// encoder failed.
QString taggedFolder() {
  static QTemporaryDir dir;
  static const bool made = [] {
    const QString one = dir.path() + "/one.mp3.source";
    const QString command = QStringLiteral(
                                "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame "
                                "-f mp3 -metadata artist=Artist -metadata title=Title -metadata genre=17 "
                                "-metadata TBPM=128 '%1'")
                                .arg(one);
    if (std::system(command.toUtf8().constData()) != 0)
      return false;
    for (int i = 0; i < kTaggedFiles; ++i)
      if (!QFile::copy(one, dir.path() + QStringLiteral("/%1 - Tagged.mp3").arg(i, 4, 10, QLatin1Char('0'))))
        return false;
    return QFile::remove(one);
  }();
  return made ? dir.path() : QString();
}

void BM_TagsOnlyScan(benchmark::State& state) {
  const QString folder = taggedFolder();
  QTemporaryDir databaseDir;
  DatabaseController database;
  if (folder.isEmpty() || !database.openAt(databaseDir.path())) {
    state.SkipWithError("no files or no database");
    return;
  }
  const QSharedPointer<DataProviderStateWatch> noWatch;
  int64_t files = 0;
  for (auto _ : state) {
    FSDataProvider provider({"*.mp3"}, noWatch, &database);
    QVector<SongPtr> songs;
    if (!provider.cd(provider.findFolder("/FileSystem/" + folder)) || !provider.readAllSongs(songs) ||
        songs.size() != kTaggedFiles) {
      state.SkipWithError("the folder did not list");
      return;
    }
    TagReader reader(nullptr, {});
    for (const SongPtr& song : songs) {
      if (!reader.setFile(song->path(), false)) {
        state.SkipWithError("a file did not open");
        return;
      }
      song->setArtist(reader.tag(0));
      song->setTitle(reader.tag(1));
      song->setAlbum(reader.tag(2));
      song->setTrack(reader.tag(3));
      song->setBpm(reader.tag(4));
      song->setKey(reader.tag(5));
      song->setGenre(reader.tag(6));
      song->setLength(reader.tag(7));
      song->setCustom1(reader.tag(8));
      for (const int unused : {9, 10, 15})
        benchmark::DoNotOptimize(reader.tag(unused));
      song->setType(reader.tag(11));
      song->setBitrate(reader.tag(12));
      song->setYear(reader.tag(13));
      song->setLabel(reader.tag(14));
      reader.close();
    }
    const DatabaseEnginePtr engine = database.createEngine();
    engine->updateSongs(songs);
    engine->touchSongs(songs);
    if (!engine->commit()) {
      state.SkipWithError("the transaction failed");
      return;
    }
    files += songs.size();
  }
  state.counters["files_per_s"] = benchmark::Counter(double(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TagsOnlyScan)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The process's peak resident set (VmHWM) in MB; reset sets it back to the current size.
double peakResidentMb(bool reset) {
  if (reset) {
    std::ofstream("/proc/self/clear_refs") << "5";
    return 0.0;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

/// Seconds to decode path through the decoding reader in the analysis's reads.
double decodeSeconds(const QString& path) {
  FMODReaderImpl reader;
  if (!reader.open(path) || !reader.openForDecoding())
    return 0.0;
  std::vector<float> left(kChunkFrames), right(kChunkFrames);
  const int chunk = reader.channels() * reader.bitsPerSample() / 8 * kChunkFrames;
  QElapsedTimer timer;
  timer.start();
  while (reader.readData(left.data(), reader.channels() == 2 ? right.data() : nullptr, chunk) > 0)
    benchmark::DoNotOptimize(left.data());
  return double(timer.nsecsElapsed()) * 1e-9;
}

void BM_CreateVkdFile(benchmark::State& state) {
  const juce::File& track = state.range(0) == 0 ? BenchTracks::mp3ClickTrack() : BenchTracks::clickTrack();
  const QString path = QString::fromUtf8(track.getFullPathName().toRawUTF8());
  if (!track.existsAsFile()) {
    state.SkipWithError("no track");
    return;
  }
  TagReader reader(nullptr, {});
  double analysed = 0.0;
  double peakMb = 0.0;
  for (auto _ : state) {
    peakResidentMb(true);
    QElapsedTimer timer;
    timer.start();
    if (!reader.setFile(path, true) || !reader.createVkdFile(nullptr)) {
      state.SkipWithError("the analysis failed");
      return;
    }
    analysed += double(timer.nsecsElapsed()) * 1e-9;
    peakMb = std::max(peakMb, peakResidentMb(false));
    reader.close();
  }
  state.counters["x_real_time"] =
      benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
  const double decode = decodeSeconds(path);
  state.counters["decode_share"] = analysed > 0.0 ? decode * double(state.iterations()) / analysed : 0.0;
  state.counters["peak_rss_MB"] = peakMb;
}
BENCHMARK(BM_CreateVkdFile)->ArgName("wav")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
