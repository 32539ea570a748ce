#include "app/library/Song.h"

#include "app/library/PathEdits.h"
#include "app/library/ProviderRoots.h"

#include <QDebug>

Song::Song(const QString& providerRoot, const QString& path) {
  _setSource(providerRoot, path);
}

Song::Song(const QString& location) {
  _setLocation(location);
}

Song::~Song() = default;

std::shared_mutex& Song::sharedFieldsLock() {
  static std::shared_mutex lock;
  return lock;
}

void Song::setSource(const QString& providerRoot, const QString& path) {
  Velk::countPathEdit();
  _setSource(providerRoot, path);
}

void Song::setLocation(const QString& location) {
  Velk::countPathEdit();
  _setLocation(location);
}

void Song::_setSource(const QString& providerRoot, const QString& path) {
  if (!isProviderRoot(providerRoot))
    qCritical().noquote().nospace() << "Unknown data provider for " << path;
  _providerRoot = providerRoot;
  // Written by hand: QDir::fromNativeSeparators leaves '\' alone where '/' is the native separator,
  // and paths that came from another system's playlists or libraries still carry it.
  _path = path;
  _path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  _location = _providerRoot + _path;
}

void Song::_setLocation(const QString& location) {
  if (!location.startsWith(QLatin1Char('/'))) {
    qCritical().noquote() << "Invalid song path:" << location;
    _location = location;
    return;
  }
  // The root is the first component with both its slashes; the path is never looked at, so the
  // double slash of "/FileSystem//music/a.mp3" stays in the path.
  const int rootEnd = location.indexOf(QLatin1Char('/'), 1);
  if (rootEnd < 0)
    _setSource(QString(), location);
  else
    _setSource(location.left(rootEnd + 1), location.mid(rootEnd + 1));
}
