/*
 * Runs slow song work one job at a time on its own thread: reading tags, analysing tracks and
 * adding folders. Callers sort jobs into buckets by priority and release one wake-up for each; the
 * run loop takes the front job of the first bucket, dispatches it by kind and answers through
 * signals. One mutex covers the queue, the paths of queued analyses and the moment the stop flags
 * are set or reset, so a cancel meets a job either in the queue or running. Jobs read copies of
 * existing songs; the shared songs are changed by calls queued to this object's thread.
 */
#include "app/library/DataSpider.h"

#include <sys/stat.h>

#include "app/library/BusyGuard.h"
#include "app/library/DatabaseController.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"
#include "app/library/SongLength.h"
#include "app/library/SongsTable.h"
#include "common/state/StateMap.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "platform/files/FolderListing.h"
#include "platform/files/NativeNames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <mutex>

namespace {

// Progress displays and the counting of added roots share one start time, so only one of them
// passes in each interval.
constexpr qint64 kThrottleMs = 200;
// Songs of a folder being added that are stored in one unit of work.
constexpr int kSongsPerBatch = 200;

/// The thread priority a job runs at; none for a priority outside the four.
bool threadPriorityOf(SpiderJob::Priority priority, QThread::Priority& out) {
  switch (priority) {
    case SpiderJob::Lowest:
    case SpiderJob::Low:
      out = QThread::IdlePriority;
      return true;
    case SpiderJob::Normal:
      out = QThread::NormalPriority;
      return true;
    case SpiderJob::Highest:
      out = QThread::HighestPriority;
      return true;
  }
  // The out value stays unset here; the run loop then leaves the thread at the priority of the job
  // before.
  return false;
}

/// The provider prefix of a browser path: up to and including its second '/'.
QString prefixOf(const QString& path) {
  // The search starts at 1 to skip the leading slash: "/Database/Rock/" finds 9 and gives
  // "/Database/". A path with no second slash comes back whole.
  const int second = path.indexOf(QLatin1Char('/'), 1);
  return second < 0 ? path : path.left(second + 1);
}

/// When the file was last written, found through its name's bytes; invalid when it is not there.
QDateTime modifiedTime(const QString& path) {
  struct stat info {};
  if (::stat(Velk::encodeFileName(path).constData(), &info) != 0)
    return {};
  // Nanoseconds are cut to whole milliseconds: 5 s and 1999999 ns give 5001.
  return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000);
}

QString withoutTrailingSlash(QString path) {
  // "/music/" becomes "/music", while "/" stays, as cutting it would leave an empty path.
  if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
    path.chop(1);
  return path;
}

}  // namespace

void registerSpiderJobTypes() {
  // Each spider's constructor comes through here, on whatever thread makes it; the flag lets the
  // registration run once.
  static std::once_flag once;
  std::call_once(once, [] {
    qRegisterMetaType<ReadMetainfoTask>("ReadMetainfoTask");
    qRegisterMetaType<SongData>("SongData");
    qRegisterMetaType<AddFolders>("AddFolders");
    qRegisterMetaType<SongPtr>("SongPtr");
    qRegisterMetaType<FolderPtr>("FolderPtr");
    qRegisterMetaType<SpiderJob::Priority>("SpiderJob::Priority");
  });
}

DataSpider::DataSpider(StateMap* map, const QStringList& fileFilters, DatabaseController* database, QObject* parent)
    : QThread(parent),
      _fileFilters(fileFilters),
      _database(database),
      _fileCounter(fileFilters),
      _tagReader(map, fileFilters) {
  registerSpiderJobTypes();
  // Without a map the four pointers stay null, and the property setters at the end return at once
  // on a null property.
  if (map) {
    _busyProperty = map->getProperty("/Engine/Browser/Busy");
    _addingVisibleProperty = map->getProperty("/Engine/Browser/BrowserAddingProgressVisible");
    _addingProgressProperty = map->getProperty("/Engine/Browser/BrowserAddingProgress");
    _addingInfoProperty = map->getProperty("/Engine/Browser/BrowserAddingProgressInfo");
  }
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  _clock = [timer] { return timer->elapsed(); };
  // The first interval starts here, so no progress is shown in the first 200 ms.
  _throttleStart = _clock();
}

