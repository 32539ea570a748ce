// The "/PlayLists/" root on a real Velk.db and real playlist folders: the day's session playlist,
// the playlist folder from "/Engine/Locations/PlaylistPath", the M3U files to the byte, and the
// playlist operations with the faults of a missing folder, a refused database rename and a file
// that cannot be written.
#include "app/library/PlayListProvider.h"

#include "LibraryRootsFixture.h"
#include "app/shell/panel/LocalStateMap.h"
#include "fakes/WarningCapture.h"
#include "platform/decode/PlaylistFile.h"
#include "platform/files/NativeNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <memory>

namespace {

// Each test drives a PlayListProvider on the fixture's database, with its playlist folder set
// through a state map to a temporary directory, so results can be checked both as stored relations
// and as bytes on disk. Added songs go to the folder last entered with cd, or to the session
// playlist while the root is current, and that playlist's M3U file is written along with the
// database. Tests therefore enter a playlist before adding to it, then compare the two sides,
// which part ways on purpose when songs are removed or a file cannot be written.
const char kPlaylistPath[] = "/Engine/Locations/PlaylistPath";

// A file that cannot be opened gives the text <missing>, so a comparison tells an absent file from
// an empty one.
QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The length stays text, because the provider itself turns it into the seconds of the #EXTINF
// line: "3:05" becomes 3 * 60 + 5 = 185.
SongPtr song(const QString& path, const QString& artist, const QString& title, const QString& length) {
  const SongPtr made = SongPtr::create(QStringLiteral("/FileSystem/"), path);
  made->setArtist(artist);
  made->setTitle(title);
  made->setLength(length);
  return made;
}

class PlayListProviderTest : public LibraryRootsTest {
protected:
  // The path is set only after attach, so the provider learns it as a change it observes. A
  // provider from make() that is not attached does not know the folder, even if the map already
  // holds the path.
  void SetUp() override {
    LibraryRootsTest::SetUp();
    ASSERT_TRUE(files.isValid());
    ASSERT_TRUE(QDir().mkpath(folder()));
    provider = make();
    provider->attach(states.map());
    states.text(kPlaylistPath, folder());
  }
  // Ends the provider while the map, the browser object and the database it was given are still
  // alive.
  void TearDown() override { provider.reset(); }

  // The fixed date makes the session name end in 03-12-24 whatever day the tests run. A further
  // call on the same database makes a further session playlist with a suffix such as (001).
  std::unique_ptr<PlayListProvider> make() {
    return std::make_unique<PlayListProvider>(states.map(), &database, &browser, [] { return QDate(2024, 3, 12); });
  }
  QString folder() const { return files.filePath(QStringLiteral("pl")); }
  // The suffix is in capitals, which matters where file names are case-sensitive.
  QString m3u(const QString& name) const { return folder() + '/' + name + QStringLiteral(".M3U"); }
  /// Stores the playlist and enters it.
  FolderPtr playlist(const QString& name) {
    // addFolder leaves the current folder as it was, so cd is needed before songs can go into the
    // new playlist.
    const FolderPtr made = provider->addFolder("/PlayLists/" + name);
    EXPECT_TRUE(made) << name.toStdString();
    provider->cd(made);
    return made;
  }

