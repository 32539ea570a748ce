// The browser controller keeps what the library stores in step with changes made elsewhere: a song
// edited in the list goes to its store and its analysis file, and a missing file found at a new
// place moves the list's row there and has its tags read again.

#include "app/browser/MissingFilesSearch.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/library/DataProviderStateWatch.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "app/library/TagReader.h"

void VelkBrowserController::_connectStoredSongUpdates() {
  connect(_tableModel, &VelkAudioDataTableModel::itemEdited, this, &VelkBrowserController::mediaItemEdited);
  connect(_missingFilesSearch, &MissingFilesSearch::fileFound, this, &VelkBrowserController::replaceSong);
  if (IDataProvider* iTunes = providerForPath(QStringLiteral("/iTunes/"))) {
    if (DataProviderStateWatch* watch = iTunes->stateWatch())
      connect(watch, &DataProviderStateWatch::dataUpdated, this, &VelkBrowserController::iTunesDataUpdated);
  }
}

void VelkBrowserController::mediaItemEdited(MediaItem* item) {
  IDataProvider* const provider = item ? item->provider() : nullptr;
  const SongPtr song = item ? item->song() : SongPtr();
  if (!provider || !song)
    return;
  if (auto* store = dynamic_cast<IDataStore*>(provider))
    store->updateSongs({song});
  // The browser's edits never go into the audio file: the analysis file carries them, for songs
  // of every root.
  TagReader::rewriteVkdMetainfo(song);
}

void VelkBrowserController::replaceSong(const QString& provider, const QString& oldPath, const QString& newPath) {
  _tableModel->replaceSongLocation(provider + oldPath, provider + newPath);
  _metadataSpider->getMetaInfo({SongPtr::create(provider, newPath)}, true, nullptr, SpiderJob::Normal, false);
}