DataSpider::~DataSpider() {
  {
    // Setting the flags and emptying the queue in one hold of the lock means that the thread finds
    // either its stop or an empty queue. For an empty queue _take returns before it resets the
    // stop flags, and nothing resets _quit.
    std::lock_guard<std::mutex> lock(_queueMutex);
    _stopCurrent = true;
    _quit = true;
    // An analysis stops within one block instead of running to the end of the track.
    _analysisCancelled = true;
    _tagReader.cancel();
    for (const auto& [priority, jobs] : _queue)
      qDeleteAll(jobs);
    _queue.clear();
    _queuedAnalyses.clear();
  }
  // The thread may be blocked in _take with nothing queued; without this wake-up the wait below
  // might not end.
  _wakeups.release();
  wait();
  Velk::HandOver::acquire(_runEnded);
}

void DataSpider::setTimeSource(TimeSource source) {
  _clock = std::move(source);
  // The new source may count from another zero, so the start is taken from it again. The clock is
  // read without a lock by the spider thread, so a source is set before that thread starts.
  _throttleStart = _clock();
}

// ---- Queueing (GUI thread) -------------------------------------------------------------------------

bool DataSpider::_enqueueLocked(SpiderJob* job, const QString& analysedPath) {
  // Takes ownership of the job, also on refusal: after false the job is deleted and the caller
  // must not touch it. Only analyses are checked for duplicates, by path.
  if (job->kind == SpiderJob::CreateVkd) {
    if (_queuedAnalyses.contains(analysedPath)) {
      delete job;
      return false;
    }
    _queuedAnalyses.insert(analysedPath);
  }
  _queue[job->priority].push_back(job);
  _wakeups.release();
  return true;
}

// The locked form is separate because adding folders must compare or read the generation in the
// same hold of the mutex as the push, and taking the mutex twice on one thread would deadlock.
bool DataSpider::_enqueue(SpiderJob* job, const QString& analysedPath) {
  std::lock_guard<std::mutex> lock(_queueMutex);
  return _enqueueLocked(job, analysedPath);
}

void DataSpider::getMetaInfo(QVector<SongPtr> songs, bool forceUpdateModel, IDataProvider*,
                             SpiderJob::Priority priority, bool internal) {
  if (songs.isEmpty())
    return;
  QVector<SongPtr> copies;
  copies.reserve(songs.size());
  // The copies are made on the calling thread, so the spider never reads the originals' fields
  // while that thread changes them. A null song keeps its place as a null copy, since the job
  // pairs both lists by index.
  for (const SongPtr& song : qAsConst(songs))
    copies.append(song ? SongPtr::create(*song) : SongPtr());
  auto* job = new SpiderJob;
  // The internal kind differs in two ways: it closes the progress display when it empties the
  // queue, and a purge of ReadMetainfo leaves its queued jobs alone, as kinds are compared for
  // equality.
  job->kind = internal ? SpiderJob::ReadMetainfoInternal : SpiderJob::ReadMetainfo;
  job->priority = priority;
  job->payload = QVariant::fromValue(ReadMetainfoTask{std::move(songs), std::move(copies), forceUpdateModel});
  _enqueue(job);
}

bool DataSpider::createVkd(SongPtr song, bool force) {
  if (!song)
    return false;
  auto* job = new SpiderJob;
  job->kind = SpiderJob::CreateVkd;
  job->priority = SpiderJob::Low;
  // The path and the copy are taken before the song is moved into the payload, which leaves the
  // parameter null.
  const QString path = song->path();
  SongPtr copy = SongPtr::create(*song);
  job->payload = QVariant::fromValue(SongData{std::move(song), std::move(copy), force});
  return _enqueue(job, path);
}

