// The songs of the iTunes library in the song database: added under the database root while
// "/Engine/Preferences/SearchITunes" is on, removed when it is switched off, and reloaded when the
// library was read again. The jobs run on the pool on provider copies made on the GUI thread, one
// after the other in the order they were started.

#include "app/browser/VelkBrowserController.h"
#include "app/library/BusyGuard.h"
#include "app/library/DBDataProvider.h"
#include "app/library/IDataProvider.h"
#include "common/state/translators/TwoStateTranslator.h"

#include <QDebug>
#include <QElapsedTimer>
#include <memory>

namespace {

const QString kITunesRoot = QStringLiteral("/iTunes/");

}  // namespace

void VelkBrowserController::_searchITunesChanged() {
  const ilx::RefPtr<TwoStateTranslator> search = _searchITunes->translatorAs<TwoStateTranslator>();
  if (!search)
    return;
  const bool on = search->state();
  _startITunesJob(on, !on);
}

void VelkBrowserController::iTunesDataUpdated(DeviceMonitor::eStatus status, const QString& path) {
  if (status != DeviceMonitor::RootChanged || path != kITunesRoot || !_searchITunes)
    return;
  const ilx::RefPtr<TwoStateTranslator> search = _searchITunes->translatorAs<TwoStateTranslator>();
  if (search && search->state()) {
    _startITunesJob(true, true);
    return;
  }
  const QMutexLocker lock(&_iTunesMutex);
  _iTunesDbState = 2;
}

void VelkBrowserController::_startITunesJob(bool add, bool remove) {
  // The copies are made here, on the thread of the providers they copy.
  IDataProvider* const iTunesRoot = providerForPath(kITunesRoot);
  IDataProvider* const databaseRoot = providerForPath(QStringLiteral("/Database/"));
  IDataProvider* const iTunes = add && iTunesRoot ? iTunesRoot->clone() : nullptr;
  IDataProvider* const database = databaseRoot ? databaseRoot->clone() : nullptr;
  const QFuture<void> previous = _lastITunesJob;
  _lastITunesJob = _startJob([this, previous, iTunes, database, add, remove] {
    // The copies go with the job's end, before its future reports it finished.
    const std::unique_ptr<IDataProvider> ownITunes(iTunes);
    const std::unique_ptr<IDataProvider> ownDatabase(database);
    QFuture<void>(previous).waitForFinished();
    Velk::HandOver::acquire(_jobHandOver);
    if (add && remove) {
      // A reload: the library's songs go and come again, whatever the state was.
      {
        const QMutexLocker lock(&_iTunesMutex);
        _iTunesDbState = 1;
      }
      _removeITunesFromDatabase(database);
      _addITunesSongsToDatabase(iTunes, database);
    } else if (add) {
      _addITunesSongsToDatabase(iTunes, database);
    } else {
      _removeITunesFromDatabase(database);
    }
  });
}

void VelkBrowserController::_addITunesSongsToDatabase(IDataProvider* iTunes, IDataProvider* database) {
  const QMutexLocker lock(&_iTunesMutex);
  if (_iTunesDbState.load() != 2)
    return;
  QElapsedTimer elapsed;
  elapsed.start();
  const BusyGuard busy(_busy.get());
  auto* const db = dynamic_cast<DBDataProvider*>(database);
  if (!iTunes || !db)
    return;
  qDebug() << "started to add itunes songs to DB";
  const FolderPtr dbRoot = db->findFolder(QStringLiteral("/Database/"));
  const FolderPtr library = FolderPtr::create(iTunes->rootPath() + QStringLiteral("Library"));
  QVector<SongPtr> songs;
  if (iTunes->cd(library) && dbRoot && db->cd(dbRoot)) {
    iTunes->readAllSongs(songs);
    db->addSongs(songs);
  }
  qDebug() << "Finished to add" << iTunes->rootPath() << "songs to DB."
           << "Songs" << songs.size() << "elapsed" << elapsed.elapsed() << "ms";
  _iTunesDbState = 1;
}

void VelkBrowserController::_removeITunesFromDatabase(IDataProvider* database) {
  const QMutexLocker lock(&_iTunesMutex);
  if (_iTunesDbState.load() != 1)
    return;
  QElapsedTimer elapsed;
  elapsed.start();
  const BusyGuard busy(_busy.get());
  if (auto* const db = dynamic_cast<DBDataProvider*>(database)) {
    db->cd(db->rootFolder());
    db->removeProviderSongs(kITunesRoot);
  }
  qDebug() << "Remove iTunes from database: " << elapsed.elapsed() << "ms";
  _iTunesDbState = 2;
}
