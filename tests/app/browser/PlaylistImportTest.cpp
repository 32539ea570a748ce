// Playlist files imported into the song database through the controller: lists the tests write in
// the encodings and line ends met in the wild, relative, absolute and Windows entries, missing
// files handed to the real missing-file search and shown by name, marked missing, names that are no
// SQL, lists and entries named by bytes that are no valid UTF-8, and files refused.

#include "BrowserControllerFixture.h"

#include "app/library/SongDatabaseFixture.h"
#include "fakes/AnsweringDialogs.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"

#include <QSignalSpy>
#include <QTextCodec>

namespace {

class PlaylistImportTest : public BrowserControllerTest {
protected:
  void SetUp() override {
    BrowserControllerTest::SetUp();
    addLocations();
    makeController();
  }
  /// Writes bytes to a file below the test's folder (its folders made); its full path.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    EXPECT_TRUE(TagReaderFixtures::writeBytes(path, bytes));
    return path;
  }
  /// The song paths of a stored folder by position, as "position:path".
  QStringList songsIn(const QString& folder) {
    ProbeEngine engine(controller->database());
    return engine.column(
        "select position || ':' || Songs.path from Relations join Songs on Relations.idSong = Songs.idSong "
        "join Folders on Relations.idFolder = Folders.idFolder where Folders.path = ? order by position",
        {folder});
  }
  QStringList folders() {
    ProbeEngine engine(controller->database());
    return engine.column("select path from Folders order by path");
  }
  QStringList schema() {
    ProbeEngine engine(controller->database());
    return engine.column("select type || ' ' || name || ' ' || sql from sqlite_master order by name");
  }
  /// The debug lines that contain text.
  QStringList logged(const QString& text) { return log.debugLines().filter(text); }
  /// Whether the missing-file search took the song at that file path.
  bool searched(const QString& path) { return !logged("Media file doesn't exists:/FileSystem/" + path).isEmpty(); }
  /// Imports the file as the "Load Playlist" entry does, and waits until the import has ended.
  void load(const QString& path) {
    QSignalSpy ended(controller.get(), &VelkBrowserController::playlistFileLoaded);
    controller->loadNamedPlaylist(path);
    if (!path.isEmpty()) {
      ASSERT_TRUE(settle([&] { return !ended.isEmpty(); })) << path.toStdString();
    }
  }
  void closeBoxes() {
    for (DeclarativeMessageBox* box : boxes("Files not found"))
      box->close();
    settle([&] { return boxes("Files not found").isEmpty(); });
  }
};

TEST_F(PlaylistImportTest, AnExtendedListBecomesAPlaylistInFileOrder) {
  wav("Lists/a.mp3");
  const QString b = wav("music/b.mp3")->path();
  const QString c = dir.filePath("gone/c.mp3");
  const QString list =
      write("Lists/Mix.2010.m3u",
            ("#EXTM3U\r\n#EXTINF:2,A\r\na.mp3\r\n#EXTINF:2,B\r\n" + b + "\r\n#EXTINF:2,C\r\n" + c + "\r\n").toUtf8());
  const QString a = QFileInfo(dir.filePath("Lists")).canonicalFilePath() + "/a.mp3";
  // The spider reports from its thread: the reports are taken on this one.
  QStringList reported;
  QObject::connect(controller->metadataSpider(), &DataSpider::arrivedSong, controller.get(),
                   [&reported](SongPtr song, int result) { reported << song->path() + " " + QString::number(result); });

  load(list);

  EXPECT_EQ(songsIn("/PlayLists/Mix"), (QStringList{"1:" + a, "2:" + b, "3:" + c}));
  const QModelIndex mix = controller->browserModel()->index("/PlayLists/Mix");
  ASSERT_TRUE(mix.isValid());
  EXPECT_EQ(mix.parent(), rootRow("/PlayLists/"));
  EXPECT_EQ(logged("file name is relative. converted to absolute:"),
            QStringList{"GUI(Browser): void VelkBrowserController::loadNamedPlaylist(const QString&) file name is "
                        "relative. converted to absolute: \"" +
                        a + "\""});
  ASSERT_TRUE(settle([&] { return boxes("Files not found").size() == 1 && reported.size() == 3; }));
  EXPECT_FALSE(searched(a) || searched(b));
  EXPECT_TRUE(searched(c));
  reported.sort();
  QStringList expected{a + " 0", b + " 0", c + " 1"};
  expected.sort();
  EXPECT_EQ(reported, expected);
  EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));
}

