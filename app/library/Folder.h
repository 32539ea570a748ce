#pragma once
// One folder of any browser root: a file-system folder or drive, a playlist, a crate, a folder of
// the song database, an iTunes playlist, an iPod, or a root itself. Always held through FolderPtr,
// which the GUI thread, the job queue and the worker pools pass between them.
//
// Threads: hasChildren may be set by a pool thread (the search for subfolders) while the GUI thread
// reads it, so it is atomic. The other fields have no guard: a folder is filled before it is handed
// to another thread and only read afterwards.

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>
#include <atomic>

class Folder {
public:
  /// What the browser draws beside the folder.
  enum Kind : qint8 { Other = 0, FileSystemFolder = 1, Drive = 2 };

  /// A folder at that browser path, such as "/FileSystem//music/House" or "/Crates/House/Deep".
  explicit Folder(const QString& path);
  virtual ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  /// The browser path: a root prefix followed by the root's own path; kept byte for byte.
  const QString& path() const { return _path; }
  /// Stores the path and names the folder after its last component.
  void setPath(const QString& path);
  /// The display name.
  const QString& name() const { return _name; }
  void setName(const QString& name) { _name = name; }
  /// The path without its root prefix: everything after the first '/' at index 1 or later
  /// ("/FileSystem//music" gives "/music", "/FileSystem/" gives ""); the whole path when there is
  /// no such '/'.
  QString relativePath() const;

  /// Row id in the database's table Folders; 0 when not stored.
  qint64 id() const { return _id; }
  void setId(qint64 id) { _id = id; }
  /// The database id of the parent folder; 0 when none.
  qint64 parentId() const { return _parentId; }
  void setParentId(qint64 id) { _parentId = id; }
  /// A Kind value.
  qint8 kind() const { return _kind; }
  void setKind(qint8 kind) { _kind = kind; }

  /// Whether the folder has, or may have, subfolders (the browser offers to expand it).
  bool hasChildren() const { return _hasChildren.load(std::memory_order_relaxed); }
  void setHasChildren(bool has) { _hasChildren.store(has, std::memory_order_relaxed); }

private:
  void _setPath(const QString& path);

  qint64 _id = 0;
  qint64 _parentId = 0;
  QString _path;
  QString _name;
  qint8 _kind = Other;
  // Written by the GUI thread and the subfolder search's pool threads, read by the GUI thread;
  // relaxed, as the flag publishes nothing else (the search announces it by a queued signal).
  std::atomic<bool> _hasChildren{false};
};

using FolderPtr = QSharedPointer<Folder>;

Q_DECLARE_METATYPE(FolderPtr)
