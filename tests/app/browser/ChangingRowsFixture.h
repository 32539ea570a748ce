#pragma once
// The song list over playlists and crates of a real "Velk.db" and over folders of the file-system
// root, for the rows that change while shown: the songs' files are made, so that dragging them
// finds them, and the stored order is read back from the file to hold the list against it.

#include "SongListFixture.h"
#include "app/library/CrateProvider.h"
#include "app/library/CrateStateWatch.h"
#include "app/library/FSDataProvider.h"
#include "app/library/FSStateWatch.h"
#include "app/library/PlayListProvider.h"
#include "app/library/SongDatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>

class ChangingRowsTest : public SongListTest {
protected:
  /// The file of song i of a folder named name, made.
  QString songFile(const QString& name, int i) {
    const QString folder = dir.filePath(QStringLiteral("files/") + name);
    EXPECT_TRUE(QDir().mkpath(folder));
    const QString path = QStringLiteral("%1/%2.mp3").arg(folder).arg(i, 2, 10, QLatin1Char('0'));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return path;
  }
  /// count songs of files made in a folder named name, listed under root; song i is titled
  /// "Title i".
  QVector<SongPtr> songsOf(const QString& name, int count, const QString& root) {
    QVector<SongPtr> songs;
    for (int i = 0; i < count; ++i) {
      const SongPtr song = SongPtr::create(root, songFile(name, i));
      song->setTitle(QStringLiteral("Title %1").arg(i));
      song->setArtist(QStringLiteral("Artist %1").arg(i));
      song->setBitrate(QStringLiteral("320"));
      songs << song;
    }
    return songs;
  }
  /// A playlist "/PlayLists/<name>" of count songs (songsOf), in order.
  void playlist(const QString& name, int count, const QString& root = QStringLiteral("/FileSystem/")) {
    PlayListProvider provider(link.a.map.get(), &database);
    provider.cd(provider.addFolder(QStringLiteral("/PlayLists/") + name));
    provider.addSongs(songsOf(name, count, root));
  }
  /// A crate "/Crates/<name>" of count songs.
  void crate(const QString& name, int count) {
    CrateProvider provider(QSharedPointer<CrateStateWatch>::create(), &database);
    provider.cd(provider.addFolder(QStringLiteral("/Crates/") + name));
    provider.addSongs(songsOf(name, count, QStringLiteral("/FileSystem/")));
  }
  /// Shows the stored folder at path (a playlist, a crate or a database folder) and reads it.
  void showStored(const QString& path) {
    IDataProvider* provider;
    if (path.startsWith(QStringLiteral("/PlayLists/")))
      provider = new PlayListProvider(link.a.map.get(), &database);
    else if (path.startsWith(QStringLiteral("/Crates/")))
      provider = new CrateProvider(QSharedPointer<CrateStateWatch>::create(), &database);
    else
      provider = new DBDataProvider(&database);
    provider->cd(provider->findFolder(path));
    folderEnds = 0;
    model->replaceDataProvider(provider);
    model->fetchMore(QModelIndex());
  }
  /// Shows the file-system folder of the files made for name, and reads it.
  void showFiles(const QString& name) {
    auto* provider = new FSDataProvider(QStringList{"*.mp3"}, QSharedPointer<FSStateWatch>::create(), &database);
    provider->cd(provider->findFolder(QStringLiteral("/FileSystem/") + dir.filePath(QStringLiteral("files/") + name)));
    folderEnds = 0;
    model->replaceDataProvider(provider);
    model->fetchMore(QModelIndex());
  }

  /// The file names of the shown rows.
  QStringList shownNames() {
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
      if (MediaItem* item = model->itemAt(row))
        names << (item->song() ? item->song()->path().section(QLatin1Char('/'), -1) : QStringLiteral("<empty>"));
    }
    return names;
  }
  /// The file names of the songs the folder holds in the file, by position.
  QStringList storedNames(const QString& folder) {
    QStringList names;
    for (const QString& path : stored("Songs.path", folder))
      names << path.section('/', -1);
    return names;
  }
  /// The positions of the folder's relations, in order.
  QStringList storedPositions(const QString& folder) { return stored("Relations.position", folder); }
  /// A column of the Songs row of the file of song i of name.
  QString storedField(const char* field, const QString& name, int i) {
    ProbeEngine probe(database);
    return probe
        .column(QStringLiteral("select %1 from Songs where path = ?").arg(field),
                {dir.filePath(QStringLiteral("files/%1/%2.mp3").arg(name).arg(i, 2, 10, QLatin1Char('0')))})
        .value(0, QStringLiteral("<none>"));
  }
  bool runSql(const QString& statement) {
    ProbeEngine probe(database);
    return probe.run(statement) && probe.commit();
  }

  /// Selects whole rows first..last in the view, adding to the selection.
  void selectRows(int first, int last) {
    view.selectionModel()->select(QItemSelection(model->index(first, 0), model->index(last, 15)),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

private:
  QStringList stored(const char* column, const QString& folder) {
    ProbeEngine probe(database);
    return probe.column(QStringLiteral("select %1 from Relations join Songs on Relations.idSong = Songs.idSong join "
                                       "Folders on Relations.idFolder = Folders.idFolder where Folders.path = ? "
                                       "order by Relations.position")
                            .arg(column),
                        {folder});
  }
};
