#pragma once
// The browser roots over one of the user's folders: "/Desktop/" over the desktop, "/Music/" over
// the music folder that MusicStateWatch follows. Both are file-system roots whose root folder is
// that folder (for example "/Desktop//home/me/Desktop"), made on first use and kept: when the music
// folder changes, the browser hears RootChanged from the watch and repoints its row.
//
// Threads: as FSDataProvider; the root folder is made by the thread that uses the provider.

#include "app/library/FSDataProvider.h"

class MusicStateWatch;

class UserFolderProvider : public FSDataProvider {
  Q_OBJECT
public:
  /// False for a null folder or one without path; the bare root prefix stands for the root folder.
  bool cd(const FolderPtr& folder) override;
  /// The user's folder, named; its subfolder search is queued on the watch when it is made.
  FolderPtr rootFolder() const override;

protected:
  UserFolderProvider(const QStringList& nameFilters, const QSharedPointer<DataProviderStateWatch>& watch,
                     DatabaseController* database, QObject* parent);
  /// The folder the root stands for, with the system's separators.
  virtual QString _place() const = 0;
  /// The root's name, to be translated in the context "Browser".
  virtual const char* _displayName() const = 0;

private:
  mutable FolderPtr _root;
};

class DesktopDataProvider : public UserFolderProvider {
  Q_OBJECT
public:
  DesktopDataProvider(const QStringList& nameFilters, const QSharedPointer<DataProviderStateWatch>& watch,
                      DatabaseController* database, QObject* parent = nullptr);
  QString rootPath() const override;
  /// Standing at the same folder.
  IDataProvider* clone() const override;

protected:
  QString _place() const override;
  const char* _displayName() const override;
};

class MusicDataProvider : public UserFolderProvider {
  Q_OBJECT
public:
  MusicDataProvider(const QStringList& nameFilters, const QSharedPointer<MusicStateWatch>& watch,
                    DatabaseController* database, QObject* parent = nullptr);
  QString rootPath() const override;
  /// Without a current folder: its users move it first.
  IDataProvider* clone() const override;

protected:
  QString _place() const override;
  const char* _displayName() const override;

private:
  QSharedPointer<MusicStateWatch> _watch;
};
