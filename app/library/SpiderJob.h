#pragma once
// One job of the library's background queue (DataSpider): what to do, how urgent, and the record it
// works on. The three records travel in the job's QVariant under their meta type names.
//
// Threads: made on the thread that queues it, owned by the queue until the job thread takes it,
// then used by the job thread alone.

#include "app/library/Folder.h"
#include "app/library/Song.h"

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QtGlobal>

class IDataProvider;

using DataProviderPtr = QSharedPointer<IDataProvider>;

/// Songs whose tags are to be read ("ReadMetainfoTask"): the callers' songs, which the job only
/// reports, and a copy of each made when the job was queued, which the job alone reads and writes.
struct ReadMetainfoTask {
  QVector<SongPtr> songs;
  QVector<SongPtr> copies;
  /// Report every song, also those that were up to date.
  bool forceUpdateModel = false;
};

/// A song to analyse ("SongData"): the caller's song and the job's own copy, as above.
struct SongData {
  SongPtr song;
  SongPtr copy;
  /// Analyse also when the analysis file exists.
  bool force = false;
};

/// A folder of the file system to add to a store's root ("AddFolders").
struct AddFolders {
  QString dirpath;
  FolderPtr root;
  DataProviderPtr provider;
  bool recursive = true;
};

Q_DECLARE_METATYPE(ReadMetainfoTask)
Q_DECLARE_METATYPE(SongData)
Q_DECLARE_METATYPE(AddFolders)

struct SpiderJob {
  enum Kind : qint32 { None = 0, ReadMetainfo = 1, ReadMetainfoInternal = 2, CreateVkd = 3, AddFolder = 4 };
  /// Larger runs first.
  enum Priority : qint32 { Lowest = 50, Low = 100, Normal = 1000, Highest = 5000 };

  qint32 kind = None;
  Priority priority = Normal;
  QVariant payload;
  /// The queue's cancel generation of add jobs when this one was queued: a job of an older one was
  /// stopped and queues no more folders.
  quint64 generation = 0;
};
Q_DECLARE_METATYPE(SpiderJob::Priority)

/// Registers the three records under their names, once; any thread.
void registerSpiderJobTypes();