TEST_F(PlaylistImportTest, AnEntryWhoseFileIsGoneShowsItsFilesNameMarkedMissing) {
  wav("Lists/here.mp3");
  const QString gone = dir.filePath("gone/Lost Track.mp3");
  load(write("Lists/Set.m3u", ("here.mp3\n" + gone + "\n").toUtf8()));
  ASSERT_TRUE(settle([&] { return boxes("Files not found").size() == 1; }));
  closeBoxes();
  go(row("/PlayLists/Set"));
  VelkAudioDataTableModel* songs = controller->tableModel();
  int lost = -1;
  ASSERT_TRUE(settle([&] {
    lost = -1;
    for (int r = 0; r < songs->rowCount(); ++r)
      if (songs->itemAt(r) && songs->itemAt(r)->song()->path() == gone && !songs->itemAt(r)->metadataValid())
        lost = r;
    return songs->rowCount() == 2 && lost >= 0;
  })) << "the playlist's two rows, the gone file's once its reading failed";
  EXPECT_EQ(songs->data(songs->index(lost, MediaItem::TitleColumn)).toString(), "Lost Track.mp3 (missing)");
  EXPECT_EQ(songs->data(songs->index(lost, MediaItem::TitleColumn), Qt::EditRole).toString(), "")
      << "the title itself stays empty";
  const int here = 1 - lost;
  EXPECT_TRUE(settle([&] { return songs->itemAt(here)->metadataValid(); }));
  EXPECT_FALSE(songs->data(songs->index(here, MediaItem::TitleColumn)).toString().contains("missing"));
  // A gone file whose title is known keeps it, marked.
  songs->itemAt(lost)->setColumnData(MediaItem::TitleColumn, QStringLiteral("Lost"));
  EXPECT_EQ(songs->data(songs->index(lost, MediaItem::TitleColumn)).toString(), "Lost (missing)");
}

