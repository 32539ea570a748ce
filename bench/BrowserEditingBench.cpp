// The browser controller's editing on a real "Velk.db": the song list's context menu built with
// 500 crates (some three levels deep) and 200 playlists read from their stores, and 5,000 songs of
// the song list's selection added to a crate three levels deep. Targets: 50 ms and 1 s. Run under
// xvfb-run.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include "BrowserBenchSetup.h"
#include "ServeUntil.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/CrateProvider.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "app/library/MediaItem.h"
#include "app/library/PlayListProvider.h"

namespace {

const QString kFolder = QStringLiteral("/Database/All");
// Must match the path the Library constructor builds level by level; the adding benchmark looks
// the crate up by it.
const QString kDeepCrate = QStringLiteral("/Crates/C0/C1/C2");
// Also the expected count: the list is complete once row kSongs - 1 exists, and the crate once it
// holds kSongs songs.
constexpr int kSongs = 5000;

/// A user data folder whose Velk.db holds the crates, the playlists and kSongs songs in kFolder,
/// and the browser over it in a shown window.
class Library : public BrowserBenchSetup {
public:
  // Each early return leaves valid false, and sharedLibrary then marks the run as skipped instead
  // of returning the object.
  Library() {
    if (!folderMade())
      return;
    {
      // The inner scope ends the providers and this database object before startBrowser makes the
      // controller over the same folder.
      DatabaseController database;
      if (!database.openAt(folder()))
        return;
      DBDataProvider songs(&database);
      songs.cd(songs.rootFolder());
      // addSongs is given no folder, so the provider has to stand in kFolder before the songs are
      // added.
      songs.cd(songs.addFolder(kFolder));
      QVector<SongPtr> list;
      // The paths spread over 97 folders, and i in the file name keeps them distinct: song 4999 is
      // /music/52/4999.mp3.
      for (int i = 0; i < kSongs; ++i)
        list << SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/music/%1/%2.mp3").arg(i % 97).arg(i));
      songs.addSongs(list);
      CrateProvider crates(QSharedPointer<CrateStateWatch>::create(), &database);
      // 497 crates at the top level and the three nested ones below make the 500 that the menu
      // benchmark checks for.
      for (int i = 0; i < 497; ++i) {
        crates.cd(crates.rootFolder());
        crates.addFolder(QStringLiteral("/Crates/Crate %1").arg(i));
      }
      crates.cd(crates.rootFolder());
      QString path = QStringLiteral("/Crates");
      // Stepping into each new crate puts the next one below it: /Crates/C0, then /Crates/C0/C1,
      // then /Crates/C0/C1/C2.
      for (int level = 0; level < 3; ++level) {
        path += QStringLiteral("/C%1").arg(level);
        crates.cd(crates.addFolder(path));
      }
      PlayListProvider playlists(nullptr, &database);
      for (int i = 0; i < 200; ++i)
        playlists.addFolder(QStringLiteral("/PlayLists/Playlist %1").arg(i));
    }
    // Comes after the stores are filled, so the browser starts on the finished data.
    startBrowser();
    valid = true;
  }

  bool valid = false;
};

// Both benchmarks work on the same Library object, so what one changes in the stores the other
// sees. Here the menu is only built, for a made-up row whose song is not among the stored ones.
void BM_SongMenuWith500CratesAnd200Playlists(benchmark::State& state) {
  Library* shared = sharedLibrary<Library>(state);
  if (!shared)
    return;
  VelkBrowserController* controller = shared->controller.get();
  MediaItem row(FolderPtr::create(kFolder), SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/a.mp3")),
                controller->providerForPath(QStringLiteral("/Database/")), nullptr);
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    controller->buildSongContextMenu(&row);
    // The time is taken before the counts are checked, which keeps the check out of the result.
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (controller->crateActions().size() != 500 || controller->playlistActions().size() < 200)
      state.SkipWithError("the crates or playlists are not all listed");
  }
}
// With manual time the reported figure is what SetIterationTime receives.
BENCHMARK(BM_SongMenuWith500CratesAnd200Playlists)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Adding5000SongsToACrateThreeLevelsDeep(benchmark::State& state) {
  Library* shared = sharedLibrary<Library>(state);
  if (!shared)
    return;
  VelkBrowserController* controller = shared->controller.get();
  VelkBrowserModel* model = controller->browserModel();
  // The folder's index becomes valid only after its parent's children are fetched, hence the wait
  // before it is made current.
  model->fetchMore(model->rootIndex(QStringLiteral("/Database/")));
  if (!serveUntil([&] { return model->index(kFolder).isValid(); })) {
    state.SkipWithError("the folder is not listed");
    return;
  }
  controller->locationView()->setCurrentIndex(model->index(kFolder));
  VelkAudioDataTableModel* list = controller->tableModel();
  // The condition does work too: each time it is tested it fetches further rows if there are any,
  // until the list shows kFolder and has its last song.
  const bool read = serveUntil([&] {
    if (list->canFetchMore(QModelIndex()))
      list->fetchMore(QModelIndex());
    return list->currentFolder() && list->currentFolder()->path() == kFolder && list->itemAt(kSongs - 1);
  });
  controller->fileListView()->activateWindow();
  controller->fileListView()->setFocus();
  // Must follow the complete read, because selectAll selects only the rows the model has by then.
  // The call timed below names no songs; they come from this selection.
  controller->fileListView()->selectAll();
  if (!read || !serveUntil([&] { return controller->fileListView()->hasFocus(); })) {
    state.SkipWithError("the songs are not listed and selected");
    return;
  }
  auto* crates = static_cast<CrateProvider*>(controller->providerForPath(QStringLiteral("/Crates/")));
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    controller->addToCratesPlaylist(QStringLiteral("/Crates/"), kDeepCrate, false);
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    state.PauseTiming();
    // Reads the crate back to prove that all 5000 songs arrived, after the time has been taken.
    crates->cd(crates->findFolder(kDeepCrate));
    QVector<SongPtr> added;
    crates->readAllSongs(added);
    if (added.size() != kSongs)
      state.SkipWithError("the songs are not all in the crate");
    // Empties the crate so that the next pass, and a repeated run on the shared library, adds 5000
    // new songs again and not ones already there.
    crates->removeSongs(added);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Adding5000SongsToACrateThreeLevelsDeep)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