  QTemporaryDir files;
  LocalStateMap states;
  // The browser that owns the program's own provider.
  QObject browser;
  std::unique_ptr<PlayListProvider> provider;
  const QString session = QStringLiteral("/PlayLists/Session Playlist 03-12-24");
};

// SetUp has already made the first session playlist, so the second provider takes (001) and the
// third (002). With the root that makes four stored folders, the count the clone must leave
// unchanged.
TEST_F(PlayListProviderTest, EachStartMakesTheNextSessionPlaylistOfTheDayAndClonesShareIt) {
  ASSERT_TRUE(provider->rootFolder());
  EXPECT_EQ(provider->rootFolder()->name(), "Playlists");
  EXPECT_TRUE(provider->rootFolder()->hasChildren());
  EXPECT_EQ(provider->currentFolder(), provider->rootFolder());
  ASSERT_TRUE(provider->sessionPlaylist());
  EXPECT_EQ(provider->sessionPlaylist()->path(), session);
  const auto second = make();
  const auto third = make();
  EXPECT_EQ(third->sessionPlaylist()->path(), session + " (002)");
  EXPECT_EQ(storedFolders(), (QStringList{"/PlayLists/", session, session + " (001)", session + " (002)"}));

  // The clone has no parent, so the unique_ptr is its owner.
  std::unique_ptr<IDataProvider> clone(provider->clone());
  auto& copy = dynamic_cast<PlayListProvider&>(*clone);
  EXPECT_EQ(copy.sessionPlaylist(), provider->sessionPlaylist());
  EXPECT_EQ(copy.playlistFolder(), folder() + '/');
  EXPECT_EQ(clone->parent(), nullptr);
  EXPECT_EQ(clone->stateWatch(), nullptr);
  EXPECT_EQ(storedFolders().size(), 4) << "a clone makes no session playlist";
}

TEST_F(PlayListProviderTest, ThePlaylistFolderGetsSlashesAndATrailingSlash) {
  EXPECT_EQ(provider->playlistFolder(), folder() + '/');
  states.text(kPlaylistPath, "C:\\Users\\me\\Playlists");
  EXPECT_EQ(provider->playlistFolder(), "C:/Users/me/Playlists/");
  // After detach the last folder learned stays in force; the later change in the map does not
  // reach the provider.
  provider->detach(states.map());
  states.text(kPlaylistPath, "/elsewhere");
  EXPECT_EQ(provider->playlistFolder(), "C:/Users/me/Playlists/") << "no longer observed";
}

TEST_F(PlayListProviderTest, AddingAtTheRootWritesTheSessionPlaylistsFileExactly) {
  // No playlist has been entered yet, so the root is current and the song lands in the session
  // playlist.
  provider->addSongs({song("/music/a.mp3", "A", "T", "3:05")});
  EXPECT_EQ(songsIn(session), QStringList{"/music/a.mp3"});
  EXPECT_EQ(fileBytes(m3u("Session Playlist 03-12-24")), QByteArray("#EXTM3U\n#EXTINF:185,A - T\n/music/a.mp3\n"));
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{"Session Playlist 03-12-24.M3U"})
      << "no file for the root";
}

