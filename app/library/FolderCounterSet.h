#pragma once
// The counts behind the browser's adding progress. When the browser adds folders to a root, the
// job thread registers each folder here: its audio files and those of every folder below it are
// counted once, and the add-folder job then counts each file it handles. processedSum / filesSum
// is the progress, from 0 to 1.
//
// Each counted folder has one record, found by its path (absolute, '/' separated, ending with '/').
// A record's totals include the records below it; sums are taken over the roots. Registering a
// folder inside a counted tree counts nothing again; registering the parent of a counted root takes
// that root into the new tree (its counts are added once). Hidden folders and symbolic links are
// never walked into.
//
// Threads: registerFolder, the counting and the sums run on the job thread; contains and resume on
// the thread that queues folders (the GUI thread); clear on either. Every access to the records
// holds _mutex; the scans of the file system run without it. clear stops a scan that is running
// at its next file or folder, and what that scan counted is never inserted.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>

class FolderCounterSet;

/// The counts of one folder, made and owned by a FolderCounterSet. Read and changed only under the
/// set's mutex once any other record can reach it; its scan fills it alone before that.
class FolderCounter {
public:
  FolderCounter(const QString& path, FolderCounter* parent) : _path(path), _parent(parent) {}
  FolderCounter(const FolderCounter&) = delete;
  FolderCounter& operator=(const FolderCounter&) = delete;

private:
  friend class FolderCounterSet;

  /// One more processed file here, counted up to the root; nothing once every file here is
  /// processed.
  void _increment();
  /// Every file here counts as processed, up to the root.
  void _complete();

  /// Adds n processed files to this record and every record above it.
  void _addProcessed(quint64 n);

  const QString _path;
  // Set at construction; a root counted before its parent's tree gets that tree's record once.
  FolderCounter* _parent;
  quint64 _filesHere = 0;
  quint64 _processedHere = 0;
  quint64 _filesTotal = 0;
  quint64 _processedTotal = 0;
};

class FolderCounterSet {
public:
  /// nameFilters: the audio file patterns ("*.mp3"), letter case ignored.
  explicit FolderCounterSet(const QStringList& nameFilters);
  ~FolderCounterSet();
  FolderCounterSet(const FolderCounterSet&) = delete;
  FolderCounterSet& operator=(const FolderCounterSet&) = delete;

  /// Whether the folder (with or without its trailing '/') has a record.
  bool contains(const QString& path) const;
  /// Counts the folder's tree unless it is counted already. Nothing while the set is stopped.
  void registerFolder(const QString& path);
  /// Whether the folder is counted and all its files (those below it included) are processed.
  bool isComplete(const QString& path) const;
  /// One file of the folder processed; a folder that is not counted is logged and changes nothing.
  void increment(const QString& path);
  /// Every file of the folder and of the folders below it counts as processed.
  void completeFolder(const QString& path);
  /// Stops the running scan, forgets every record and refuses registrations until resume.
  void clear();
  /// Accepts registrations again after clear.
  void resume();

  quint64 processedSum() const;
  quint64 filesSum() const;

private:
  /// The record key of a folder path: absolute, cleaned, ending with '/'.
  static QString _key(const QString& path);
  /// Counts the folder at key and the folders below it; null when the scan of generation was
  /// stopped. Records below are inserted as their scans end; the result is not.
  std::unique_ptr<FolderCounter> _count(const QString& key, FolderCounter* parent, quint64 generation);
  /// Whether clear ran since the scan of generation began.
  bool _cleared(quint64 generation) const { return _generation.load(std::memory_order_acquire) != generation; }
  /// The sum of one total over the roots.
  quint64 _rootSum(quint64 FolderCounter::*total) const;
  /// Whether record is below (or is) ancestor; under _mutex.
  static bool _within(const FolderCounter* record, const FolderCounter* ancestor);

  const QStringList _nameFilters;
  // Serialises registrations, so that two scans never count the same folder; taken before _mutex.
  std::mutex _registering;
  // Guards _records, every record's counts and parents, and _stopped.
  mutable std::mutex _mutex;
  // Owned records by key, roots and records below them alike.
  QHash<QString, FolderCounter*> _records;
  // Set by clear, cleared by resume; under _mutex.
  bool _stopped = false;
  // Raised by clear under _mutex; scans read it without the lock before each file and folder (a
  // scan that sees the old value a moment longer stops at its next look, and inserts only under
  // _mutex after checking again).
  std::atomic<quint64> _generation{0};
};
