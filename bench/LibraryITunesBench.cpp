// The import of a large iTunes library: a generated file of 20,000 tracks with 40 playlists and
// one "Library" holding every track. BM_ParseITunesLibrary is the reader's parse alone (target under
// 1.5 s); BM_ImportITunesLibrary parses, lists "Library" through the iTunes root with the match in
// a fresh "Velk.db", and adds the songs to the database root, as the browser's iTunes add job does
// (target under 10 s in all).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>

#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "app/library/iTunesDataProvider.h"
#include "app/library/iTunesStateWatch.h"
#include "tests/app/library/ITunesLibraryFiles.h"

namespace {

constexpr int kTracks = 20000;
constexpr int kPlaylists = 40;
constexpr int kPlaylistItems = 500;

/// The generated library, written once for the run.
class LargeLibrary {
public:
  static LargeLibrary& instance() {
    static LargeLibrary library;
    return library;
  }
  bool valid() const { return _valid; }
  QString path() const { return _dir.filePath(QStringLiteral("iTunes Music Library.xml")); }

private:
  LargeLibrary() {
    QVector<LibraryTrack> tracks = ITunesLibraryFiles::plainTracks(kTracks, 1, QStringLiteral("itunes"));
    QVector<LibraryPlaylist> playlists;
    QVector<int> all;
    for (const LibraryTrack& track : tracks)
      all << track.id;
    playlists.append({QStringLiteral("Library"), all});
    for (int list = 0; list < kPlaylists; ++list) {
      LibraryPlaylist playlist{QStringLiteral("Set %1").arg(list), {}};
      for (int item = 0; item < kPlaylistItems; ++item)
        playlist.items << 1 + (list * 997 + item * 37) % kTracks;
      playlists.append(playlist);
    }
    _valid =
        _dir.isValid() && ITunesLibraryFiles::writeLibrary(path(), ITunesLibraryFiles::libraryXml(tracks, playlists));
  }

  QTemporaryDir _dir;
  bool _valid = false;
};

void BM_ParseITunesLibrary(benchmark::State& state) {
  LargeLibrary& library = LargeLibrary::instance();
  if (!library.valid()) {
    state.SkipWithError("cannot write the library");
    return;
  }
  for (auto _ : state) {
    iTunesLibraryReader reader(library.path(), nullptr);
    reader.start();
    if (reader.waitForEnd() != iTunesLibraryReader::Read) {
      state.SkipWithError("the library was not read");
      return;
    }
  }
}
BENCHMARK(BM_ParseITunesLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportITunesLibrary(benchmark::State& state) {
  LargeLibrary& library = LargeLibrary::instance();
  if (!library.valid()) {
    state.SkipWithError("cannot write the library");
    return;
  }
  int imported = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QTemporaryDir folder;
    auto database = std::make_unique<DatabaseController>();
    if (!folder.isValid() || !database->openAt(folder.path())) {
      state.SkipWithError("cannot open a database");
      return;
    }
    state.ResumeTiming();
    auto watch = QSharedPointer<iTunesStateWatch>::create();
    watch->setITunesPath(library.path());
    watch->reader()->waitForEnd();
    iTunesDataProvider iTunes(watch, database.get());
    iTunes.cd(FolderPtr::create(QStringLiteral("/iTunes/Library")));
    QVector<SongPtr> songs;
    iTunes.readAllSongs(songs);
    {
      DBDataProvider collection(database.get());
      collection.addSongs(songs);
    }
    imported = songs.size();
    state.PauseTiming();
    database.reset();
    state.ResumeTiming();
  }
  if (imported != kTracks)
    state.SkipWithError("not every track was imported");
}
BENCHMARK(BM_ImportITunesLibrary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