void DataSpider::addFolder(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirpath, bool recursive) {
  _fileCounter.resume();
  // A folder the counter knows already is not put down for counting again. This lock is let go
  // before the queue's lock is taken, so the two are never held together and cannot deadlock.
  if (!_fileCounter.contains(dirpath)) {
    std::lock_guard<std::mutex> lock(_pendingRootsMutex);
    _pendingRoots.append(dirpath);
  }
  auto* job = new SpiderJob;
  job->kind = SpiderJob::AddFolder;
  job->priority = SpiderJob::Low;
  job->payload = QVariant::fromValue(AddFolders{dirpath, std::move(root), std::move(provider), recursive});
  std::lock_guard<std::mutex> lock(_queueMutex);
  // Read in the same hold of the lock as the push, so a cancel falls wholly before or after: the
  // job is either purged or carries the new generation.
  job->generation = _addGeneration;
  _enqueueLocked(job);
}

void DataSpider::cancelTasks(int kind, bool queuedOnly) {
  {
    std::lock_guard<std::mutex> lock(_queueMutex);
    // The stop comes first and in the same hold of the lock as the purge, so the job running now
    // sees it, and a job taken later is one queued after this call.
    if (!queuedOnly) {
      if (kind == SpiderJob::ReadMetainfo || kind == SpiderJob::AddFolder)
        _stopCurrent = true;
      // An analysis does not look at the common stop flag; it ends through the tag reader, and its
      // own flag tells _runAnalysis afterwards that it was stopped.
      if (kind == SpiderJob::CreateVkd) {
        _analysisCancelled = true;
        _tagReader.cancel();
      }
    }
    // A folder job that runs is no longer in the queue but may still be queuing its subfolders.
    // The new number makes it drop them, also when only queued jobs are cancelled.
    if (kind == SpiderJob::AddFolder)
      ++_addGeneration;
    for (auto bucket = _queue.begin(); bucket != _queue.end();) {
      std::deque<SpiderJob*>& jobs = bucket->second;
      for (auto at = jobs.begin(); at != jobs.end();) {
        SpiderJob* job = *at;
        if (job->kind != kind) {
          ++at;
          continue;
        }
        // The path is read before the job is deleted. Left in the set, it would have every later
        // analysis of that track refused as a duplicate.
        if (job->kind == SpiderJob::CreateVkd)
          _queuedAnalyses.remove(job->payload.value<SongData>().song->path());
        delete job;
        at = jobs.erase(at);
      }
      // An empty bucket has to go, because _take reads the front of the first bucket without
      // checking it.
      bucket = jobs.empty() ? _queue.erase(bucket) : std::next(bucket);
    }
  }
  // Called after the lock is let go; the display closes at once instead of waiting for the queue's
  // end.
  if (!queuedOnly && kind == SpiderJob::AddFolder)
    onAddingProgressFinished();
}

// ---- The run loop (spider thread) ------------------------------------------------------------------

SpiderJob* DataSpider::_take() {
  _wakeups.acquire();
  std::lock_guard<std::mutex> lock(_queueMutex);
  if (_queue.empty())
    return new SpiderJob;
  std::deque<SpiderJob*>& first = _queue.begin()->second;
  // Jobs of one priority run in the order they were queued, since pushes go to the back.
  SpiderJob* job = first.front();
  first.pop_front();
  if (first.empty())
    _queue.erase(_queue.begin());
  // The path is freed when the job starts, not when it ends, so a request made while the track is
  // being analysed is queued again.
  if (job->kind == SpiderJob::CreateVkd)
    _queuedAnalyses.remove(job->payload.value<SongData>().song->path());
  // Stops meant for the job before are forgotten here, under the lock that cancelTasks holds, so a
  // stop sent once this job is out of the queue reaches it.
  _stopCurrent = false;
  _analysisCancelled = false;
  _tagReader.resetCancel();
  return job;
}

// Jobs poll this between songs, files and subfolders, so a stop takes effect at the next check and
// not in the middle of a file. The flags carry no other data, so relaxed reads are enough.
bool DataSpider::_stopping() const {
  return _stopCurrent.load(std::memory_order_relaxed) || _quit.load(std::memory_order_relaxed);
}

