#pragma once
// The user's own search for the file of a song whose file is gone: the panel's open-file dialog,
// opened in the folder where the file was and filtered to the browser's audio files. A chosen
// file is reported by fileFound; a cancelled dialog reports nothing. Either way the search deletes
// itself afterwards.
//
// Threads: GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/library/Song.h"

class VelkFileDialog;

class SongManualSearch : public QObject {
  Q_OBJECT
public:
  /// A search for song's file with filePatterns (may be null: no pattern); parent is the browser
  /// controller, which is also the dialog's parent.
  SongManualSearch(const SongPtr& song, const QStringList* filePatterns, QObject* parent);
  ~SongManualSearch() override;

  /// Runs the modal dialog; its answer is handled before this returns.
  void run();

signals:
  /// The song's provider root, its old path and the chosen file's full path.
  void fileFound(const QString& provider, const QString& oldFileName, const QString& newFileName);

private slots:
  void dialogFinished(const QString& fileSelected);

private:
  const SongPtr _song;
  VelkFileDialog* const _dialog;
};
