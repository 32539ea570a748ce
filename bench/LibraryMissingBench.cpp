// Costs of the missing-file search, with the panel's script root and a skin whose message box
// answers at once (Autoscan for the question, Yes for a candidate). Targets: an automatic search
// through a generated tree of 20,000 folders with the file in the folder the walk enters last,
// under 2 s to fileFound; the database step alone (the found file replacing the old song in 50
// playlists of a "Velk.db" of 100,000 songs), under 100 ms; the missing entries of an imported list
// of 10,000, 40,000 and 200,000 taken while the question is open, in time that grows with the
// count, not its square. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/browser/MissingFilesSearch.h"
#include "app/library/DatabaseController.h"
#include "app/panel/PanelServices.h"
#include "app/panel/VelkKeyboardHandler.h"
#include "app/panel/VelkScriptRoot.h"
#include "bench/LibraryBenchSongs.h"
#include "common/state/StateMap.h"
#include "common/state/TranslatorFactory.h"
#include "common/state/translators/IntegerTranslator.h"

namespace {

constexpr int kTopFolders = 200;
constexpr int kSubFolders = 99;  // 200 + 200 * 99 = 20,000 folders
constexpr int kSongs = 100000;
constexpr int kPlaylists = 50;

/// The panel as far as the search needs it: a skin folder with a box that answers at once.
class AnsweringPanel : public PanelServices {
public:
  AnsweringPanel() {
    QFile box(QDir(_skin.path()).filePath(QStringLiteral("MessageBox.qml")));
    if (box.open(QIODevice::WriteOnly))
      box.write(
          "import QtQuick 2.0\n"
          "Rectangle { width: 200; height: 60\n"
          "  Component.onCompleted: { Dialog.adjustSize(width, height);\n"
          "    Qt.callLater(function() { Dialog.done(Title === 'Files not found' ? 0 : 1) }) } }\n");
    _busy->setStateRaw(IntegerTranslator::createInitialState(0));
  }
  QString dialogFolder() const override { return QString(); }
  void setDialogFolder(const QString&) override {}
  QString skinDir() const override { return _skin.path(); }
  QWidget* mainWindow() const override { return nullptr; }
  VelkKeyboardHandler* keyboardHandler() const override { return _keyboard.get(); }
  Velk::ReWireMessageHandlerManager* messageHandlers() const override { return nullptr; }
  QStyle* widgetStyle() const override { return nullptr; }

  Property* busy() const { return _busy; }
  VelkScriptRoot* root() { return &_root; }

private:
  QTemporaryDir _skin;
  ilx::RefPtr<StateMap> _states{new StateMap(new TranslatorFactory, nullptr)};
  Property* _busy = _states->getProperty("/Engine/Browser/Busy");
  std::unique_ptr<VelkKeyboardHandler> _keyboard = std::make_unique<VelkKeyboardHandler>(nullptr, nullptr, nullptr);
  VelkScriptRoot _root{_states.get(), this, nullptr};
};

/// The folder the walk enters last: the last subfolder, in the file system's order, at each level.
QString lastWalked(const QString& root) {
  QString folder = root;
  for (;;) {
    const QStringList subfolders =
        QDir(folder).entryList(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    if (subfolders.isEmpty())
      return folder;
    folder = QDir(folder).filePath(subfolders.last());
  }
}

void BM_AutosearchThrough20000Folders(benchmark::State& state) {
  QTemporaryDir tree;
  for (int top = 0; top < kTopFolders; ++top)
    for (int sub = 0; sub < kSubFolders; ++sub)
      QDir().mkpath(tree.filePath(QStringLiteral("%1/%2").arg(top).arg(sub)));
  const QString wanted = QDir(lastWalked(tree.path())).filePath(QStringLiteral("a.mp3"));
  QFile file(wanted);
  if (!file.open(QIODevice::WriteOnly)) {
    state.SkipWithError("cannot make the tree");
    return;
  }
  file.close();
  AnsweringPanel panel;
  DatabaseController database;
  QTemporaryDir databaseFolder;
  database.openAt(databaseFolder.path());
  const QStringList patterns = {QStringLiteral("*.mp3")};
  QObject owner;
  int round = 0;
  for (auto _ : state) {
    MissingFilesSearch search(panel.root(), &database, &patterns, panel.busy(), &owner);
    search.setSearchRoots({tree.path()});
    QString found;
    QObject::connect(&search, &MissingFilesSearch::fileFound,
                     [&found](const QString&, const QString&, const QString& path) { found = path; });
    // The database step fails for a song it does not hold; fileFound needs the song stored.
    const SongPtr song = SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/gone/%1/a.mp3").arg(round++));
    {
      const DatabaseEnginePtr engine = database.createEngine();
      engine->insertSong(song);
      engine->commit();
    }
    search.checkSong(song);
    while (found.isEmpty())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (found != wanted)
      state.SkipWithError("another file was found");
  }
}
BENCHMARK(BM_AutosearchThrough20000Folders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DatabaseStepIn100000Songs(benchmark::State& state) {
  QTemporaryDir folder;
  DatabaseController database;
  if (!database.openAt(folder.path())) {
    state.SkipWithError("cannot open the database");
    return;
  }
  const SongPtr old = SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/gone/old.mp3"));
  const QString moved = QStringLiteral("/found/old.mp3");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    QVector<SongPtr> songs = fileSongs(kSongs, QStringLiteral("all"));
    engine->insertSongs(songs);
    engine->insertSong(old);
    for (int i = 0; i < kPlaylists; ++i) {
      const QString path = QStringLiteral("/PlayLists/List%1").arg(i);
      engine->insertFolder(path, 0);
      const FolderPtr playlist = engine->folderByPath(path);
      engine->appendSongs(playlist, songs.mid(i * 100, 100));
      engine->appendSongs(playlist, {old});
    }
    engine->commit();
  }
  AnsweringPanel panel;
  QObject owner;
  const QStringList patterns;
  MissingFilesSearch search(panel.root(), &database, &patterns, panel.busy(), &owner);
  int replaced = 0;
  QObject::connect(&search, &MissingFilesSearch::fileFound, [&replaced] { ++replaced; });
  // Back and forth: the song at one path replaces the one at the other, both recent, so neither
  // is cleaned up and every round does the same work.
  bool forth = true;
  for (auto _ : state) {
    QMetaObject::invokeMethod(&search, "onFileFound", Qt::DirectConnection,
                              Q_ARG(QString, QStringLiteral("/FileSystem/")),
                              Q_ARG(QString, forth ? old->path() : moved), Q_ARG(QString, forth ? moved : old->path()));
    forth = !forth;
  }
  if (replaced != int(state.iterations()))
    state.SkipWithError("a replacement failed");
}
BENCHMARK(BM_DatabaseStepIn100000Songs)->Unit(benchmark::kMillisecond);

void BM_CollectMissingEntries(benchmark::State& state) {
  const int count = int(state.range(0));
  QVector<SongPtr> songs;
  songs.reserve(count);
  for (int i = 0; i < count; ++i)
    songs << SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/gone/%1.mp3").arg(i));
  // The debug line of each entry is part of the cost, but not its printing.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  const QStringList patterns;
  QObject owner;
  for (auto _ : state) {
    // No script root: the question cannot show, so each round collects from an empty list.
    state.PauseTiming();
    MissingFilesSearch search(nullptr, nullptr, &patterns, nullptr, &owner);
    state.ResumeTiming();
    search.checkSongs(songs);
  }
  qInstallMessageHandler(previous);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CollectMissingEntries)->Arg(10000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
