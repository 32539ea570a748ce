/*
 * Sets up a file dialog for one song, then turns its finished signal into fileFound and the
 * deletion of both objects.
 */
#include "app/browser/SongManualSearch.h"

#include <QDebug>
#include <QFileInfo>

#include "app/browser/SearchTexts.h"
#include "app/panel/VelkFileDialog.h"

SongManualSearch::SongManualSearch(const SongPtr& song, const QStringList* filePatterns, QObject* parent)
    : QObject(parent), _song(song), _dialog(new VelkFileDialog(parent)) {
  // A null filePatterns leaves the brackets empty: "Media ()".
  _dialog->filter =
      Velk::browserText("Media (%1)").arg(filePatterns ? filePatterns->join(QLatin1Char(' ')) : QString());
  _dialog->caption = Velk::browserText("Open Media File");
  // Where the file was: the dialog opens in its folder.
  _dialog->folder = QFileInfo(song->path()).path();
  qDebug().noquote() << Velk::stampedLine(QStringLiteral("Search missing file manually: ") + song->path() +
                                          QStringLiteral(". Create open file dialog"));
  connect(_dialog, &VelkFileDialog::finished, this, &SongManualSearch::dialogFinished);
}

SongManualSearch::~SongManualSearch() = default;

void SongManualSearch::run() {
  _dialog->getOpenFileName();
}

void SongManualSearch::dialogFinished(const QString& fileSelected) {
  qDebug().noquote() << Velk::stampedLine(QStringLiteral("Open file dialog result: ") + fileSelected);
  if (!fileSelected.isEmpty())
    emit fileFound(_song->providerRoot(), _song->path(), fileSelected);
  // This slot runs inside the dialog's own signal, so deleting the dialog outright would destroy
  // the sender during its emit. deleteLater() waits for the event loop.
  _dialog->deleteLater();
  deleteLater();
}
