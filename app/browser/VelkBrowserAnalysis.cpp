// The browser controller's analysis requests: selected songs are queued on the analysis spider at
// once, selected folders are walked on the global pool (their sub-folders too when recursive).
// Songs with an analysis file are skipped unless the request forces a new analysis.
//
// The walkers are kept with the controller's pool jobs: the stop and the destructor set
// stopAnalysisRequested and wait for them, so no walker outlives the controller.

#include "app/browser/VelkBrowserController.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "app/library/MediaItem.h"
#include "app/library/TagReader.h"

#include <QAction>

void VelkBrowserController::analyzeSlot() {
  const QObject* from = sender();
  const bool recursive = from == _analyzeRecursiveAction || from == _forceAnalyzeRecursiveAction;
  const bool force = from == _forceAnalyzeAction || from == _forceAnalyzeRecursiveAction;
  analyzeSelection(recursive, force);
}

void VelkBrowserController::analyzeItem(MediaItem* /*item*/, bool force) {
  analyzeSelection(false, force);
}

void VelkBrowserController::analyzeSelection(bool recursive, bool force) {
  _stopAnalysisRequested.store(false, std::memory_order_relaxed);
  for (const QModelIndex& index : selectedRows()) {
    if (_stopAnalysisRequested.load(std::memory_order_relaxed))
      return;
    const MediaItem* item = itemFromIndex(index);
    // A row whose tags could not be read names no file worth analysing.
    if (!item || !item->metadataValid())
      continue;
    if (const SongPtr song = item->song()) {
      _queueAnalysis(song, force);
    } else if (const FolderPtr folder = item->folder(); folder && item->provider()) {
      const DataProviderPtr provider(item->provider()->clone());
      _analysisFuture =
          _startJob([this, folder, provider, recursive, force] { _analyzeFolder(folder, provider, recursive, force); });
    }
  }
}

void VelkBrowserController::_queueAnalysis(const SongPtr& song, bool force) {
  if ((force || !vkdFileExists(song->path())) && _analysisSpider->createVkd(song, force))
    _analysisTotal.fetch_add(1, std::memory_order_relaxed);
}

void VelkBrowserController::_analyzeFolder(const FolderPtr& folder, const DataProviderPtr& provider, bool recursive,
                                           bool force) {
  const auto stopped = [this] { return _stopAnalysisRequested.load(std::memory_order_relaxed); };
  provider->cd(folder);
  if (stopped())
    return;
  QVector<SongPtr> songs;
  provider->readAllSongs(songs);
  for (const SongPtr& song : qAsConst(songs)) {
    if (stopped())
      return;
    _queueAnalysis(song, force);
  }
  if (!recursive || stopped())
    return;
  QVector<FolderPtr> below;
  provider->readSubfolders(below);
  for (const FolderPtr& sub : qAsConst(below)) {
    if (stopped())
      return;
    _analyzeFolder(sub, provider, recursive, force);
  }
}
