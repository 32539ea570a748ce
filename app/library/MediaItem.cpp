/*
 * Implements a browser row that owns its child rows and caches its display values. appendChild
 * consults two count maps, of folder paths and of song locations, to refuse duplicates without
 * scanning the children; removeChildren takes its rows out of both, and a path edit counter tells
 * when they must be rebuilt. updateColumns copies the values from the folder or song, and
 * setColumnData writes an edit to the cache and the song.
 */
#include "app/library/MediaItem.h"

#include "app/library/PathEdits.h"
#include "app/library/SongsTable.h"
#include "platform/files/NativeNames.h"

#include <QFileIconProvider>
#include <mutex>

namespace {

// The song field of each song column 0..14.
constexpr SongsTable::Field kColumnFields[MediaItem::FileNameColumn] = {
    SongsTable::Artist,  SongsTable::Title, SongsTable::Album,   SongsTable::Track,   SongsTable::Bpm,
    SongsTable::Key,     SongsTable::Genre, SongsTable::Length,  SongsTable::Custom1, SongsTable::Custom2,
    SongsTable::Custom3, SongsTable::Type,  SongsTable::Bitrate, SongsTable::Year,    SongsTable::Label};

QFileIconProvider& iconProvider() {
  static QFileIconProvider provider;
  return provider;
}

// Drops the entry when its count reaches zero, since appendChild tests with contains and a
// leftover 0 would still refuse the key. A row without a folder or song yields a null key for it
// and was not counted there.
void forget(QHash<QString, int>& index, const QString& key) {
  if (key.isNull())
    return;
  const auto it = index.find(key);
  if (it != index.end() && --it.value() <= 0)
    index.erase(it);
}

}  // namespace

// _fetched starts true only for a folder without children; a song row starts false. _indexedAtEdit
// can take the current count because the maps are as empty as the child list.
MediaItem::MediaItem(const FolderPtr& folder, const SongPtr& song, IDataProvider* provider, MediaItem* parent)
    : _folder(folder),
      _song(song),
      _fetched(folder && !folder->hasChildren()),
      _metadataValid(true),
      _played(false),
      _analysed(false),
      _fetching(false),
      _parent(parent),
      _provider(!provider && parent ? parent->_provider : provider),
      _indexedAtEdit(Velk::pathEdits()) {
  updateColumns();
}

MediaItem::~MediaItem() {
  qDeleteAll(_children);
}

QString MediaItem::path() const {
  if (_folder)
    return _folder->path();
  if (_song)
    return _song->location();
  return QString();
}

QString MediaItem::name() const {
  if (_folder)
    return _folder->name();
  // Without a '/', lastIndexOf gives -1 and mid(0) keeps the whole location.
  if (_song)
    return Velk::shownFileName(_song->location().mid(_song->location().lastIndexOf(QLatin1Char('/')) + 1));
  return QString();
}

QIcon MediaItem::icon() const {
  if (!_folder || _song)
    return QIcon();
  switch (_folder->kind()) {
    case Folder::FileSystemFolder:
      return iconProvider().icon(QFileIconProvider::Folder);
    case Folder::Drive:
      return iconProvider().icon(QFileIconProvider::Drive);
    default:
      return QIcon();
  }
}

MediaItem* MediaItem::child(int row) const {
  return row >= 0 && row < _children.size() ? _children[row] : nullptr;
}

int MediaItem::row() const {
  // A linear search on each call; it gives -1 while the row has a parent but is not yet in its
  // list.
  return _parent ? _parent->_children.indexOf(const_cast<MediaItem*>(this)) : 0;
}

QString MediaItem::_folderKey(const MediaItem& item) {
  return item._folder ? item._folder->path() : QString();
}

QString MediaItem::_songKey(const MediaItem& item) {
  return item._song ? item._song->location() : QString();
}

void MediaItem::_rebuildIndexIfStale() {
  const quint64 edits = Velk::pathEdits();
  // An unchanged counter means the stored keys still match the children's paths. After a rename,
  // forget would look up the new path and leave the old one counted.
  if (edits == _indexedAtEdit)
    return;
  _folderPaths.clear();
  _songLocations.clear();
  for (const MediaItem* child : qAsConst(_children)) {
    if (child->_folder)
      ++_folderPaths[_folderKey(*child)];
    if (child->_song)
      ++_songLocations[_songKey(*child)];
  }
  _indexedAtEdit = edits;
}

bool MediaItem::appendChild(MediaItem* child) {
  if (!child)
    return false;
  child->_parent = this;
  _rebuildIndexIfStale();
  const bool sameFolder = child->_folder && _folderPaths.contains(_folderKey(*child));
  const bool sameSong = child->_song && _songLocations.contains(_songKey(*child));
  if (sameFolder || sameSong) {
    // The caller's pointer is dangling after this, so it must not be used once the answer is
    // false.
    delete child;
    return false;
  }
  _children.append(child);
  if (child->_folder)
    ++_folderPaths[_folderKey(*child)];
  if (child->_song)
    ++_songLocations[_songKey(*child)];
  if (_isFolderRow())
    _folder->setHasChildren(true);
  return true;
}

bool MediaItem::removeChildren(int first, int count) {
  // 64-bit sum: first + count must not wrap around for huge counts.
  if (first < 0 || count < 0 || qint64(first) + count > _children.size())
    return false;
  // Must come before the rows leave the list, so that the keys looked up below are the ones
  // counted.
  _rebuildIndexIfStale();
  for (int i = first; i < first + count; ++i) {
    forget(_folderPaths, _folderKey(*_children[i]));
    forget(_songLocations, _songKey(*_children[i]));
  }
  // The rows keep their _parent, and the folder keeps its children flag even when the list is now
  // empty.
  _children.erase(_children.begin() + first, _children.begin() + first + count);
  return true;
}

bool MediaItem::hasChildren() const {
  return _isFolderRow() && _folder->hasChildren();
}

void MediaItem::setHasChildren(bool has) {
  if (_isFolderRow())
    _folder->setHasChildren(has);
}

QVariant MediaItem::data(int column) const {
  return cell(column);
}

const QVariant& MediaItem::cell(int column) const {
  // The returned reference needs an object that outlives the call, hence the static invalid
  // variant.
  static const QVariant none;
  return column >= 0 && column < _columns.size() ? _columns.at(column) : none;
}

void MediaItem::updateColumns() {
  // Built afresh each time, so that a renamed folder shows its new name.
  _columns.clear();
  if (_folder)
    _columns.append(_folder->name());
  if (_song) {
    _columns.resize(SongColumnCount);
    // The label shows only once edited in the song list: it stays empty here.
    for (int column = 0; column < LabelColumn; ++column)
      _columns[column] = SongsTable::songGetValue(*_song, kColumnFields[column]);
    _columns[LabelColumn] = QString();
    _columns[FileNameColumn] = name();
  }
}

void MediaItem::setColumnData(int column, const QVariant& value) {
  if (column < 0 || column >= _columns.size())
    return;
  _columns[column] = value;
  // The file name column has no entry in kColumnFields, so an edit to it stays in the cache.
  if (_song && column < FileNameColumn) {
    // Held exclusively because other threads share the song; the cached column belongs to the GUI
    // thread and needs no lock.
    const std::unique_lock changing(Song::sharedFieldsLock());
    SongsTable::songSetValue(*_song, kColumnFields[column], value.toString());
  }
}
