#pragma once
// A data provider of the tests: a root that holds a list of songs and can only list it whole, as
// the base interface expects of such a provider. Rows keep its pointer; the base's reading is tried
// on it.

#include "app/library/IDataProvider.h"

class ListingProvider : public IDataProvider {
public:
  QVector<SongPtr> songs;

  QString rootPath() const override { return QStringLiteral("/FileSystem/"); }
  IDataProvider* clone() const override { return new ListingProvider; }
  DataProviderStateWatch* stateWatch() const override { return nullptr; }
  bool readSubfolders(QVector<FolderPtr>&) override { return true; }
  FolderPtr currentFolder() const override { return {}; }
  FolderPtr findFolder(const QString&) override { return {}; }
  bool cd(const FolderPtr&) override { return true; }
  FolderPtr rootFolder() const override { return {}; }
  bool readAllSongs(QVector<SongPtr>& out) override {
    out += songs;
    return true;
  }
};
