#pragma once
// The watch of the crates root: through it a crate removal on a pool thread asks the browser, on
// the GUI thread, whether the songs of a sub-crate stay in the crates above it.
//
// Threads: made on the GUI thread and shared by the browser's crate provider and its clones;
// removeFolderDialogCalled is emitted on the GUI thread, queued there by the removal's pool thread.

#include "app/library/DataProviderStateWatch.h"

class CrateStateWatch : public DataProviderStateWatch {
  Q_OBJECT
public:
  explicit CrateStateWatch(QObject* parent = nullptr);
  ~CrateStateWatch() override;

signals:
  /// A removal waits for the answer, given with CrateProvider::onRemoveFolderDialogFinished.
  void removeFolderDialogCalled();
};
