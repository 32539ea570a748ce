// The browser controller's three job threads: tags read for the songs the list shows, folders
// added to the database, analysis files written; and the engine's analysis progress the skin
// shows while a batch of analyses runs.

#include "app/browser/MissingFilesSearch.h"
#include "app/browser/VelkAudioDataTableModel.h"
#include "app/browser/VelkBrowserController.h"
#include "app/library/DataSpider.h"
#include "app/library/IDataProvider.h"
#include "common/analysis/BeatDetectionContext.h"
#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QHeaderView>
#include <cmath>

void VelkBrowserController::_createSpiders() {
  // The analyses on the job thread may only find the tuning constants, never create them: they are
  // made here, on the map's own thread, before any analysis runs.
  BeatDetectionContext::fromStateMap(_stateMap.get(), BeatDetectionContext::Lookup::Create);

  // Each of the three threads is started only after its signals are connected, so no early report
  // is lost.
  _metadataSpider = new DataSpider(_stateMap.get(), _filePatterns, &_database, this);
  connect(_metadataSpider, &DataSpider::arrivedSong, this, &VelkBrowserController::songAnalyzed);
  connect(_metadataSpider, &DataSpider::finishedQueue, this, &VelkBrowserController::metadataReadingFinished);
  _metadataSpider->start(QThread::NormalPriority);

  _additionSpider = new DataSpider(_stateMap.get(), _filePatterns, &_database, this);
  connect(_additionSpider, &DataSpider::updateFoldersTree, this, &VelkBrowserController::updateTree);
  connect(_additionSpider, &DataSpider::arrivedSong, this, &VelkBrowserController::songAnalyzed);
  connect(_additionSpider, &DataSpider::finishedQueue, this, &VelkBrowserController::databaseAdditionFinished);
  _additionSpider->start(QThread::NormalPriority);

  _analysisSpider = new DataSpider(_stateMap.get(), _filePatterns, &_database, this);
  connect(_analysisSpider, &DataSpider::arrivedVkd, this, &VelkBrowserController::songAnalyzed);
  connect(_analysisSpider, &DataSpider::finishedQueue, this, &VelkBrowserController::songsAnalyzeFinished);
  connect(_analysisSpider, &DataSpider::startedVkd, this, &VelkBrowserController::songAnalyzeStarted);
  connect(_analysisSpider, qOverload<float>(&DataSpider::vkdProgress), this,
          qOverload<float>(&VelkBrowserController::vkdProgress));
  _analysisSpider->start(QThread::NormalPriority);

  // Without a state map the three threads still run; only the skin's properties and the cancel
  // observers are left out, and vkdProgress checks for the null properties.
  if (!_stateMap)
    return;
  _analyzeProgress = _stateMap->getProperty("/Engine/Browser/BrowserAnalyzeProgress");
  _analyzeProgressInfo = _stateMap->getProperty("/Engine/Browser/BrowserAnalyzeProgressInfo");
  _addingCancel = _stateMap->getProperty("/Engine/Browser/BrowserAddingCancel");
  _analyzeCancel = _stateMap->getProperty("/Engine/Browser/BrowserAnalyzeCancel");
  _addingCancel->addObserver(this);
  _analyzeCancel->addObserver(this);
}

void VelkBrowserController::onSongsArrived(FolderPtr /*folder*/, const QVector<SongPtr>& songs,
                                           int /*countAfterFiltering*/) {
  if (songs.isEmpty())
    return;
  _tableModel->markPlayedLocations(_playedPaths);
  _metadataSpider->getMetaInfo(songs, false, nullptr, SpiderJob::Normal, false);
}

void VelkBrowserController::onMediaListChanged() {
  // The tag reads under way were asked for by the earlier list; onSongsArrived asks again for the
  // songs that come next.
  _metadataSpider->cancelTasks(1, false);
}

void VelkBrowserController::_sortAgain() {
  // Repeats the column and order the header shows, so the user's choice of sorting is kept.
  const QHeaderView* header = _fileListView.header();
  _tableModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
}

void VelkBrowserController::metadataReadingFinished() {
  // A section of -1 means that no column is sorted. Sorting waits for the end of the queue, as
  // each tag read may move a song, and sorting per song would shuffle the rows under the user.
  if (_fileListView.header()->sortIndicatorSection() >= 0)
    _sortAgain();
}

void VelkBrowserController::songAnalyzeStarted(const SongPtr& song) {
  // The hand-over is acquired before the song reported by the analysis thread is read;
  // songAnalyzed keeps the same order.
  Velk::HandOver::acquire(DataSpider::reportHandOver);
  _stopAnalyzingAction->setEnabled(true);
  // A null song leaves the location empty, and songAnalyzed empties it again once the analysis
  // thread reports the song.
  _currentAnalysisLocation = song ? song->location() : QString();
}

void VelkBrowserController::setAnalysisBatch(int total, int done) {
  _analysisTotal = total;
  _analysisDone = done;
}