// m3uText is called directly, so the text is checked without a folder or a database.
TEST_F(PlayListProviderTest, FileLines) {
  struct Case {
    const char* what;
    SongPtr song;
    QByteArray line;
  };
  // Hours count in: 1:02:03 is 3600 + 120 + 3 = 3723, while 1:99:99 is no valid time and gives -1
  // like plain text. An empty title falls back to the file name without its last suffix, x.y.mp3
  // to x.y. In tags each line break character becomes one space, so \r\n leaves two. A path that
  // cannot stand as a plain UTF-8 line becomes a file URL with its odd bytes escaped, \n as %0A
  // and \xE9 as %E9.
  const Case cases[] = {
      {"empty artist", song("/music/a.mp3", "", "T", "3:05"), "#EXTINF:185,T\n/music/a.mp3\n"},
      {"empty title", song("/music/x.y.mp3", "A", "", "3:05"), "#EXTINF:185,A - x.y\n/music/x.y.mp3\n"},
      {"hours", song("/music/a.mp3", "", "T", "1:02:03"), "#EXTINF:3723,T\n/music/a.mp3\n"},
      {"no time", song("/music/a.mp3", "", "T", "abc"), "#EXTINF:-1,T\n/music/a.mp3\n"},
      {"long no time", song("/music/a.mp3", "", "T", "1:99:99"), "#EXTINF:-1,T\n/music/a.mp3\n"},
      {"line breaks in the tags", song("/music/a.mp3", "A\r\n/etc/x.mp3", "T\n#EXTINF:1,Y\n/y.mp3", "3:05"),
       "#EXTINF:185,A  /etc/x.mp3 - T #EXTINF:1,Y /y.mp3\n/music/a.mp3\n"},
      {"a line break in the file name", song("/music/a\n/etc/x.mp3", "", "T", "3:05"),
       "#EXTINF:185,T\nfile:///music/a%0A/etc/x.mp3\n"},
      {"a file name that is no valid UTF-8", song(Velk::decodeFileName("/music/\xE9t\xE9.mp3"), "", "T", "3:05"),
       "#EXTINF:185,T\nfile:///music/%E9t%E9.mp3\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayListProvider::m3uText({c.song}), "#EXTM3U\n" + c.line) << c.what;
}

TEST_F(PlayListProviderTest, WrittenFilesReadBackAsTheirSongsWhateverTheNamesHold) {
  // The %41 in one name must come back as those three characters and not as the letter A, so an
  // escaped path has to escape its percent sign too.
  const QStringList paths = {"/music/a\n/etc/passwd.mp3",
                             "/music/b\r.mp3",
                             "/music/#c.mp3",
                             "/music/d.mp3 ",
                             "/music/f\tg%41.mp3",
                             "/music/Caf\u00e9.mp3",
                             "/music/plain.mp3",
                             Velk::decodeFileName("/music/\xE9t\xE9.mp3")};
  QVector<SongPtr> songs;
  // The tags hold line breaks followed by text that looks like an entry, so a break let through
  // into the file would show up as an extra path.
  for (const QString& path : paths)
    songs << song(path, "Artist\nfile:///x.mp3", "Title\r\n/y.mp3\u2028/z.mp3", "3:05");
  playlist("Hostile");
  provider->addSongs(songs);
  EXPECT_EQ(Velk::Playlist::parse(fileBytes(m3u("Hostile")), false), paths);
}

TEST_F(PlayListProviderTest, NonAsciiTitlesAreUtf8WhateverTheLocale) {
  // The locale codec is global to the process, so it is swapped only around the write and put back
  // before the check. In ISO-8859-1 é would be the single byte E9; the file must hold C3 A9.
  QTextCodec* const before = QTextCodec::codecForLocale();
  QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
  playlist("Mix");
  provider->addSongs({song("/music/é.mp3", "", "Café", "3:05")});
  QTextCodec::setCodecForLocale(before);
  EXPECT_EQ(fileBytes(m3u("Mix")), QByteArray("#EXTM3U\n#EXTINF:185,Caf\xC3\xA9\n/music/\xC3\xA9.mp3\n"));
}

// Only the last part of the path names the new playlist: /PlayLists/Old/New becomes /PlayLists/New
// directly under the root, and uniqueFolderName drops the middle part in the same way.
TEST_F(PlayListProviderTest, PlaylistsAreMadeUnderTheRootAndTheCurrentFolderStays) {
  const FolderPtr mix = playlist("Mix");
  const FolderPtr made = provider->addFolder("/PlayLists/Old/New");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->path(), "/PlayLists/New");
  EXPECT_EQ(made->parentId(), provider->rootFolder()->id());
  EXPECT_EQ(provider->currentFolder()->path(), "/PlayLists/Mix");
  const FolderPtr unique = provider->uniqueFolderName("/PlayLists/Other/Mix");
  ASSERT_TRUE(unique);
  EXPECT_EQ(unique->path(), "/PlayLists/Mix (1)");
  EXPECT_EQ(provider->currentFolder(), mix);
}

TEST_F(PlayListProviderTest, AddingBySongThePlaylistHoldsChangesNothing) {
  playlist("Mix");
  // The second slash belongs to the file's absolute path, which follows the "/FileSystem/" root.
  // No tags are given here, so the line falls back to the file name and to -1 for the length.
  const SongPtr added = provider->addSong("/FileSystem//music/a.mp3");
  ASSERT_TRUE(added);
  EXPECT_GT(added->id(), 0);
  EXPECT_EQ(fileBytes(m3u("Mix")), QByteArray("#EXTM3U\n#EXTINF:-1,a\n/music/a.mp3\n"));
  const QStringList before = allRelations();
  // A duplicate gives a null song and leaves the stored relations as they were.
  EXPECT_FALSE(provider->addSong("/FileSystem//music/a.mp3"));
  EXPECT_EQ(allRelations(), before);
}

// Removal touches the database only: the M3U file still lists both songs afterwards.
TEST_F(PlayListProviderTest, RemovingSongsKeepsTheFile) {
  playlist("Mix");
  provider->addSongs({song("/music/a.mp3", "", "A", "1:00"), song("/music/b.mp3", "", "B", "1:00")});
  const QByteArray written = fileBytes(m3u("Mix"));
  QVector<SongPtr> songs;
  ASSERT_TRUE(provider->readAllSongs(songs));
  ASSERT_EQ(songs.size(), 2);
  EXPECT_TRUE(provider->removeSongs({songs[0]}));
  EXPECT_EQ(songsIn("/PlayLists/Mix"), QStringList{"/music/b.mp3"});
  EXPECT_EQ(fileBytes(m3u("Mix")), written);
}

TEST_F(PlayListProviderTest, TheSessionPlaylistIsNeverRemoved) {
  provider->addSongs({song("/music/s.mp3", "", "S", "1:00")});
  const FolderPtr mix = playlist("Mix");
  provider->addSongs({song("/music/a.mp3", "", "A", "1:00")});
  QVector<FolderPtr> removed;
  // The call succeeds although it skips the session playlist, so the removed list, not the return
  // value, tells which folders went.
  EXPECT_TRUE(provider->removeFolders({provider->findFolder(session), mix}, removed));
  ASSERT_EQ(removed.size(), 1);
  EXPECT_EQ(removed[0], mix);
  EXPECT_EQ(storedFolders(), (QStringList{"/PlayLists/", session}));
  EXPECT_EQ(songsIn(session), QStringList{"/music/s.mp3"});
  EXPECT_TRUE(QFile::exists(m3u("Mix"))) << "files stay on disk";
}

TEST_F(PlayListProviderTest, RenamingMovesTheFileAndTheSessionPlaylistKeepsTakingSongs) {
  const FolderPtr mix = playlist("Mix");
  provider->addSongs({song("/music/a.mp3", "", "A", "1:00")});
  const QByteArray written = fileBytes(m3u("Mix"));
  EXPECT_TRUE(provider->renameFolder(mix, "/PlayLists/Set"));
  EXPECT_FALSE(QFile::exists(m3u("Mix")));
  EXPECT_EQ(fileBytes(m3u("Set")), written);

  // The session playlist is followed through its rename: a song added at the root now goes to
  // Friday and to Friday.M3U. The cd to the root is needed because the renamed Mix is still the
  // current folder.
  EXPECT_TRUE(provider->renameFolder(provider->findFolder(session), "/PlayLists/Friday"));
  provider->cd(provider->rootFolder());
  provider->addSongs({song("/music/b.mp3", "", "B", "1:00")});
  EXPECT_EQ(songsIn("/PlayLists/Friday"), QStringList{"/music/b.mp3"});
  EXPECT_TRUE(QFile::exists(m3u("Friday")));
}

TEST_F(PlayListProviderTest, ARefusedDatabaseRenameLeavesTheFile) {
  const FolderPtr mix = playlist("Mix");
  provider->addSongs({song("/music/a.mp3", "", "A", "1:00")});
  // The trigger aborts updates on Folders, so the rename fails in the database. It is created
  // after the playlist and its song are stored, and the file must then keep its old name.
  ASSERT_TRUE(run("create trigger refuse before update on Folders begin select raise(abort, 'refused'); end"));
  EXPECT_FALSE(provider->renameFolder(mix, "/PlayLists/Set"));
  EXPECT_TRUE(QFile::exists(m3u("Mix")));
  EXPECT_FALSE(QFile::exists(m3u("Set")));
}

TEST_F(PlayListProviderTest, WithoutAPlaylistFolderNoFileIsWrittenAnywhere) {
  const QString working = QDir::currentPath();
  // The test works from an empty directory, so a file written by a relative name for lack of a
  // folder would show up there.
  const QString cwd = files.filePath(QStringLiteral("cwd"));
  ASSERT_TRUE(QDir().mkpath(cwd) && QDir::setCurrent(cwd));
  // The old provider is detached while it still exists, and its replacement is never attached,
  // which leaves its playlist folder unknown.
  provider->detach(states.map());
  provider = make();
  WarningCapture capture;
  playlist("Mix");
  provider->addSongs({song("/music/a.mp3", "", "A", "1:00")});
  std::unique_ptr<IDataProvider> clone(provider->clone());
  // The clone keeps Mix as its current folder, so its song joins the one added by the provider.
  dynamic_cast<IDataStore&>(*clone).addSongs({song("/music/b.mp3", "", "B", "1:00")});
  const QStringList left = QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot) +
                           QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  // The working directory is restored before the checks, since the temporary one goes away with
  // the fixture.
  QDir::setCurrent(working);
  EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
  EXPECT_EQ(songsIn("/PlayLists/Mix"), (QStringList{"/music/a.mp3", "/music/b.mp3"}))
      << "the database still takes them";
  EXPECT_FALSE(capture.debugLines().filter("playlist folder is not known").isEmpty());
}

TEST_F(PlayListProviderTest, AFileThatCannotBeWrittenKeepsWhatStoodThere) {
  // A folder standing at the file's name is neither replaced nor joined by a half-written file.
  ASSERT_TRUE(QDir().mkpath(m3u("Mix") + "/inside"));
  WarningCapture capture;
  playlist("Mix");
  provider->addSongs({song("/music/a.mp3", "", "A", "1:00")});
  EXPECT_TRUE(QFileInfo(m3u("Mix")).isDir());
  EXPECT_EQ(QDir(m3u("Mix")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"inside"});
  // The listing holds the blocking folder alone, so a partly written file left beside it would
  // fail here as well.
  EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Mix.M3U"});
  EXPECT_EQ(songsIn("/PlayLists/Mix"), QStringList{"/music/a.mp3"});
  EXPECT_FALSE(capture.warnings().filter("Cannot write").isEmpty());
}

}  // namespace