void DataSpider::run() {
  _analysisResult = 0;
  // A job that ended with others queued owes the queue's end. When those are cancelled before they
  // run, the spider meets only their wake-ups (a None job from an empty queue), and reports the end
  // then, or a stop pressed while a walker was still queuing would never be seen to finish.
  bool endOwed = false;
  while (!_quit.load(std::memory_order_relaxed)) {
    SpiderJob* job = _take();
    if (job->kind == SpiderJob::None) {
      if (endOwed && !_quit.load(std::memory_order_relaxed)) {
        endOwed = false;
        emit finishedQueue();
      }
    } else {
      if (job->kind == SpiderJob::AddFolder)
        _setVisible(_addingVisibleProperty.get(), true, true);
      // Set only during the dispatch, so that the analysis progress methods can find their song;
      // it points into the job, which is deleted at the end of the pass.
      _currentJob = job;
      QThread::Priority priority;
      if (threadPriorityOf(job->priority, priority))
        setPriority(priority);
      switch (job->kind) {
        case SpiderJob::ReadMetainfo:
        case SpiderJob::ReadMetainfoInternal:
          _runMetainfo(job->payload.value<ReadMetainfoTask>());
          break;
        case SpiderJob::CreateVkd:
          _runAnalysis(job->payload.value<SongData>());
          break;
        case SpiderJob::AddFolder:
          _runAddFolder(job->payload.value<AddFolders>(), job->generation);
          break;
        default:
          qDebug() << "Unknown task type in DataSpider. Type is: " << job->kind;
          break;
      }
      _currentJob = nullptr;
      bool empty;
      {
        // Looked at once under the lock; the same answer decides the report here and the one still
        // owed. A job queued right after this brings its own report.
        std::lock_guard<std::mutex> lock(_queueMutex);
        empty = _queue.empty();
      }
      if (empty) {
        if (job->kind == SpiderJob::AddFolder || job->kind == SpiderJob::ReadMetainfoInternal)
          onAddingProgressFinished();
        emit finishedQueue();
      }
      // Say a job ends with two others queued and both are cancelled: the first left-over wake-up
      // reports the end and clears this flag, the second reports nothing.
      endOwed = !empty;
    }
    delete job;
    _analysisResult = 0;
  }
  Velk::HandOver::release(_runEnded);
}

// ---- Metainfo --------------------------------------------------------------------------------------

void DataSpider::_copyTags(Song& song) {
  // Reads from the file the tag reader has open, so this belongs between a successful setFile and
  // close.
  song.setTitle(_tagReader.tag(1));
  song.setArtist(_tagReader.tag(0));
  song.setAlbum(_tagReader.tag(2));
  song.setYear(_tagReader.tag(13));
  song.setTrack(_tagReader.tag(3));
  song.setGenre(_tagReader.tag(6));
  song.setType(_tagReader.tag(11));
  song.setLabel(_tagReader.tag(14));
  song.setCustom1(_tagReader.tag(8));
  // The length arrives as text; text that is no number converts to 0.
  song.setLength(songLengthText(_tagReader.tag(7).toLongLong()));
  song.setBitrate(_tagReader.tag(12));
  song.setBpm(_tagReader.tag(4));
  song.setKey(_tagReader.tag(5));
  song.setMetainfoState(Song::ReadFromSource);
}

void DataSpider::_takeTags(Song& song, const Song& from) {
  // Only the listed tag fields and the metainfo state are carried over; the target keeps its path
  // and id. The caller holds the lock of the shared song fields.
  for (const int field : {SongsTable::Title, SongsTable::Artist, SongsTable::Album, SongsTable::Year, SongsTable::Track,
                          SongsTable::Genre, SongsTable::Type, SongsTable::Label, SongsTable::Custom1,
                          SongsTable::Length, SongsTable::Bitrate, SongsTable::Bpm, SongsTable::Key})
    SongsTable::songSetValue(song, field, SongsTable::songGetValue(from, field));
  song.setMetainfoState(from.metainfoState());
}

