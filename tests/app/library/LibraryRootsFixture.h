#pragma once
// What the tests of the database and crates roots read back from a real "Velk.db": the songs a
// folder holds, in position order, their positions, and the stored songs. Rows are always put in
// through the providers' own editing calls.

#include "SongDatabaseFixture.h"
#include "app/library/IDataProvider.h"

class LibraryRootsTest : public SongDatabaseTest {
protected:
  /// A song of the file system at a Linux path.
  static SongPtr fileSong(const QString& path) { return SongPtr::create(QStringLiteral("/FileSystem/"), path); }
  static QVector<SongPtr> fileSongs(const QStringList& paths) {
    QVector<SongPtr> songs;
    for (const QString& path : paths)
      songs << fileSong(path);
    return songs;
  }

  /// The songs of the folder at path as the browser reads them; the provider is left standing there.
  static QVector<SongPtr> readFolder(IDataProvider& provider, const QString& folder) {
    provider.cd(provider.findFolder(folder));
    QVector<SongPtr> songs;
    EXPECT_TRUE(provider.readAllSongs(songs));
    return songs;
  }
  /// The paths of the songs that the folder at path holds, in position order.
  QStringList songsIn(const QString& folder) { return ProbeEngine(database).songsIn(folder); }
  /// The positions of the folder's relations, in order.
  QStringList positionsIn(const QString& folder) {
    return column(
        "select Relations.position from Relations join Folders on Relations.idFolder = Folders.idFolder where "
        "Folders.path = ? order by Relations.position",
        {folder});
  }
  QStringList storedSongs() { return column("select path from Songs order by path"); }
  QStringList storedFolders() { return column("select path from Folders order by path"); }
  /// Every relation as "folder song provider", sorted: a picture of the whole table.
  QStringList allRelations() {
    return column(
        "select Folders.path || ' ' || Songs.path || ' ' || Relations.provider from Relations join Songs on "
        "Relations.idSong = Songs.idSong join Folders on Relations.idFolder = Folders.idFolder order by 1");
  }
  /// Makes every stored song three days old, so that cleaning up may take it.
  void ageAllSongs() { ASSERT_TRUE(run("update Songs set timestamp = datetime('now', '-3 days')")); }
};
