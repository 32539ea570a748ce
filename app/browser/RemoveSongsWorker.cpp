/*
 * Deletes the selected songs in two stages: the constructor collects them from the selection, proc
 * removes them from the data store, and applyResult then takes their rows out of the model. An
 * empty selection, a provider that cannot delete and a failed removal each invalidate the task.
 */
#include "app/browser/RemoveSongsWorker.h"

#include "app/browser/VelkAudioDataTableModel.h"
#include "app/library/IDataProvider.h"
#include "app/library/IDataStore.h"

#include <QDebug>
#include <QItemSelectionModel>

namespace {

// Numbers the tasks; made on the GUI thread only.
quint64 tasksMade = 0;

}  // namespace

RemoveSongsWorker::RemoveSongsWorker(VelkAudioDataTableModel* model, QItemSelectionModel* selectionModel,
                                     Property* busy)
    : DataProviderWorker(busy), _model(model) {
  init(QStringLiteral("Remove songs %1").arg(++tasksMade), model->dataProvider());
  if (selectionModel) {
    for (const QItemSelectionRange& range : selectionModel->selection()) {
      // An invalid range has -1 as top and bottom; starting from 0, its loop does not run.
      for (int row = qMax(range.top(), 0); row <= range.bottom(); ++row) {
        const MediaItem* item = model->itemAt(row);
        if (!item)
          break;
        if (const SongPtr song = item->song())
          _songs.append(song);
      }
    }
  }
  if (_songs.isEmpty())
    invalidate();
}

void RemoveSongsWorker::proc() {
  auto* store = dynamic_cast<IDataStore*>(workProvider());
  if (!store) {
    qWarning() << "Data provider does not support delete operation" << workProvider()->rootPath();
    invalidate();
  } else if (!store->removeSongs(_songs)) {
    qWarning() << "RemoveSongsWorker::proc() was unsuccessful";
    invalidate();
  }
}

void RemoveSongsWorker::applyResult() {
  if (!_model)
    return;
  const FolderPtr shown = _model->currentFolder();
  const FolderPtr removedFrom = workProvider()->currentFolder();
  // Another folder may have been opened meanwhile. Paths are compared because the worker's
  // provider has a folder object of its own.
  if (shown && removedFrom && shown->path() == removedFrom->path())
    _model->removeSongRows(_songs);
}
