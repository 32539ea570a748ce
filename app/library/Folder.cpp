#include "app/library/Folder.h"

#include "app/library/PathEdits.h"
#include "platform/files/NativeNames.h"

#include <QDir>

Folder::Folder(const QString& path) {
  _setPath(path);
}

Folder::~Folder() = default;

void Folder::setPath(const QString& path) {
  Velk::countPathEdit();
  _setPath(path);
}

void Folder::_setPath(const QString& path) {
  _path = path;
  // QDir only reads the path here; the stored path keeps its double slashes. A name that is no
  // valid UTF-8 shows its odd bytes as replacement characters.
  _name = Velk::shownFileName(QDir(path).dirName());
}

QString Folder::relativePath() const {
  const int rootEnd = _path.indexOf(QLatin1Char('/'), 1);
  return rootEnd < 0 ? _path : _path.mid(rootEnd + 1);
}
