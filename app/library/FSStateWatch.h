#pragma once
// The watch of the file-system roots. It turns the drive monitor's reports into updates of the
// browser's drive rows, and finds out on a thread pool of its own whether a folder has subfolders,
// so that the tree offers to expand exactly the folders that have some.
//
// Threads: made on the GUI thread, where refreshFS runs (the drive monitor emits there).
// searchChildren may be called from any thread (the providers and their clones on workers); the
// probes run on the pool and emit dataUpdated from there, which Qt queues to the receivers. The
// destructor waits for the probes already queued.

#include "app/library/DataProviderStateWatch.h"
#include "app/library/Folder.h"
#include "platform/threads/HandOver.h"

#include <QThreadPool>

class FSStateWatch : public DataProviderStateWatch {
  Q_OBJECT
public:
  FSStateWatch();
  ~FSStateWatch() override;

  /// Queues the probe of folder (a file-system browser path) and returns at once. When the folder
  /// has a subfolder that is neither hidden nor a symbolic link, the probe sets its has-children
  /// flag and emits dataUpdated (ItemChanged, the folder's path); otherwise it clears the flag and
  /// emits nothing.
  void searchChildren(const FolderPtr& folder);

  /// Orders each probe, made on the calling thread, before its run on the pool, for the thread
  /// sanitizer, which does not see the pool's own locks. One for all watches: a probe takes it
  /// before it reads anything of its own.
  static inline Velk::HandOver::Token probeHandOver;

public slots:
  /// A drive arrived (1) or went away (2) at mountPoint ("/media/u/STICK"): emits dataUpdated with
  /// the status and the drive's browser path ("/FileSystem//media/u/STICK/"). Other statuses of 0
  /// or below are ignored.
  void refreshFS(int status, const QString& mountPoint);

private:
  // The probes; its threads only call searchChildren's task, which reads its own copies.
  QThreadPool _pool;
};