void DataSpider::_postTags(const SongPtr& song, const SongPtr& copy) {
  // Queued ahead of the report, whose queued calls to the GUI thread's receivers come after it.
  // The copy is this thread's no more once the call is queued.
  Velk::HandOver::release(_tagsHandOver);
  // The call holds both songs, so they live until it has run. Qt drops the call when this object
  // is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [song, copy] {
        Velk::HandOver::acquire(_tagsHandOver);
        // Held over the whole copy, so a reader that takes the same lock never sees new and old
        // tags mixed.
        const std::unique_lock changing(Song::sharedFieldsLock());
        _takeTags(*song, *copy);
      },
      Qt::QueuedConnection);
}

void DataSpider::_runMetainfo(const ReadMetainfoTask& task) {
  BusyGuard busy(_busyProperty.get());
  QVector<SongPtr> updated;
  QVector<SongPtr> unchanged;
  for (int at = 0; at < task.songs.size(); ++at) {
    // A stop leaves before the database part below: tags read so far reach the songs in memory but
    // are not stored by this job.
    if (_stopping())
      return;
    const SongPtr& original = task.songs.at(at);
    const SongPtr& song = task.copies.at(at);
    if (!song)
      continue;
    const QString path = song->path();
    // 0 means read or left as it was, 1 that the file is not there or cannot be opened, 4 that the
    // song has no path.
    int result = 0;
    bool read = false;
    const QDateTime modified = path.isEmpty() ? QDateTime() : modifiedTime(path);
    if (path.isEmpty()) {
      result = 4;
    } else if (!modified.isValid()) {
      result = 1;
    } else {
      const QDateTime stored = song->timestamp();
      // Stored at 10:00 and written at 10:05, the file is read; equal times count as unchanged. A
      // song with no stored time is read too.
      read = !stored.isValid() || stored < modified;
      if (!read) {
        // A song that is current by its time but has every text field empty is read all the same;
        // one filled field ends the search.
        bool anyText = false;
        for (int field = 0; field < SongsTable::TextFieldCount && !anyText; ++field)
          anyText = !SongsTable::songGetValue(*song, field).isEmpty();
        read = !anyText;
      }
      if (!read) {
        // The analysis lies in a file of its own, so a newer one does not show in the song's file
        // time and is compared separately.
        const QFileInfo vkd(vkdPathFor(path));
        read = vkd.exists() && vkd.lastModified() > stored;
      }
      if (!read) {
        unchanged.append(song);
      } else if (_tagReader.setFile(path, false)) {
        _copyTags(*song);
        updated.append(song);
        _tagReader.close();
        _postTags(original, song);
      } else {
        _tagReader.close();
        result = 1;
      }
    }
    // An unchanged song is reported only when the caller forces it; a failure is always reported,
    // with its code.
    if (read || result != 0 || task.forceUpdateModel) {
      Velk::HandOver::release(reportHandOver);
      emit arrivedSong(original, result);
    }
  }
  if (!_database || (updated.isEmpty() && unchanged.isEmpty()))
    return;
  // The engine is made only after all files were read, so the database is not held during slow
  // file access, and both lists go in as one unit of work.
  const DatabaseEnginePtr engine = _database->createEngine();
  engine->updateSongs(updated);
  engine->touchSongs(unchanged);
  engine->commit();
}

// ---- Analysis --------------------------------------------------------------------------------------

