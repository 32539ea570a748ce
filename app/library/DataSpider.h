#pragma once
// A thread behind one of the browser's background job queues: it reads the tags of songs, writes
// the analysis files of songs, and adds file-system folder trees with their songs to a store (the
// song database). Callers queue jobs through the slots; the thread takes them one at a time,
// highest priority first (first come first among equals), and reports through signals that reach
// the GUI thread as queued calls. Folder adding shows its progress under "/Engine/Browser/", at
// most once per 200 ms of the spider's clock.
//
// Result codes of arrivedSong: 0 read or up to date, 1 the file is gone or cannot be opened, 4 the
// song has no path. Of arrivedVkd: 0 written or present already, 1 the file cannot be decoded,
// 2 the analysis failed or was stopped (the song stays as it was).
//
// Threads: the slots, cancelTasks, construction and destruction run on the GUI thread (where the
// object lives); run and everything a job does (the tag reader, the database engines it makes, the
// progress callbacks) on the spider thread. The progress properties change on their map's thread
// (the GUI thread): the spider thread posts its changes there.
//
// The callers' songs are shared with the song list, whose rows the GUI thread edits and whose
// filter jobs read them on other threads: a job never touches them. Queueing copies each song, the
// job reads and writes only its copies, and what it read reaches the caller's song on the GUI
// thread, posted to this object just before the report: a receiver on the GUI thread finds the
// song read, one connected directly (on the spider thread) must not read the song's fields.

#include "app/library/FolderCounterSet.h"
#include "app/library/IProgressWatcher.h"
#include "app/library/SpiderJob.h"
#include "app/library/TagReader.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "platform/threads/HandOver.h"

#include <QList>
#include <QSemaphore>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class DatabaseController;
class StateMap;

class DataSpider : public QThread, public IProgressWatcher {
  Q_OBJECT
public:
  /// Milliseconds on any monotonic scale; only differences count. Called on both threads.
  using TimeSource = std::function<qint64()>;

  /// fileFilters are the audio file patterns ("*.mp3"). The thread is not started.
  DataSpider(StateMap* map, const QStringList& fileFilters, DatabaseController* database, QObject* parent = nullptr);
  /// Stops the running job (an analysis too), drops the queued ones and waits for the thread.
  ~DataSpider() override;

  /// Replaces the clock of the 200 ms rule; before start.
  void setTimeSource(TimeSource source);

  /// Drops the queued jobs of kind; unless queuedOnly, also stops the running one: kind 1 (and any
  /// job at its next check) through stopCurrent, kind 3 through the tag reader, kind 4 through
  /// stopCurrent, hiding the adding progress.
  void cancelTasks(int kind, bool queuedOnly);

  /// Released before each report of a song (arrivedSong, startedVkd, arrivedVkd) leaves the
  /// spider's thread through Qt's queued call, which the thread sanitizer does not see into; a
  /// receiver on another thread acquires it before it reads the song or copies its pointer.
  static inline Velk::HandOver::Token reportHandOver;

signals:
  void addingFolder(bool isBeingAdded);
  void arrivedSong(SongPtr song, int result);
  void startedVkd(SongPtr song);
  void arrivedVkd(SongPtr song, int result);
  /// Percent, 0 to 100.
  void vkdProgress(float progress);
  /// The song's fraction, 0 to 1.
  void vkdProgress(SongPtr song, float progress);
  void finishedQueue();
  void updateFoldersTree(FolderPtr root);

public slots:
  /// Queues the reading of the songs' tags; nothing for no songs. dp is not used.
  void getMetaInfo(QVector<SongPtr> songs, bool forceUpdateModel, IDataProvider* dp = nullptr,
                   SpiderJob::Priority priority = SpiderJob::Normal, bool internal = false);
  void onAddingProgressStarted();
  void onAddingProgressFinished();
  /// Shows the adding fraction and "Adding: path", unless the clock says it is too soon.
  void displayAddingProgress(QString path);
  /// Queues the song's analysis; false for no song or one whose analysis is queued already.
  bool createVkd(SongPtr song, bool force = false);
  /// Queues the adding of the folder dirpath (a local path) below root of provider, which must be
  /// a store; recursive adds the folders below it too.
  void addFolder(QSharedPointer<IDataProvider> provider, FolderPtr root, QString dirpath, bool recursive = true);

protected:
  void run() override;