TEST_F(PlaylistImportTest, ListsOfEveryKindGiveTheirPlaylistOrNothing) {
  wav("Lists/Né.mp3");
  wav("Lists/Café.mp3");
  const QString canonical = QFileInfo(dir.filePath("Lists")).canonicalFilePath();
  const QString ne = canonical + "/Né.mp3";
  const QTextCodec* const utf16 = QTextCodec::codecForName("UTF-16LE");
  const QString injection = "x'); DROP TABLE Songs;--";
  QDir().mkpath(dir.filePath("Lists/Folder.m3u"));
  const QStringList schemaBefore = schema();

  const struct {
    const char* what;
    QString file;
    QByteArray bytes;  // written unless the file is "" or a folder
    QString playlist;  // empty: no playlist is made
    QStringList songs;
    QStringList searched;
  } cases[] = {
      {"empty", "Lists/Empty.m3u", "", "/PlayLists/Empty", {}, {}},
      {"Latin-1", "Lists/Latin.m3u", "#EXTM3U\r\nN\xe9.mp3\r\n", "/PlayLists/Latin", {"1:" + ne}, {}},
      {"UTF-16LE",
       "Lists/Wide.m3u",
       QByteArray("\xff\xfe", 2) + utf16->fromUnicode(QString("#EXTM3U\r\nNé.mp3\r\n")),
       "/PlayLists/Wide",
       {"1:" + ne},
       {}},
      {"the playlist root's",
       "Lists/Root.m3u",
       PlayListProvider::m3uText({SongPtr::create("/FileSystem/", canonical + "/Café.mp3")}),
       "/PlayLists/Root",
       {"1:" + canonical + "/Café.mp3"},
       {}},
      {"Windows", "Lists/Win.m3u", "C:\\Music\\x.mp3\r\n", "/PlayLists/Win", {"1:C:/Music/x.mp3"}, {"C:/Music/x.mp3"}},
      {"SQL in the name", "Lists/" + injection + ".m3u", "N\xe9.mp3\n", "/PlayLists/" + injection, {"1:" + ne}, {}},
      // A hidden file's leading dots are no part of the name, which would be empty otherwise.
      {"only an extension", "Lists/.m3u", "N\xe9.mp3\n", "/PlayLists/m3u", {"1:" + ne}, {}},
      {"hidden", "Lists/.x.m3u", "N\xe9.mp3\n", "/PlayLists/x", {"1:" + ne}, {}},
      {"cancelled", "", "", "", {}, {}},
      {"a folder", "Lists/Folder.m3u", "", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QStringList foldersBefore = folders();
    const int rootsBefore = controller->browserModel()->rowCount();
    const QString path = c.file.isEmpty() ? QString() : dir.filePath(c.file);
    if (!c.file.isEmpty() && !QFileInfo(path).isDir())
      write(c.file, c.bytes);
    log.clear();

    load(path);

    QStringList expectedFolders = foldersBefore;
    if (!c.playlist.isEmpty()) {
      expectedFolders << c.playlist;
      expectedFolders.sort();
      EXPECT_TRUE(controller->browserModel()->index(c.playlist).isValid());
    }
    EXPECT_EQ(folders(), expectedFolders);
    EXPECT_EQ(controller->browserModel()->rowCount(), rootsBefore) << "one row per root";
    if (!c.playlist.isEmpty())
      EXPECT_EQ(songsIn(c.playlist), c.songs);
    for (const QString& missing : c.searched)
      EXPECT_TRUE(searched(missing)) << missing.toStdString();
    EXPECT_EQ(logged("Media file doesn't exists:").size(), c.searched.size());
    closeBoxes();
  }
  EXPECT_EQ(schema(), schemaBefore);
}

TEST_F(PlaylistImportTest, AListImportedAgainFillsTheSamePlaylistOnce) {
  const QString a = wav("Party/a.mp3")->path();
  const QString b = wav("Party/b.mp3")->path();
  const QString list = write("Party/Party.m3u", (a + "\n" + b + "\n").toUtf8());
  load(list);
  load(list);
  EXPECT_EQ(songsIn("/PlayLists/Party"), (QStringList{"1:" + a, "2:" + b}));
  EXPECT_EQ(folders().filter("/PlayLists/Party").size(), 1);
  int rows = 0;
  for (int row = 0; row < controller->browserModel()->rowCount(rootRow("/PlayLists/")); ++row)
    rows += controller->browserModel()->index(row, 0, rootRow("/PlayLists/")).data().toString() == "Party";
  EXPECT_EQ(rows, 1);
}

TEST_F(PlaylistImportTest, TheLoadPlaylistEntryImportsTheChosenFile) {
  const QString a = wav("Chosen/a.mp3")->path();
  AnsweringDialogs dialogs;
  dialogs.answer = write("Chosen/Chosen.m3u", (a + "\n").toUtf8());
  QSignalSpy ended(controller.get(), &VelkBrowserController::playlistFileLoaded);
  controller->loadPlayListSlot();
  EXPECT_EQ(dialogs.asked, QStringList{"Open playlist|" + QDir::currentPath() + "|Playlist (*.m3u)"});
  ASSERT_TRUE(settle([&] { return !ended.isEmpty(); }));
  EXPECT_EQ(songsIn("/PlayLists/Chosen"), QStringList{"1:" + a});
}

TEST_F(PlaylistImportTest, AListOfSixteenMegabytesIsReadWhileTheGuiThreadGoesOn) {
  const QString a = wav("Long/a.mp3")->path();
  // Comment lines, eight million of them, up to the reader's limit, and one entry at the end.
  const QByteArray comment = "#\n";
  const QByteArray entry = (a + "\n").toUtf8();
  QByteArray bytes;
  bytes.reserve(16 << 20);
  while (bytes.size() + comment.size() + entry.size() <= (16 << 20))
    bytes += comment;
  bytes += entry;
  const QString list = write("Long/Long.m3u", bytes);
  QSignalSpy ended(controller.get(), &VelkBrowserController::playlistFileLoaded);
  const int rows = controller->browserModel()->rowCount(rootRow("/PlayLists/"));

  controller->loadNamedPlaylist(list);
  // Nothing is made from within the call: the file is read elsewhere, and the playlist is made by
  // the event loop once it is.
  EXPECT_FALSE(folders().contains("/PlayLists/Long"));
  EXPECT_EQ(controller->browserModel()->rowCount(rootRow("/PlayLists/")), rows);

  ASSERT_TRUE(settle([&] { return ended.size() == 1; }));
  EXPECT_EQ(songsIn("/PlayLists/Long"), QStringList{"1:" + a});
  EXPECT_EQ(controller->browserModel()->rowCount(rootRow("/PlayLists/")), rows + 1);
  EXPECT_TRUE(settle([&] { return engineBusy() == 0; }));
}

TEST_F(PlaylistImportTest, AListAndItsEntriesNamedByAnyBytesFindTheirFiles) {
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QByteArray folder = TestSupport::rawPath(raw.path(), "Listes \xe9t\xe9");
  ASSERT_TRUE(TestSupport::makeRawFolder(folder));
  const QString source = wav("source.mp3")->path();
  for (const char* name : {"/Caf\xe9.mp3", "/\xc9t\xe9.mp3"})
    ASSERT_TRUE(TestSupport::copyToRaw(source, folder + name));
  // Written on this system in Latin-1: one entry beside the list, one from the root.
  const QByteArray list = folder + "/Caf\xe9 Mix.m3u";
  ASSERT_TRUE(TestSupport::writeRawFile(list, "#EXTM3U\r\nCaf\xe9.mp3\r\n" + folder + "/\xc9t\xe9.mp3\r\n"));

  load(Velk::decodeFileName(list));

  const QString canonical = Velk::canonicalPath(Velk::decodeFileName(folder));
  EXPECT_EQ(songsIn("/PlayLists/" + Velk::decodeFileName("Caf\xe9 Mix")),
            (QStringList{"1:" + canonical + "/" + Velk::decodeFileName("Caf\xe9.mp3"),
                         "2:" + Velk::decodeFileName(folder + "/\xc9t\xe9.mp3")}));
  EXPECT_TRUE(logged("Media file doesn't exists:").isEmpty());
  // The log quotes the names as they are shown.
  EXPECT_EQ(logged(Velk::shownFileName(canonical + "/" + Velk::decodeFileName("Caf\xe9.mp3"))).size(), 1);
  closeBoxes();
}

}  // namespace
