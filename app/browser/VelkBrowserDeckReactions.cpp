// The browser controller's reactions to engine state: the tracks the decks load are shown as
// played, a track goes into the day's session playlist the first time its deck plays it after it
// was loaded, the cancel properties stop the adding and the analysis, and the song list's current
// song is the one the track preview plays.

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/MediaItem.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

#include <QDebug>
#include <utility>

namespace {

// A deck's TrackName is a file path without a browser root.
const QString kFileSystem = QStringLiteral("/FileSystem/");

}  // namespace

void VelkBrowserController::stateChanged(Property* property) {
  // Any change of a cancel property counts, whatever its value; its first state is none.
  if (property == _addingCancel.get()) {
    if (std::exchange(_addingCancelKnown, true))
      _additionSpider->cancelTasks(4, false);
    return;
  }
  if (property == _analyzeCancel.get()) {
    if (std::exchange(_analyzeCancelKnown, true))
      stopAnalyzeSlot();
    return;
  }
  if (property == _searchITunes.get()) {
    _searchITunesChanged();
    return;
  }
  for (int deck = 0; deck < 4; ++deck) {
    if (property == _deckTrackName[deck].get()) {
      _trackNameChanged(deck);
      return;
    }
    if (property == _deckPlay[deck].get()) {
      _playChanged(deck);
      return;
    }
  }
}

void VelkBrowserController::_trackNameChanged(int deck) {
  const ilx::RefPtr<StringTranslator> name = _deckTrackName[deck]->translatorAs<StringTranslator>();
  const QString text = name ? name->string() : QString();
  if (text.isEmpty())
    return;
  _deckPlayNoted[deck] = false;
  // Kept as file-system locations, which every list maps onto its own root.
  const QString location = kFileSystem + text;
  _playedPaths.insert(location);
  _tableModel->markPlayed(location);
}

void VelkBrowserController::_playChanged(int deck) {
  const ilx::RefPtr<TwoStateTranslator> play = _deckPlay[deck]->translatorAs<TwoStateTranslator>();
  if (!play || !play->state() || _deckPlayNoted[deck])
    return;
  const ilx::RefPtr<StringTranslator> name = _deckTrackName[deck]->translatorAs<StringTranslator>();
  const QString text = name ? name->string() : QString();
  if (text.isEmpty())
    return;
  _deckPlayNoted[deck] = true;

  IDataProvider* provider = nullptr;
  IDataStore* store = _storeFor(QStringLiteral("/PlayLists/"), Q_FUNC_INFO, &provider);
  if (!store)
    return;
  const FolderPtr root = provider->findFolder(provider->rootPath());
  if (!root)
    return;
  // With the root current, the playlist store adds to the session playlist.
  provider->cd(root);
  const SongPtr song = store->addSong(kFileSystem + text);
  if (!song)
    return;
  const FolderPtr shown = _tableModel->currentFolder();
  if (shown && shown->path().startsWith(QLatin1String("/PlayLists/")))
    _tableModel->updateDataProvider(nullptr);
  _metadataSpider->getMetaInfo({song}, true, nullptr, SpiderJob::Normal, false);
}

void VelkBrowserController::currentItemChangedInFileList(const QModelIndex& currentIndex,
                                                         const QModelIndex& previousIndex) {
  if (currentIndex == previousIndex || !_stateMap)
    return;
  Property* previewPath = _stateMap->getProperty("/Engine/Master/TrackPreviewPath");
  const ilx::RefPtr<StringTranslator> text = previewPath ? previewPath->translatorAs<StringTranslator>() : nullptr;
  if (!text)
    return;
  const QModelIndex index = _fileListView.selectionModel()->currentIndex();
  const MediaItem* item = index.isValid() ? _tableModel->itemAt(index.row()) : nullptr;
  text->setString(item && item->song() ? item->song()->path() : QString());
}
