// The location tree following the real roots' watches (folders found to have subfolders, drives
// plugged and unplugged in the mount table the test writes, an iTunes library file rewritten), and
// drops of files and folders as a file manager sends them, into a real "Velk.db".
#include "BrowserTreeFixture.h"
#include "app/library/ITunesLibraryFiles.h"
#include "fakes/WarningCapture.h"

#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>

namespace {

using TestSupport::holds;
using TestSupport::waitUntil;

// Two ways a folder gains children are covered: rows read on expanding, and a later report by the
// watch. The second must reopen a folder already read as empty, or a subfolder made afterwards
// could not be reached.
TEST_F(BrowserTreeTest, AFolderFoundToHaveSubfoldersCanBeExpandedAgain) {
  mkdir("C/x");
  const QModelIndex c = open(driveRow("C"));
  expand(c);
  ASSERT_EQ(model->rowCount(c), 1);
  const QModelIndex x = model->index(0, 0, c);
  // The folder stops claiming children only some time after its row appears, so the answer is
  // waited for. Fetching then marks an empty folder as read, which is the state the later search
  // has to undo.
  ASSERT_TRUE(waitUntil([&] { return !item(x)->folder()->hasChildren(); }));
  fetch(x);
  EXPECT_FALSE(model->canFetchMore(x));

  mkdir("C/x/sub");
  QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
  // The directory exists and the spy listens before the search is asked for, so neither the result
  // nor its layout signal can be missed.
  fsWatch->searchChildren(item(x)->folder());
  ASSERT_TRUE(waitUntil([&] { return model->canFetchMore(x); }));
  EXPECT_TRUE(model->hasChildren(x));
  EXPECT_FALSE(layout.isEmpty());
  fetch(x);
  EXPECT_EQ(childPaths(x), QStringList{"/FileSystem/" + drivePath("C") + "/x/sub"});
}

TEST_F(BrowserTreeTest, APluggedDriveIsAppendedToTheDrivesListed) {
  const QModelIndex files = model->rootIndex("/FileSystem/");
  mount({"C", "D", "E"});
  // Not read yet, the root lists the new drive with the others when it is expanded.
  fsWatch->refreshFS(DeviceMonitor::Plugged, drivePath("E"));
  // A report about an unread root inserts no row. The fetch below then takes all three drives from
  // the mount table, each listed once.
  EXPECT_EQ(model->rowCount(files), 0);
  EXPECT_TRUE(model->canFetchMore(files));
  fetch(files);
  // The "/FileSystem//" row comes ahead of the drives, so C is row 1, D row 2 and E row 3.
  EXPECT_EQ(childPaths(files), (QStringList{"/FileSystem//", driveRow("C"), driveRow("D"), driveRow("E")}));

  mount({"C", "D"});
  // The mount table is rewritten before each report, so the drives found there agree with what the
  // report says.
  fsWatch->refreshFS(DeviceMonitor::Unplugged, drivePath("E"));
  EXPECT_EQ(childPaths(files), (QStringList{"/FileSystem//", driveRow("C"), driveRow("D")}));
  mount({"C", "D", "E"});
  // Created after the root was read, the spy counts only the row the second plugging inserts.
  QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
  fsWatch->refreshFS(DeviceMonitor::Plugged, drivePath("E"));
  EXPECT_EQ(childPaths(files), (QStringList{"/FileSystem//", driveRow("C"), driveRow("D"), driveRow("E")}));
  ASSERT_EQ(inserted.size(), 1);
  // Argument 1 of rowsInserted is the first new row: 3, behind the "/FileSystem//" row, C and D.
  EXPECT_EQ(inserted[0][1].toInt(), 3);
  EXPECT_EQ(model->index(driveRow("E")), model->index(3, 0, files));
}

TEST_F(BrowserTreeTest, AnUnpluggedDriveEmptiesTheSongListShowingAnythingOfItsRoot) {
  mount({"C", "D", "E"});
  mkdir("C/x");
  mkdir("E/y");
  struct Case {
    const char* name;
    QString clicked;
    bool emptied;
  };
  // A folder on C is emptied too, though only E goes: what counts is that the shown location lies
  // under "/FileSystem/", not which drive it is on.
  const Case cases[] = {
      {"the drive itself", driveRow("E"), true},
      {"another drive's folder", "/FileSystem/" + drivePath("C") + "/x", true},
      {"the root row", "/FileSystem/", true},
      {"another root", "/Database/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before ended with E unplugged, so each one mounts it again. In the first pass the
    // fetch lists E; in later ones the root is already read and the Plugged report has to add it.
    mount({"C", "D", "E"});
    const QModelIndex files = model->rootIndex("/FileSystem/");
    if (model->canFetchMore(files))
      fetch(files);
    fsWatch->refreshFS(DeviceMonitor::Plugged, drivePath("E"));
    const QModelIndex clicked = open(c.clicked);
    ASSERT_TRUE(clicked.isValid());
    model->itemClicked(clicked);
    // The spy starts after the click, so resets made by showing the clicked location are not
    // counted as the unplugging's.
    QSignalSpy reset(table.get(), &QAbstractItemModel::modelReset);

    mount({"C", "D"});
    fsWatch->refreshFS(DeviceMonitor::Unplugged, drivePath("E"));
    EXPECT_FALSE(model->index(driveRow("E")).isValid());
    EXPECT_EQ(reset.size(), c.emptied ? 1 : 0);
    EXPECT_EQ(model->currentIndex().isValid(), !c.emptied);
  }
}

TEST_F(BrowserTreeTest, AnUnlistedDriveChangesNoRowButTellsTheViews) {
  const QModelIndex files = model->rootIndex("/FileSystem/");
  fetch(files);
  const QStringList before = childPaths(files);
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
  QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
  fsWatch->refreshFS(DeviceMonitor::Unplugged, drivePath("Z"));
  EXPECT_EQ(childPaths(files), before);
  // The views are told through the root's own row, once, even though its children are the same as
  // before.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>(), files);
  EXPECT_EQ(layout.size(), 1);
}

TEST_F(BrowserTreeTest, ARereadLibraryRepointsTheITunesRootAndDropsItsRows) {
  using namespace ITunesLibraryFiles;
  const QString folder = dir.filePath("itunes");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString file = folder + "/iTunes Music Library.xml";
  ASSERT_TRUE(writeLibrary(file, standardLibrary()));
  const QModelIndex itunesRow = model->rootIndex("/iTunes/");
  QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
  itunesWatch->setITunesPath(file);
  // The first reading announces the root's data.
  ASSERT_TRUE(waitUntil([&] { return !changed.isEmpty(); }));
  // Argument 0 of dataChanged is the top left index, here the root's row itself and not one of its
  // children.
  EXPECT_EQ(changed.last()[0].value<QModelIndex>(), itunesRow);
  fetch(itunesRow);
  EXPECT_EQ(model->rowCount(itunesRow), 3);

  // The library file is replaced: the watch reads it again and the root's rows go.
  ASSERT_TRUE(writeLibrary(file, libraryXml(standardTracks(), {{QStringLiteral("Only"), {1, 2}}})));
  ASSERT_TRUE(waitUntil([&] { return model->rowCount(itunesRow) == 0; }));
  // With its rows gone the root counts as unread again but still claims children, so a view can go
  // on offering to expand it.
  EXPECT_TRUE(model->canFetchMore(itunesRow));
  EXPECT_TRUE(model->hasChildren(itunesRow));
  EXPECT_EQ(item(itunesRow)->folder(), itunes->rootFolder()) << "the same folder, re-pointed";
  EXPECT_EQ(item(itunesRow)->path(), "/iTunes/");
  EXPECT_EQ(changed.last()[0].value<QModelIndex>(), itunesRow);
  fetch(itunesRow);
  // One row, for the single list "Only", shows that the fetch read the new file: the first library
  // gave three.
  EXPECT_EQ(model->rowCount(itunesRow), 1);
}

TEST_F(BrowserTreeTest, ARowOfAPathIsInsertedOnce) {
  const QModelIndex crateRow = model->rootIndex("/Crates/");
  QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
  // The two calls pass separate folder objects with the same path, so the refusal of the second
  // rests on the path and not on the pointer.
  ASSERT_TRUE(model->insertChild(crateRow, model->rowCount(crateRow), FolderPtr::create("/Crates/Mix"), SongPtr(),
                                 nullptr, item(crateRow)));
  EXPECT_FALSE(model->insertChild(crateRow, model->rowCount(crateRow), FolderPtr::create("/Crates/Mix"), SongPtr(),
                                  nullptr, item(crateRow)));
  EXPECT_EQ(model->rowCount(crateRow), 1);
  EXPECT_EQ(inserted.size(), 1) << "nothing announced for the refused row";
  EXPECT_EQ(item(model->index(0, 0, crateRow))->provider(), crates.get()) << "the parent's provider";
}

TEST_F(BrowserTreeTest, AReportOfAPathUnderNoRootIsLoggedAndIgnored) {
  WarningCapture capture;
  QSignalSpy layout(model.get(), &QAbstractItemModel::layoutChanged);
  model->itemChanged(DeviceMonitor::Plugged, "/Nowhere/x");
  EXPECT_TRUE(capture.warnings().contains("VelkBrowserModel::itemChanged(). Invalid path \"/Nowhere/x\""))
      << capture.warnings().join('\n').toStdString();
  EXPECT_TRUE(layout.isEmpty());
  // The nine top-level rows are still there: the unknown path added no root of its own.
  EXPECT_EQ(model->rowCount(), 9);
}

// ---- Drops ----------------------------------------------------------------------------------------

/// What a file manager puts on the clipboard for dragged files: their "file://" URLs one a line,
/// and their paths as text.
std::unique_ptr<QMimeData> fileManagerDrag(const QStringList& paths) {
  auto data = std::make_unique<QMimeData>();
  QByteArray uris;
  for (const QString& path : paths)
    uris += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
  data->setData("text/uri-list", uris);
  data->setText(paths.join('\n'));
  return data;
}

// Adds two empty crates, a database folder and a few files to drop. The files are left empty, so
// only their names can tell audio from the rest; "a.MP3" also covers an upper-case extension.
class BrowserTreeDropTest : public BrowserTreeTest {
protected:
  void SetUp() override {
    BrowserTreeTest::SetUp();
    crate("/Crates/House");
    crate("/Crates/Techno");
    db->cd(db->rootFolder());
    ASSERT_TRUE(db->addFolder("/Database/Rock"));
    for (const char* name : {"drop/a.MP3", "drop/b.txt", "album/one.mp3", "album/cd2/two.wav"})
      touch(name);
  }
  void touch(const QString& relative) {
    const QString path = mediaDir + '/' + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Drops on the target row itself: row and column -1 with a valid parent is Qt's form for that.
  // Returns the model's answer, which tells whether the drop was taken, not whether anything was
  // stored. The mime data is destroyed on return, so work that goes on later cannot read it.
  bool drop(const QStringList& relatives, const QString& target) {
    QStringList paths;
    for (const QString& relative : relatives)
      paths << mediaDir + '/' + relative;
    const std::unique_ptr<QMimeData> data = fileManagerDrag(paths);
    const QModelIndex row = open(target);
    // An EXPECT, as the ASSERT macros return without a value and do not compile in a function
    // returning bool.
    EXPECT_TRUE(row.isValid()) << target.toStdString();
    return model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, row);
  }
  /// The paths of the songs related to the folder at path.
  QStringList songsIn(const QString& folder) {
    // The folder's path must match exactly, so songs of its subfolders are left out. The query
    // gives no order, hence the sort before lists are compared.
    QStringList songs = column(
        "select Songs.path from Relations join Songs on Relations.idSong = Songs.idSong join Folders on "
        "Relations.idFolder = Folders.idFolder where Folders.path = ?",
        {folder});
    songs.sort();
    return songs;
  }
};

TEST_F(BrowserTreeDropTest, OnlyFilesOfTheAudioPatternsAreAddedToACrate) {
  // One accepted file is enough for the drop to be taken; the text file beside it is skipped
  // without failing the rest.
  EXPECT_TRUE(drop({"drop/a.MP3", "drop/b.txt"}, "/Crates/House"));
  EXPECT_EQ(songsIn("/Crates/House"), QStringList{mediaDir + "/drop/a.MP3"});
  EXPECT_TRUE(songsIn("/Crates/Techno").isEmpty());
}

TEST_F(BrowserTreeDropTest, AFolderIsAddedWithItsSubfoldersOnlyOnTheDatabaseRoot) {
  EXPECT_TRUE(drop({"album"}, "/Database/Rock")) << "taken, and ignored";
  EXPECT_FALSE(drop({"album"}, "/Crates/")) << "the crates root takes nothing";
  EXPECT_FALSE(drop({"drop/a.MP3"}, "/PlayLists/"));
  EXPECT_TRUE(drop({"album"}, "/Database/"));
  // In the sorted order songsIn returns: "cd2" comes before "one.mp3". Both songs belong to the
  // root directly, the one from the subfolder included.
  const QStringList added{mediaDir + "/album/cd2/two.wav", mediaDir + "/album/one.mp3"};
  ASSERT_TRUE(waitUntil([&] { return songsIn("/Database/") == added; }, 60000))
      << songsIn("/Database/").join('\n').toStdString();
  // Checked after the wait, since a folder is added after the drop has returned; looking earlier
  // could pass merely because nothing had been stored yet.
  EXPECT_TRUE(songsIn("/Database/Rock").isEmpty());
  EXPECT_TRUE(column("select path from Folders where path like '/Database/Rock/%'").isEmpty());
  EXPECT_TRUE(songsIn("/Crates/").isEmpty());
  EXPECT_TRUE(column("select path from Songs where path like '%.txt'").isEmpty());
}

TEST_F(BrowserTreeDropTest, TheSongListReadsItsFolderAgainOnlyAfterADropOnIt) {
  model->itemClicked(open("/Crates/House"));
  QSignalSpy reset(table.get(), &QAbstractItemModel::modelReset);
  EXPECT_TRUE(drop({"drop/a.MP3"}, "/Crates/Techno"));
  EXPECT_TRUE(reset.isEmpty());
  EXPECT_EQ(table->rowCount(), 0);

  EXPECT_TRUE(drop({"drop/a.MP3"}, "/Crates/House"));
  // The reset comes within the drop call, so no wait is needed here; the rows are read afterwards.
  EXPECT_EQ(reset.size(), 1);
  // No view is there to ask for rows, so the test fetches them itself. A row may be counted before
  // its item is loaded, and the item is used below, so both are waited for.
  ASSERT_TRUE(waitUntil([&] {
    if (table->canFetchMore(QModelIndex()))
      table->fetchMore(QModelIndex());
    return table->rowCount() == 1 && table->itemAt(0);
  }));
  EXPECT_EQ(table->itemAt(0)->song()->path(), mediaDir + "/drop/a.MP3");
}

TEST_F(BrowserTreeDropTest, DropsWithoutFilesOrBesideTheRowsAreRefused) {
  QMimeData text;
  text.setText("just words");
  EXPECT_FALSE(model->dropMimeData(&text, Qt::CopyAction, -1, -1, open("/Crates/House")));
  const std::unique_ptr<QMimeData> files = fileManagerDrag({mediaDir + "/drop/a.MP3"});
  // An invalid parent stands for a drop beside the rows, which has no folder to take the files.
  EXPECT_FALSE(model->dropMimeData(files.get(), Qt::CopyAction, 0, 0, QModelIndex()));
  EXPECT_FALSE(model->dropMimeData(files.get(), Qt::CopyAction, -1, -1, open(driveRow("C"))))
      << "the file system stores nothing";
  // Qt's convention for an ignored action is to answer true and do nothing, so the crate must
  // still be empty afterwards.
  EXPECT_TRUE(model->dropMimeData(files.get(), Qt::IgnoreAction, -1, -1, open("/Crates/House")));
  EXPECT_TRUE(songsIn("/Crates/House").isEmpty());
  EXPECT_EQ(model->mimeTypes(), (QStringList{"application/vnd.text.list", "text/uri-list"}));
}

}  // namespace
