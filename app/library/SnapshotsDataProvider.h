#pragma once
// The browser root "/Snapshots/": a root row titled "Snapshots" and nothing below it. The browser
// knows the row by this root prefix and shows its snapshots page there.
//
// Threads: none of its own; it holds no state.

#include "app/library/IDataProvider.h"

class SnapshotsDataProvider : public IDataProvider {
  Q_OBJECT
public:
  explicit SnapshotsDataProvider(QObject* parent = nullptr);
  ~SnapshotsDataProvider() override;

  QString rootPath() const override;
  IDataProvider* clone() const override;
  DataProviderStateWatch* stateWatch() const override { return nullptr; }
  bool readSubfolders(QVector<FolderPtr>& /*folders*/) override { return false; }
  FolderPtr currentFolder() const override { return FolderPtr(); }
  FolderPtr findFolder(const QString& /*path*/) override { return FolderPtr(); }
  bool cd(const FolderPtr& /*folder*/) override { return false; }
  /// A new record on every call, without path, named "Snapshots".
  FolderPtr rootFolder() const override;
  bool readAllSongs(QVector<SongPtr>& /*songs*/) override { return false; }
  SongPtr resolveSong(const SongPtr& /*song*/) override { return SongPtr(); }
};
