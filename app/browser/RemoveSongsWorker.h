#pragma once
// Removes the songs selected in the song list from the store of the shown folder: on a clone of
// the list's provider on a pool thread, and then, back on the GUI thread, their rows from the list,
// as long as the list still shows the folder the task was made for.
//
// Threads: made, applied and deleted on the GUI thread; proc on one pool thread, touching only the
// clone and the songs, which the GUI thread hands over at construction and no longer changes.

#include "app/library/DataProviderWorker.h"
#include "app/library/Song.h"

#include <QPointer>
#include <QVector>

class QItemSelectionModel;
class VelkAudioDataTableModel;

class RemoveSongsWorker : public DataProviderWorker {
  Q_OBJECT
public:
  /// Takes the songs of the selected loaded rows, in selection order; without one the task is not
  /// valid. Every task has a name of its own, so the pool never refuses one as running already.
  RemoveSongsWorker(VelkAudioDataTableModel* model, QItemSelectionModel* selectionModel, Property* busy);

protected:
  void proc() override;
  void applyResult() override;

private:
  // The list may go before the task is applied; the pointer then reads null. GUI thread.
  QPointer<VelkAudioDataTableModel> _model;
  QVector<SongPtr> _songs;
};
