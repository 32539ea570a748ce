#pragma once
// One automatic search for the file of a song whose file is gone. It walks the search roots in
// order, depth first: a folder's own entry of the song's file name is offered before anything in
// its subfolders, and the subfolders follow in the file system's order. Symbolic links are never
// followed and /proc, /sys and /dev never entered. Each candidate is put to the user in a
// "File found" box; "Yes" ends the walk and reports the file by fileFound, anything else walks on.
// A walk that ends without a file shows a "File not found" notice and ends without waiting for it.
// The browser's busy counter is one higher while the search exists.
//
// Threads: made, cancelled and deleted on the GUI thread, where its boxes are shown and answered;
// run on a pool thread. The walk asks by queued signals to this object's own slots and waits for
// the answer. The object deletes itself on the GUI thread once its run is over (run ends by
// deleteLater), as queued calls to it may still be on their way there; autoDelete is off.

#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "app/library/BusyGuard.h"
#include "app/library/Song.h"
#include "platform/threads/HandOver.h"

class DeclarativeMessageBox;
class Property;
class VelkScriptRoot;

class SongAutosearch : public QObject, public QRunnable {
  Q_OBJECT
public:
  /// A search for song's file below the roots, asking through root's message boxes.
  SongAutosearch(VelkScriptRoot* root, const SongPtr& song, Property* busy, const QStringList& searchRoots);
  ~SongAutosearch() override;

  /// The walk; pool thread.
  void run() override;

signals:
  /// The song's provider root, its old path and the accepted file's full path; pool thread.
  void fileFound(const QString& provider, const QString& oldFileName, const QString& newFileName);
  void showFileFoundDialog(const QString& path);
  void showFileNotFoundDialog();
  /// Each folder the walk enters, in order; pool thread.
  void searchingFolder(const QString& folder);

public slots:
  /// Ends the walk: a waiting question is taken as "No" and its box closed, and no notice follows.
  void cancel();

private slots:
  void fileFoundDialogFinished(int choice);
  void fileFoundDialog(const QString& path);
  void fileNotFoundDialog();

private:
  /// The accepted candidate in folder or below it; empty when none or cancelled.
  QString _searchFolder(const QString& folder);
  /// Asks about the candidate and waits for the answer; true only for a "Yes" to a search not
  /// cancelled.
  bool _askAbout(const QString& candidate);
  /// Shows the notice and waits until it is on screen (or the search cancelled).
  void _tellNotFound();
  /// Waits, with the mutex held by lock, until the question emitted under it is answered or the
  /// search cancelled; true for a "Yes" to a search not cancelled.
  bool _waitForAnswer(std::unique_lock<std::mutex>& lock);
  /// Hands the user's answer to the waiting walk; GUI thread.
  void _answer(bool accepted);

  VelkScriptRoot* const _root;
  // Written by the constructor, read by the pool thread after start.
  const SongPtr _song;
  const QString _fileName;
  const QStringList _searchRoots;
  BusyGuard _busyGuard;

  // The hand-over of one question: the walk clears _hasAnswer and emits the question under _mutex
  // and waits on _answered until _hasAnswer or _cancelled; the GUI thread sets _accepted and
  // _hasAnswer (_answer) or _cancelled (cancel) under _mutex and then wakes it. An answer that comes
  // before the walk waits is kept in _hasAnswer and found by the wait's check.
  std::mutex _mutex;
  std::condition_variable _answered;
  bool _hasAnswer = false;
  bool _accepted = false;
  // Written by the GUI thread under _mutex; read by the walk before each folder without it.
  std::atomic<bool> _cancelled{false};

  // The "File found" box on screen; GUI thread only.
  DeclarativeMessageBox* _openBox = nullptr;

  /// Orders the search's making before its run on the pool thread, and the run's end before its
  /// deletion on the GUI thread, for the thread sanitizer, which sees neither the pool's own locks
  /// nor those of the posted deletion. One for all searches: each side takes it before it reads
  /// anything of the search's own.
  static inline Velk::HandOver::Token _handOver;
};