void DataSpider::_runAnalysis(const SongData& data) {
  const SongPtr& song = data.copy;
  const QString path = song->path();
  if (path.isEmpty())
    return;
  Velk::HandOver::release(reportHandOver);
  emit startedVkd(data.song);
  _analysisResult = 0;
  // Without force, an existing analysis file is kept and the job ends with 0.
  if (data.force || !vkdFileExists(path)) {
    if (!_tagReader.setFile(path, true)) {
      _analysisResult = 1;
    } else {
      const bool written = _tagReader.createVkdFile(this);
      // The tag reader answers true for a stop and keeps any older analysis file, so only a run
      // that nobody stopped and that left a file counts as analysed.
      if (written && !_analysisCancelled.load(std::memory_order_relaxed) && vkdFileExists(path)) {
        const SongPtr analysed = data.song;
        // Taken while the reader still has the file open; the queued call runs later, when the
        // reader may be on another file.
        const QString bpm = _tagReader.tag(4);
        QMetaObject::invokeMethod(
            this,
            [analysed, bpm] {
              const std::unique_lock changing(Song::sharedFieldsLock());
              analysed->setMetainfoState(Song::ReadFromSource);
              analysed->setBpm(bpm);
            },
            Qt::QueuedConnection);
      } else {
        _analysisResult = 2;
      }
      _tagReader.close();
    }
  }
  Velk::HandOver::release(reportHandOver);
  // No path returns between the start report and this one, so each startedVkd is followed by an
  // arrivedVkd: 0 done or already there, 1 not opened, 2 stopped or failed.
  emit arrivedVkd(data.song, _analysisResult);
}

// Null outside an analysis; the progress methods then send only the signal that names no song.
SongPtr DataSpider::_analysedSong() const {
  if (!_currentJob || _currentJob->kind != SpiderJob::CreateVkd)
    return SongPtr();
  return _currentJob->payload.value<SongData>().song;
}

void DataSpider::setTotal(int64_t totalBytes) {
  const SongPtr song = _analysedSong();
  if (song)
    emit vkdProgress(song, 0.0f);
  _analysisTotal = float(totalBytes);
  emit vkdProgress(0.0f);
}

void DataSpider::setProgress(int64_t bytesDone) {
  // The song's signal runs from 0 to 1, the other from 0 to 100: 30 of 120 bytes give 0.25 and 25.
  // A total of zero gives 0 instead of a division.
  const float fraction = _analysisTotal > 0.0f ? float(bytesDone) / _analysisTotal : 0.0f;
  const SongPtr song = _analysedSong();
  if (song)
    emit vkdProgress(song, fraction);
  emit vkdProgress(fraction * 100.0f);
}

// Hides the QThread signal of the same name within this class, so the end of the thread has to be
// connected as QThread::finished.
void DataSpider::finished() {
  const SongPtr song = _analysedSong();
  if (song)
    emit vkdProgress(song, 1.0f);
  emit vkdProgress(100.0f);
}

// ---- Adding folders --------------------------------------------------------------------------------

