// The browser controller on a real "Velk.db": its construction up to the nine roots shown, on an
// empty database and on one of 100,000 songs (the database checks included), and a click on a
// database folder of 10,000 and of 100,000 songs up to its first 256 rows shown. Targets: 200 ms,
// 700 ms, 100 ms and 250 ms. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <functional>
#include <map>
#include <memory>

#include "ServeUntil.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/browser/VelkBrowserModel.h"
#include "app/library/DBDataProvider.h"
#include "app/library/DatabaseController.h"
#include "app/panel/VelkScriptRoot.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/StringTranslator.h"
#include "fakes/FakePanelServices.h"

namespace {

const QString kFolder = QStringLiteral("/Database/All");

/// A user data folder whose Velk.db holds songs in the database folder kFolder, made once per size,
/// and a panel's state map and script root that point the browser at it.
class Collection {
public:
  explicit Collection(int songs) {
    if (!_dir.isValid())
      return;
    {
      DatabaseController database;
      if (!database.openAt(_dir.path()))
        return;
      DBDataProvider provider(&database);
      provider.cd(provider.rootFolder());
      provider.cd(provider.addFolder(kFolder));
      QVector<SongPtr> list;
      list.reserve(songs);
      for (int i = 0; i < songs; ++i) {
        const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"),
                                             QStringLiteral("/music/%1/%2 - Track.mp3").arg(i % 97).arg(i));
        song->setArtist(QStringLiteral("Artist %1").arg((qint64(i) * 7919) % 5000));
        song->setTitle(QStringLiteral("Title %1").arg(i));
        list << song;
      }
      if (songs > 0)
        provider.addSongs(list);
    }
    _states = new StateMap(new TranslatorFactory, nullptr);
    _states->setPropertyState(_states->getProperty("/Engine/Locations/DatabasePath"),
                              StringTranslator::createInitialState(_dir.path().toUtf8()));
    _root = std::make_unique<VelkScriptRoot>(_states.get(), &_services, nullptr);
    valid = true;
  }

  /// A controller in a shown window, its roots drawn.
  std::unique_ptr<VelkBrowserController> makeController() {
    auto controller = std::make_unique<VelkBrowserController>(_root.get(), nullptr, _root.get(), &window);
    window.show();
    controller->show();
    QCoreApplication::processEvents();
    return controller;
  }

  bool valid = false;
  QWidget window;

private:
  QTemporaryDir _dir;
  ilx::RefPtr<StateMap> _states;
  FakePanelServices _services;
  std::unique_ptr<VelkScriptRoot> _root;
};

Collection* collection(benchmark::State& state, int songs) {
  static std::map<int, Collection*> made;
  Collection*& shared = made[songs];
  if (!shared)
    shared = new Collection(songs);
  if (!shared->valid)
    state.SkipWithError("cannot make the collection");
  return shared->valid ? shared : nullptr;
}

void BM_ConstructionUpToTheRootsShown(benchmark::State& state) {
  Collection* library = collection(state, int(state.range(0)));
  if (!library)
    return;
  // The process's one-time set-ups (fonts, styles, the decoding layer) are not the controller's.
  library->makeController().reset();
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<VelkBrowserController> controller = library->makeController();
    const bool shown = controller->browserModel()->rowCount() == 9;
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (!shown)
      state.SkipWithError("the roots are not there");
    state.PauseTiming();
    controller.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConstructionUpToTheRootsShown)->Arg(0)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ClickOnADatabaseFolderUpToItsFirstRows(benchmark::State& state) {
  Collection* library = collection(state, int(state.range(0)));
  if (!library)
    return;
  std::unique_ptr<VelkBrowserController> controller = library->makeController();
  VelkBrowserModel* model = controller->browserModel();
  const QModelIndex database = model->rootIndex(QStringLiteral("/Database/"));
  model->fetchMore(database);
  if (!serveUntil([&] { return model->index(kFolder).isValid(); })) {
    state.SkipWithError("the folder is not listed");
    return;
  }
  const QModelIndex folder = model->index(kFolder);
  const QModelIndex elsewhere = model->rootIndex(QStringLiteral("/Snapshots/"));
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    controller->locationView()->setCurrentIndex(folder);
    const bool shown = serveUntil([&] {
      VelkAudioDataTableModel* list = controller->tableModel();
      return list->currentFolder() && list->currentFolder()->path() == kFolder && list->itemAt(255);
    });
    state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    if (!shown)
      state.SkipWithError("no rows came");
    state.PauseTiming();
    // Away to a root without songs, so that the next click reads the folder afresh.
    controller->locationView()->setCurrentIndex(elsewhere);
    serveUntil([&] { return controller->currentLocationIndex() == elsewhere; });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ClickOnADatabaseFolderUpToItsFirstRows)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