void VelkBrowserController::vkdProgress(float percent) {
  // Stored before the checks, so the current song's share is kept even when no batch is running.
  _analysisPercent = percent;
  const int total = analysisTotal();
  // A total of 0 means there is no batch, and leaving here also keeps the division below from
  // dividing by zero.
  if (total == 0 || !_analyzeProgress || !_analyzeProgressInfo)
    return;
  QString name = _currentAnalysisLocation;
  if (name.startsWith('/')) {
    // The root prefix goes: "/FileSystem//music/b.mp3" is shown as "/music/b.mp3".
    const int slash = name.indexOf('/', 1);
    // A location without a second '/', such as "/b.mp3", leaves the name empty.
    name = slash < 0 ? QString() : name.mid(slash + 1);
  }
  // The running song counts as a fraction of one song: at 50 percent with 2 of 4 done this is (0.5
  // + 2) / 4 = 0.625, and the text reads "3/4 - 63%", the song number being done + 1 and the
  // percentage rounded up.
  const float progress = (percent * 0.01f + float(_analysisDone)) / float(total);
  const ilx::RefPtr<NormalizedFloatTranslator> bar = _analyzeProgress->translatorAs<NormalizedFloatTranslator>();
  if (!bar)
    return;
  bar->setValueProperty(progress);
  if (const ilx::RefPtr<StringTranslator> info = _analyzeProgressInfo->translatorAs<StringTranslator>()) {
    info->setString(QCoreApplication::translate("Browser", "Analyzing %1 (%2/%3 - %4%)",
                                                "%1=song name, %2=analyzed song count, %3=total song countto analyze, "
                                                "4=total percents")
                        .arg(name)
                        .arg(_analysisDone + 1)
                        .arg(total)
                        .arg(static_cast<int>(std::ceil(progress * 100.0f))));
  }
}

void VelkBrowserController::songAnalyzed(const SongPtr& song, int result) {
  Velk::HandOver::acquire(DataSpider::reportHandOver);
  if (!song)
    return;
  // All three threads report to this slot, so the sender decides: a tag read that ends during an
  // analysis must neither clear the location nor advance the batch. A direct call has no sender
  // and counts for nothing.
  if (sender() == _analysisSpider) {
    _currentAnalysisLocation.clear();
    if (_analysisTotal != 0)
      ++_analysisDone;
  }
  const IDataProvider* shown = _currentFolder ? providerForPath(_currentFolder->path()) : nullptr;
  // With no current folder, or no provider for it, shown is null and the missing files search is
  // not asked.
  const bool playlistShown = shown && shown->rootPath() == QLatin1String("/PlayLists/");
  if (result == 1 && playlistShown && song->id() != -1 && providerForPath(song->location()))
    _missingFilesSearch->checkSong(song);
}

void VelkBrowserController::_resetAnalysisProgress() {
  const ilx::RefPtr<NormalizedFloatTranslator> bar =
      _analyzeProgress ? _analyzeProgress->translatorAs<NormalizedFloatTranslator>() : nullptr;
  if (!bar)
    return;
  bar->setValueProperty(0.0f);
  if (const ilx::RefPtr<StringTranslator> info = _analyzeProgressInfo->translatorAs<StringTranslator>())
    info->setString(QString());
}

void VelkBrowserController::songsAnalyzeFinished() {
  qDebug() << "GUI(Browser):" << Q_FUNC_INFO << "all songs analyzed" << analysisTotal() << _analysisDone;
  _stopAnalyzingAction->setEnabled(false);
  // The bar has to be cleared here: once the total is 0, vkdProgress writes nothing more and the
  // last value would stay on the skin.
  _resetAnalysisProgress();
  _analysisTotal = _analysisDone = 0;
  const QHeaderView* header = _fileListView.header();
  // Unlike metadataReadingFinished, which repeats any sorting, this one repeats it only for
  // section 4 with its indicator shown.
  if (header->isSortIndicatorShown() && header->sortIndicatorSection() == 4)
    _sortAgain();
}

void VelkBrowserController::stopAnalyzeSlot() {
  // Set before the wait below, which ends only when the work behind _analysisFuture has finished.
  _stopAnalysisRequested.store(true, std::memory_order_relaxed);
  _analysisSpider->cancelTasks(3, false);
  qDebug() << "start waiting analyze finished";
  // Handling events keeps the GUI alive during the wait, but it also means that other slots of
  // this controller may run before the loop ends.
  while (_analysisFuture.isRunning())
    QCoreApplication::processEvents();
  Velk::HandOver::acquire(_jobHandOver);
  qDebug() << "stop waiting analyze finished";
  // The first call came before the wait; this one covers tasks queued while it lasted.
  _analysisSpider->cancelTasks(3, false);
  // Cleared last, because a songAnalyzed delivered during the wait still raises the done count.
  _analysisTotal = _analysisDone = 0;
}