void DataSpider::_runAddFolder(const AddFolders& task, quint64 generation) {
  _countPendingRoots();
  if (_stopping())
    return;
  IDataProvider* const provider = task.provider.data();
  // A null provider, or one that cannot store songs, gives null here and ends the job before
  // anything is announced.
  auto* const store = dynamic_cast<IDataStore*>(provider);
  if (!store || !task.root)
    return;
  emit addingFolder(true);
  // However deep the target lies, the stored path begins with the provider's root: "/Crates/Set/"
  // gives "/Crates/".
  const QString prefix = prefixOf(task.root->path());
  // Names that are no valid UTF-8 are listed too, kept so that their files open.
  const QString dirPath = QDir(task.dirpath).absolutePath();
  // "/music" becomes "/music/", while "/" gets no second slash, so file names can be appended
  // directly.
  const QString parent = dirPath.endsWith(QLatin1Char('/')) ? dirPath : dirPath + QLatin1Char('/');
  const QStringList files = Velk::listFolder(dirPath, Velk::FolderEntries::Files, _fileFilters);
  const QStringList folders = Velk::listFolder(dirPath, Velk::FolderEntries::Folders);

  // A folder with no matching files is not stored itself, but its subfolders are still queued
  // below.
  if (!files.isEmpty()) {
    // The folder is stored with its first songs, and the rest follow in batches: an add cancelled
    // while the tags are read leaves no empty folder behind, and a large folder shows early.
    FolderPtr folder;
    const auto storeBatch = [&](QVector<SongPtr>& songs) {
      if (!folder) {
        // The provider is shared by all jobs of this walk and stands at the folder the last one
        // stored, so it first goes back to the target.
        if (!provider->cd(task.root))
          return false;
        folder = store->addFolder(prefix + task.dirpath);
        emit updateFoldersTree(folder);
        if (!folder || !provider->cd(folder)) {
          const FolderPtr current = provider->currentFolder();
          qDebug().noquote() << "Note: Can't create or change folder for provider type=" +
                                    QStringLiteral("\"%1\"").arg(provider->rootPath()) + " provider pwd=" +
                                    QStringLiteral("\"%1\"").arg(current ? current->path() : QString()) +
                                    "path to folder that need to add: " + QStringLiteral("\"%1\"").arg(task.dirpath);
          _fileCounter.completeFolder(task.dirpath);
          displayAddingProgress(task.dirpath);
          return false;
        }
        displayAddingProgress(task.dirpath);
      }
      if (!songs.isEmpty())
        store->addSongs(songs);
      songs.clear();
      return true;
    };
    QVector<SongPtr> songs;
    // For a folder already counted as complete no tags are read; the call after the loop then
    // stores the folder with no songs.
    if (!_fileCounter.isComplete(task.dirpath)) {
      songs.reserve(qMin(files.size(), kSongsPerBatch));
      for (const QString& file : files) {
        if (_stopping())
          return;
        // Folders dropped in while this job runs are counted here, so the total grows without
        // waiting for their own job.
        _countPendingRoots();
        const SongPtr song(new Song(QStringLiteral("/FileSystem/"), parent + file));
        // A file whose tags cannot be read is still added, with its path alone.
        if (_tagReader.setFile(song->path(), false)) {
          _copyTags(*song);
          _tagReader.close();
        }
        songs.append(song);
        _fileCounter.increment(task.dirpath);
        displayAddingProgress(song->path());
        if (songs.size() == kSongsPerBatch && !storeBatch(songs))
          return;
      }
    }
    // 450 files are stored as 200, 200 and, here, 50. With 400 both batches went in the loop and
    // nothing is left; with 30 this is the only batch and also creates the folder.
    if (!folder || !songs.isEmpty()) {
      displayAddingProgress(task.dirpath);
      if (!storeBatch(songs))
        return;
    }
  }
  if (!task.recursive)
    return;
  for (const QString& folder : folders) {
    const QString path = parent + folder;
    if (_stopping())
      return;
    // Each subfolder becomes a job of its own instead of a recursive call, so other jobs can run
    // in between and a deep tree does not grow the stack.
    auto* job = new SpiderJob;
    job->kind = SpiderJob::AddFolder;
    job->priority = SpiderJob::Low;
    job->payload = QVariant::fromValue(AddFolders{path, task.root, task.provider, true});
    // The walk's own number is passed down, not the current one: a walk of generation 3 that meets
    // 4 after a cancel deletes the job and ends.
    job->generation = generation;
    std::lock_guard<std::mutex> lock(_queueMutex);
    // A cancel since this job was queued dropped the jobs queued with it; none may follow them.
    if (generation != _addGeneration) {
      delete job;
      return;
    }
    _enqueueLocked(job);
  }
  emit addingFolder(false);
}

void DataSpider::_countPendingRoots() {
  // When refused, the roots stay in the list for a later call, which comes with each file. A pass
  // here also holds back the next progress display.
  if (!_throttlePassed())
    return;
  {
    std::lock_guard<std::mutex> lock(_pendingRootsMutex);
    if (_pendingRoots.isEmpty())
      return;
  }
  if (!_addingInfoProperty || !_addingInfoProperty->translatorAs<StringTranslator>())
    return;
  _setInfo(_addingInfoProperty.get(), QCoreApplication::translate("DataSpider", "Calculating progress..."));
  while (!_stopping()) {
    QString path;
    {
      // Held only to take one path, never while a folder is counted, so addFolder does not wait
      // for a long count on its caller's thread.
      std::lock_guard<std::mutex> lock(_pendingRootsMutex);
      if (_pendingRoots.isEmpty())
        break;
      path = _pendingRoots.takeFirst();
    }
    _setInfo(_addingInfoProperty.get(), QCoreApplication::translate("Browser", "Gathering information on ") + path);
    _fileCounter.registerFolder(withoutTrailingSlash(path));
  }
}

