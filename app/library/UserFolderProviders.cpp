/*
 * Maps the desktop and music roots of the browser onto real folders by putting a root prefix
 * before the folder's path. The shared base makes the root folder and turns a move to the bare
 * prefix into a move to it, leaving the rest to FSDataProvider. The two subclasses supply only
 * prefix, place, name and clone.
 */
#include "app/library/UserFolderProviders.h"

#include "app/library/MusicStateWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

UserFolderProvider::UserFolderProvider(const QStringList& nameFilters,
                                       const QSharedPointer<DataProviderStateWatch>& watch,
                                       DatabaseController* database, QObject* parent)
    : FSDataProvider(nameFilters, watch, database, parent) {}

bool UserFolderProvider::cd(const FolderPtr& folder) {
  if (!folder || folder->path().isEmpty())
    return false;
  if (folder->path() == rootPath())
    return FSDataProvider::cd(rootFolder());
  return FSDataProvider::cd(folder);
}

FolderPtr UserFolderProvider::rootFolder() const {
  if (!_root) {
    // The prefix ends in a slash and an absolute place begins with one, so "/Music/" and
    // "/home/me/Music" give "/Music//home/me/Music". An empty place leaves the bare prefix.
    _root = FolderPtr::create(rootPath() + QDir::fromNativeSeparators(_place()));
    _root->setName(QCoreApplication::translate("Browser", _displayName()));
    // Runs only when the folder is made; with a watch of another type, or none, no search is
    // queued.
    if (auto* watch = qobject_cast<FSStateWatch*>(stateWatch()))
      watch->searchChildren(_root);
  }
  return _root;
}

// ---- Desktop --------------------------------------------------------------------------------------

DesktopDataProvider::DesktopDataProvider(const QStringList& nameFilters,
                                         const QSharedPointer<DataProviderStateWatch>& watch,
                                         DatabaseController* database, QObject* parent)
    : UserFolderProvider(nameFilters, watch, database, parent) {}

QString DesktopDataProvider::rootPath() const {
  return QStringLiteral("/Desktop/");
}

IDataProvider* DesktopDataProvider::clone() const {
  auto* copy = new DesktopDataProvider(nameFilters(), sharedStateWatch(), database());
  // Without a current folder this cd is refused and the copy stays as constructed.
  copy->cd(currentFolder());
  return copy;
}

QString DesktopDataProvider::_place() const {
  return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

const char* DesktopDataProvider::_displayName() const {
  // Only marks the text for the translation tools; rootFolder translates it.
  return QT_TRANSLATE_NOOP("Browser", "Desktop");
}

// ---- Music ----------------------------------------------------------------------------------------

MusicDataProvider::MusicDataProvider(const QStringList& nameFilters, const QSharedPointer<MusicStateWatch>& watch,
                                     DatabaseController* database, QObject* parent)
    : UserFolderProvider(nameFilters, watch, database, parent), _watch(watch) {}

QString MusicDataProvider::rootPath() const {
  return QStringLiteral("/Music/");
}

IDataProvider* MusicDataProvider::clone() const {
  return new MusicDataProvider(nameFilters(), _watch, database());
}

QString MusicDataProvider::_place() const {
  // Without a watch the place is empty.
  return _watch ? _watch->musicPath() : QString();
}

const char* MusicDataProvider::_displayName() const {
  return QT_TRANSLATE_NOOP("Browser", "Music");
}