  // IProgressWatcher, on the spider thread.
  void setTotal(int64_t totalBytes) override;
  void setProgress(int64_t bytesDone) override;
  void finished() override;

private:
  /// Puts the job in the queue by priority; false (the job deleted) for a second analysis of a
  /// queued song, whose path an analysis job gives. Under _queueMutex.
  bool _enqueueLocked(SpiderJob* job, const QString& analysedPath = QString());
  bool _enqueue(SpiderJob* job, const QString& analysedPath = QString());
  /// Blocks for the next job; a job of kind None when woken without one.
  SpiderJob* _take();
  bool _stopping() const;
  void _runMetainfo(const ReadMetainfoTask& task);
  void _runAnalysis(const SongData& data);
  void _runAddFolder(const AddFolders& task, quint64 generation);
  /// Copies the open file's tags into the song (the tag reader's numbers to the song's fields).
  void _copyTags(Song& song);
  /// Posts the fields a job read into copy to song, on the GUI thread (this object's).
  void _postTags(const SongPtr& song, const SongPtr& copy);
  /// The fields _copyTags writes, and the state, from one song to the other.
  static void _takeTags(Song& song, const Song& from);
  /// Counts the files of the folders queued since the last count, once the clock allows.
  void _countPendingRoots();
  /// Whether 200 ms passed since the last update that went through; restarts the wait if so.
  bool _throttlePassed();
  /// The song of the running analysis job; null without one.
  SongPtr _analysedSong() const;
  /// Changes property on its translator's thread (at once when that is this thread).
  static void _change(Property* property, std::function<void(Property*)> change);
  static void _setVisible(Property* property, bool on, bool onlyWhenOff);
  static void _setProgress(Property* property, float value);
  static void _setInfo(Property* property, const QString& text);

  const QStringList _fileFilters;
  DatabaseController* const _database;  // not owned

  // Its own locks; registerFolder and the counting run on the spider thread, contains, resume and
  // clear on the GUI thread too.
  FolderCounterSet _fileCounter;

  // Folders handed to addFolder whose files are not counted yet: appended on the GUI thread, taken
  // on the spider thread, under _pendingRootsMutex.
  QStringList _pendingRoots;
  std::mutex _pendingRootsMutex;

  // The queue: jobs by priority, highest first, each priority's in the order they came (so a job is
  // queued without a scan of the others; the lists own the jobs), the paths of queued analyses (so a
  // second request is found without a scan either), and the add-job cancel generation; all under
  // _queueMutex. The semaphore counts queued jobs and the destructor's wake-up.
  mutable std::mutex _queueMutex;
  std::map<qint32, std::deque<SpiderJob*>, std::greater<qint32>> _queue;
  QSet<QString> _queuedAnalyses;
  quint64 _addGeneration = 0;
  QSemaphore _wakeups;

  // Written on the GUI thread (cancelTasks, the destructor) and cleared by the spider thread when it
  // takes a job, both under _queueMutex, so a stop meant for a queued job can never reach the job
  // taken after it; polled by the running job without the lock. Lone flags: relaxed.
  std::atomic<bool> _stopCurrent{false};
  std::atomic<bool> _quit{false};
  // Set on the GUI thread when it stops the running analysis (cancelTasks of kind 3, the
  // destructor), cleared when a job is taken; both under _queueMutex. Read by the spider thread
  // after the analysis returned, so a stop is never reported as success.
  std::atomic<bool> _analysisCancelled{false};

  // The spider thread only (the tag reader's cancel, which any thread may call, aside).
  TagReader _tagReader;
  float _analysisTotal = 0.0f;
  int _analysisResult = 0;

  // The job being run; the spider thread only (the progress callbacks run there too).
  SpiderJob* _currentJob = nullptr;

  // The clock, set before the thread starts, and the time of the last update that went through,
  // which both threads compare and set: an atomic exchanged only by the winner of the 200 ms test.
  TimeSource _clock;
  std::atomic<qint64> _throttleStart{0};

  /// Orders the end of run before the destructor frees what run used, for the thread sanitizer,
  /// which does not see QThread::wait's own hand-over from a thread that has finished already.
  Velk::HandOver::Token _runEnded;
  /// Orders the tags read into a copy before the GUI thread's queued call that takes them over;
  /// one for all spiders, which the call reaches without reading its captures first.
  static inline Velk::HandOver::Token _tagsHandOver;

  ilx::RefPtr<Property> _busyProperty;
  ilx::RefPtr<Property> _addingVisibleProperty;
  ilx::RefPtr<Property> _addingProgressProperty;
  ilx::RefPtr<Property> _addingInfoProperty;
};