bool DataSpider::_throttlePassed() {
  const qint64 now = _clock();
  qint64 last = _throttleStart.load(std::memory_order_relaxed);
  // With the start at 1000, a call at 1150 is refused; one at 1200 passes and becomes the new
  // start.
  if (now - last < kThrottleMs)
    return false;
  // Of two threads that pass the test at once, only the one that moves the start goes through.
  return _throttleStart.compare_exchange_strong(last, now, std::memory_order_relaxed);
}

void DataSpider::displayAddingProgress(QString path) {
  // A refused update is dropped, not kept for later; the next one carries the newer counts anyway.
  if (!_throttlePassed())
    return;
  const quint64 total = _fileCounter.filesSum();
  const quint64 added = _fileCounter.processedSum();
  // A total of 0, before anything is counted, shows 0 instead of dividing; 30 of 120 files show
  // 0.25. Without this translator the text below is still set.
  if (!_addingProgressProperty || !_addingProgressProperty->translatorAs<NormalizedFloatTranslator>())
    qWarning() << "displayAddingProgress: can't get Translator.";
  else
    _setProgress(_addingProgressProperty.get(), total == 0 ? 0.0f : float(added) / float(total));
  if (!_addingInfoProperty || !_addingInfoProperty->translatorAs<StringTranslator>()) {
    qWarning() << "displayAddingProgress: can't get Translator.";
    return;
  }
  _setInfo(_addingInfoProperty.get(),
           QCoreApplication::translate("Browser", "Adding: %1 ", "%1=path to folder").arg(path));
}

void DataSpider::onAddingProgressStarted() {
  _setVisible(_addingVisibleProperty.get(), true, true);
}

// Runs on the spider thread at the queue's end and on the caller's thread in a cancel, so the
// property changes go through _change, which picks the right thread.
void DataSpider::onAddingProgressFinished() {
  _setVisible(_addingVisibleProperty.get(), false, false);
  _fileCounter.clear();
  _setProgress(_addingProgressProperty.get(), 0.0f);
}

// ---- Progress properties ---------------------------------------------------------------------------

void DataSpider::_change(Property* property, std::function<void(Property*)> change) {
  if (!property)
    return;
  const ilx::RefPtr<Translator> translator = property->translator();
  if (!translator)
    return;
  // On the translator's own thread the change is made before this returns; from any other it is
  // queued there, so the caller must not count on seeing it yet.
  if (QThread::currentThread() == translator->thread()) {
    change(property);
    return;
  }
  // The property goes with the change, so it outlives a spider destroyed before the change runs.
  QMetaObject::invokeMethod(
      translator.get(), [keep = ilx::RefPtr<Property>(property), change = std::move(change)] { change(keep.get()); },
      Qt::QueuedConnection);
}

void DataSpider::_setVisible(Property* property, bool on, bool onlyWhenOff) {
  _change(property, [on, onlyWhenOff](Property* target) {
    if (const ilx::RefPtr<TwoStateTranslator> translator = target->translatorAs<TwoStateTranslator>()) {
      // The test runs on the translator's thread together with the change, so no other change made
      // there can come between them.
      if (!onlyWhenOff || translator->value() == 0.0f)
        translator->setState(on);
    }
  });
}

void DataSpider::_setProgress(Property* property, float value) {
  _change(property, [value](Property* target) {
    if (const ilx::RefPtr<NormalizedFloatTranslator> translator = target->translatorAs<NormalizedFloatTranslator>())
      translator->setValueProperty(value);
  });
}

void DataSpider::_setInfo(Property* property, const QString& text) {
  // The text is captured by value, since the change may run after the caller's string is gone.
  _change(property, [text](Property* target) {
    if (const ilx::RefPtr<StringTranslator> translator = target->translatorAs<StringTranslator>())
      translator->setString(text);
  });
}
