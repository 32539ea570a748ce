// The file-system root on folders the tests make: paged listing of a directory's audio files with
// the songs matched in a real "Velk.db", entering folders, clones, subfolders, drives read from a
// mount table the test writes, drive reports, and the subfolder probes on the watch's pool.
#include "app/library/FSDataProvider.h"

#include "SongDatabaseFixture.h"
#include "WatchUpdateRecorder.h"
#include "app/library/FSStateWatch.h"
#include "app/library/MediaItem.h"
#include "app/library/MountTableWatcher.h"
#include "fakes/WarningCapture.h"
#include "support/MountInfoLines.h"
#include "support/RawNames.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

using TestSupport::mountLine;

namespace FSDataProviderTestLocal {

// Written in lower case, though the tests also expect files ending in ".MP3" to be listed.
const QStringList kAudioPatterns{"*.aif", "*.aiff", "*.mp4", "*.wav", "*.mp3", "*.wma"};

// Makes an empty file, or empties one that exists. No audio is needed, since these tests are about
// names and places.
bool touch(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly);
}

// Keeps the order of the songs, so a test can compare pages with a known sequence.
QStringList locations(const QVector<SongPtr>& songs) {
  QStringList list;
  for (const SongPtr& song : songs)
    list << song->location();
  return list;
}

QStringList paths(const QVector<FolderPtr>& folders) {
  QStringList list;
  for (const FolderPtr& folder : folders)
    list << folder->path();
  return list;
}

// A provider over a temporary tree and the base fixture's database. The watch is shared with the
// provider, so a test can listen to what the provider's probes report.
class FSDataProviderTest : public SongDatabaseTest {
protected:
  void SetUp() override {
    SongDatabaseTest::SetUp();
    ASSERT_TRUE(files.isValid());
    watch = QSharedPointer<FSStateWatch>::create();
    provider = std::make_unique<FSDataProvider>(kAudioPatterns, watch, &database);
  }
  // Tests that have settled already may do so again: by then both pointers are null and resetting
  // them does nothing.
  void TearDown() override { settle(); }

  /// The folder below the test's tree, made.
  QString dir(const QString& relative) {
    const QString path = files.filePath(relative);
    // EXPECT and not ASSERT, which would need a function returning void.
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }
  /// The test folder of songs: 25 audio files (three with the extension in capitals), a picture,
  /// hidden files, a hidden folder of songs, a link to a folder of songs and a pipe named like a song.
  QString songFolder() {
    const QString songs = dir("songs");
    // The zero padding, as in "01 - Track.MP3" and "25 - Track.mp3", makes the order of names the
    // order of numbers.
    for (int i = 1; i <= 25; ++i)
      EXPECT_TRUE(
          touch(songs + QStringLiteral("/%1 - Track.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i <= 3 ? "MP3" : "mp3")));
    EXPECT_TRUE(touch(songs + "/cover.jpg"));
    EXPECT_TRUE(touch(songs + "/.hidden.mp3"));
    const QString hidden = dir("songs/.stash");
    const QString elsewhere = dir("elsewhere");
    // Both folders hold a song that would turn up as a 26th entry if the listing went into hidden
    // or linked folders.
    for (const QString& folder : {hidden, elsewhere})
      EXPECT_TRUE(touch(folder + "/b.mp3"));
    EXPECT_TRUE(QFile::link(elsewhere, songs + "/linked"));
    // The name matches the patterns, but this is no regular file, and opening it for reading could
    // block.
    EXPECT_EQ(::mkfifo(QFile::encodeName(songs + "/f.mp3").constData(), 0600), 0);
    return songs;
  }
  /// The locations of the 25 songs, in name order.
  QStringList expectedLocations(const QString& songs) const {
    QStringList list;
    // The root's prefix is followed by an absolute path, so a location has two slashes:
    // "/FileSystem//tmp/..." for a tree in /tmp.
    for (int i = 1; i <= 25; ++i)
      list << "/FileSystem/" + songs +
                  QStringLiteral("/%1 - Track.%2").arg(i, 2, 10, QLatin1Char('0')).arg(i <= 3 ? "MP3" : "mp3");
    return list;
  }
  FolderPtr folderAt(const QString& localPath) { return provider->findFolder("/FileSystem/" + localPath); }
  /// Lets every queued probe end and delivers what they emitted.
  void settle() {
    // The provider goes first because it holds the watch too. Events are processed last, so that
    // updates queued from other threads reach the recorder. Both pointers are null afterwards, so
    // a test settles only once it is done with them.
    provider.reset();
    watch.reset();
    QCoreApplication::processEvents();
  }

  QTemporaryDir files;
  QSharedPointer<FSStateWatch> watch;
  std::unique_ptr<FSDataProvider> provider;
};

TEST_F(FSDataProviderTest, ListsTheAudioFilesPageByPageAndStoresThemAsSongs) {
  const QString songs = songFolder();
  ASSERT_TRUE(provider->cd(folderAt(songs)));

  QVector<SongPtr> first, second, third, fourth;
  // A null start song asks for the listing from its place, here the beginning.
  ASSERT_TRUE(provider->readSongs(first, SongPtr(), 10));
  ASSERT_EQ(first.size(), 10);
  // Each song is in the database once it was handed out: its absolute path, in no folder.
  QStringList stored;
  for (const SongPtr& song : first) {
    EXPECT_EQ(song->providerRoot(), "/FileSystem/");
    stored << song->path();
  }
  // Sorted to match the query's order; the page itself comes in the listing's order.
  stored.sort();
  EXPECT_EQ(column("select path from Songs order by path"), stored);

  // Each page starts from the last song of the one before and must not repeat it. 25 songs give
  // pages of 10, 10 and 5, then false with an empty list.
  ASSERT_TRUE(provider->readSongs(second, first.last(), 10));
  ASSERT_TRUE(provider->readSongs(third, second.last(), 10));
  EXPECT_EQ(second.size(), 10);
  EXPECT_EQ(third.size(), 5);
  EXPECT_FALSE(provider->readSongs(fourth, third.last(), 10));
  EXPECT_TRUE(fourth.isEmpty());

  // The pages together are the 25 audio files once each: no pipe, picture, hidden or linked file.
  QStringList listed = locations(first) + locations(second) + locations(third);
  // The order in which a directory is read is not relied on, so both sides are compared sorted.
  listed.sort();
  EXPECT_EQ(listed, expectedLocations(songs));
  QStringList storedPaths;
  // The database holds the bare path, so the root's prefix is cut off first.
  for (const QString& location : listed)
    storedPaths << location.mid(QStringLiteral("/FileSystem/").size());
  EXPECT_EQ(column("select path from Songs order by path"), storedPaths);
  EXPECT_EQ(column("select count(*) from Relations"), QStringList{"0"});
}

TEST_F(FSDataProviderTest, CountsAndStartSongs) {
  const QString songs = songFolder();
  const QString other = dir("other");
  ASSERT_TRUE(touch(other + "/only.wav"));
  ASSERT_TRUE(provider->cd(folderAt(songs)));
  QVector<SongPtr> out;

  // A count of 0 asks for nothing and reports false; -1 sets no limit.
  EXPECT_FALSE(provider->readSongs(out, SongPtr(), 0));
  EXPECT_TRUE(out.isEmpty());
  EXPECT_TRUE(provider->readSongs(out, SongPtr(), -1));
  EXPECT_EQ(out.size(), 25);
  // Reads the whole folder again although the listing had reached its end, and replaces the
  // contents of out: 25 songs, not 50.
  EXPECT_TRUE(provider->readAllSongs(out));
  EXPECT_EQ(out.size(), 25);

  // A start song from elsewhere ends the listing until it restarts.
  const auto stranger = SongPtr::create(QStringLiteral("/FileSystem/"), other + "/only.wav");
  EXPECT_FALSE(provider->readSongs(out, stranger, 10));
  EXPECT_TRUE(out.isEmpty());
  // Without a start song the ended listing does not begin again by itself.
  EXPECT_FALSE(provider->readSongs(out, SongPtr(), 10));
  EXPECT_TRUE(out.isEmpty());
  ASSERT_TRUE(provider->cd(folderAt(songs)));
  EXPECT_FALSE(provider->readSongs(out, SongPtr(), 10)) << "entering the same folder keeps the listing's place";

  // A start song of the folder restarts it from that song.
  const auto fifth = SongPtr::create(QStringLiteral("/FileSystem/"), expectedLocations(songs)[4].mid(12));
  ASSERT_TRUE(provider->readSongs(out, fifth, 3));
  // The start song itself comes first here, since it was looked up anew. When a page continues the
  // one before, it is left out.
  EXPECT_EQ(out.first()->location(), fifth->location());

  // Another folder restarts it at its first file.
  ASSERT_TRUE(provider->cd(folderAt(other)));
  ASSERT_TRUE(provider->readSongs(out, SongPtr(), 10));
  EXPECT_EQ(locations(out), QStringList{"/FileSystem/" + other + "/only.wav"});
  ASSERT_TRUE(provider->cd(folderAt(songs)));
  // Asking for more than there is succeeds with what there is.
  EXPECT_TRUE(provider->readSongs(out, SongPtr(), 30));
  EXPECT_EQ(out.size(), 25);
}

TEST_F(FSDataProviderTest, EnteringTheCurrentFolderKeepsThePlaceAndAnotherRestarts) {
  const QString songs = songFolder();
  const QString other = dir("other");
  ASSERT_TRUE(touch(other + "/only.wav"));
  ASSERT_TRUE(provider->cd(folderAt(songs)));
  QVector<SongPtr> first, all, next;
  ASSERT_TRUE(provider->readSongs(first, SongPtr(), 10));
  // The folder's order is read through a second provider, which keeps a place of its own, so the
  // place of the provider under test does not move.
  const QStringList order = [&] {
    FSDataProvider reader(kAudioPatterns, watch, &database);
    reader.cd(folderAt(songs));
    reader.readAllSongs(all);
    return locations(all);
  }();
  ASSERT_EQ(order.size(), 25);

  // Continuing after the last song: the song after it.
  ASSERT_TRUE(provider->cd(folderAt(songs)));
  ASSERT_TRUE(provider->readSongs(next, first.last(), 10));
  // The first page was order[0] to order[9]. Continuing after order[9] gives order[10] to
  // order[19].
  EXPECT_EQ(locations(next), order.mid(10, 10));

  // After another folder, the same start song is looked up again and comes first.
  ASSERT_TRUE(provider->cd(folderAt(other)));
  ASSERT_TRUE(provider->cd(folderAt(songs)));
  ASSERT_TRUE(provider->readSongs(next, first.last(), 10));
  // The place was lost in the other folder, so the page now begins with order[9] itself.
  EXPECT_EQ(locations(next), order.mid(9, 10));

  // So does a fresh clone given the last song.
  std::unique_ptr<IDataProvider> clone(provider->clone());
  EXPECT_EQ(clone->currentFolder()->path(), "/FileSystem/" + songs);
  ASSERT_TRUE(clone->readSongs(next, first.last(), 10));
  EXPECT_EQ(locations(next), order.mid(9, 10));
  EXPECT_EQ(clone->stateWatch(), watch.data());
}

TEST_F(FSDataProviderTest, FindsFoldersOnlyWhereADirectoryIs) {
  const QString songs = songFolder();
  // The trailing slash is dropped from the path that comes back.
  const FolderPtr found = folderAt(songs + "/");
  EXPECT_EQ(found->path(), "/FileSystem/" + songs);
  EXPECT_EQ(found->name(), songs);
  // A folder that is not there, the bare root, a relative path and an empty string: none names an
  // absolute directory.
  for (const QString& missing : {"/FileSystem/" + songs + "/nothing", QStringLiteral("/FileSystem/"),
                                 QStringLiteral("/FileSystem/songs"), QString()}) {
    const FolderPtr none = provider->findFolder(missing);
    // A failed search gives a folder with an empty path, never a null pointer, so callers may look
    // at the path at once. cd() refuses it, and a null pointer too.
    ASSERT_TRUE(none) << missing.toStdString();
    EXPECT_TRUE(none->path().isEmpty()) << missing.toStdString();
    EXPECT_FALSE(provider->cd(none)) << missing.toStdString();
  }
  EXPECT_FALSE(provider->cd(FolderPtr()));
  QVector<SongPtr> out;
  QVector<FolderPtr> folders;
  // No folder has been entered successfully so far, so there is nothing to list.
  EXPECT_FALSE(provider->readSongs(out, SongPtr(), 10));
  EXPECT_FALSE(provider->readSubfolders(folders));

  const FolderPtr root = provider->rootFolder();
  EXPECT_EQ(root->path(), "/FileSystem/");
  EXPECT_EQ(root->name(), "Files");
  EXPECT_TRUE(root->hasChildren());
  // The same object each time, not an equal copy.
  EXPECT_EQ(provider->rootFolder(), root);

  // The root stands for the drives, not for the working directory and its songs.
  const QString working = QDir::currentPath();
  // If the root's empty local path were taken as the working directory, this song would be listed.
  ASSERT_TRUE(touch(files.filePath("loose.mp3")));
  ASSERT_TRUE(QDir::setCurrent(files.path()));
  ASSERT_TRUE(provider->cd(root));
  EXPECT_FALSE(provider->readSongs(out, SongPtr(), 10));
  EXPECT_TRUE(out.isEmpty());
  // The working directory belongs to the whole process; it is put back for later tests and before
  // the temporary folder is removed.
  QDir::setCurrent(working);
}

TEST_F(FSDataProviderTest, ListsSubfoldersAndProbesEachOnThePool) {
  // Four plain subfolders, of which only "real" has a subfolder that counts. The others hold just
  // a hidden folder, a link to a folder, or a file.
  const QString top = dir("top");
  dir("top/real/inner");
  dir("top/hiddenOnly/.inner");
  dir("top/linkOnly");
  ASSERT_TRUE(QFile::link(dir("target"), top + "/linkOnly/link"));
  ASSERT_TRUE(touch(dir("top/filesOnly") + "/a.mp3"));
  ASSERT_TRUE(touch(top + "/song.mp3"));
  dir("top/.hidden/inner");
  ASSERT_TRUE(QFile::link(files.filePath("target"), top + "/link"));
  // Connected before the listing starts the probes, so that no update is missed.
  UpdateRecorder recorder(watch.data());

  ASSERT_TRUE(provider->cd(folderAt(top)));
  QVector<FolderPtr> folders;
  ASSERT_TRUE(provider->readSubfolders(folders));
  QStringList listed = paths(folders);
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"/FileSystem/" + top + "/filesOnly", "/FileSystem/" + top + "/hiddenOnly",
                                 "/FileSystem/" + top + "/linkOnly", "/FileSystem/" + top + "/real"}));
  for (const FolderPtr& folder : folders)
    EXPECT_EQ(folder->kind(), Folder::FileSystemFolder);

  const QString real = "/FileSystem/" + top + "/real";
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.received.empty(); }));
  // The wait ends with the first update. Settling lets the other probes finish, so a wrong update
  // from one of them would show in the comparison.
  settle();
  EXPECT_EQ(recorder.received, (Updates{{DeviceMonitor::ItemChanged, real}}));
  // The probe also sets the flag on the folder objects already handed out, not just on new ones.
  for (const FolderPtr& folder : folders)
    EXPECT_EQ(folder->hasChildren(), folder->path() == real) << folder->path().toStdString();
  // The update was emitted on a pool thread but received on the test's own, where a receiver may
  // touch its rows.
  ASSERT_EQ(recorder.emittedOn.size(), 1u);
  EXPECT_NE(recorder.emittedOn[0], QThread::currentThread());
  EXPECT_EQ(recorder.receivedOn, std::vector<QThread*>{QThread::currentThread()});
}

TEST_F(FSDataProviderTest, DrivesAreTheRootAndTheRemovableMountPoints) {
  const QString table = files.filePath("mountinfo");
  QFile file(table);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Only "/" and the two mounts below /media should become drives; /proc and /run/user/1000 are
  // the system's own.
  file.write(mountLine("/", "ext4") + mountLine("/media/u/STICK") + mountLine("/proc", "proc") +
             mountLine("/run/user/1000", "tmpfs") + mountLine("/media/u/MY STICK"));
  file.close();
  provider->setMountTable(table, MountTableWatcher::defaultRemovablePrefixes());
  WarningCapture log;
  UpdateRecorder recorder(watch.data());

  ASSERT_TRUE(provider->cd(provider->rootFolder()));
  QVector<FolderPtr> drives;
  // Left over from an earlier listing: reading must replace the list, not add to it.
  drives.append(FolderPtr::create(QStringLiteral("/FileSystem//stale")));
  ASSERT_TRUE(provider->readSubfolders(drives));
  // The root comes first and the rest follow in the table's order. Each mount point gets a closing
  // slash, and the escaped space is a space again.
  EXPECT_EQ(paths(drives),
            (QStringList{"/FileSystem//", "/FileSystem//media/u/STICK/", "/FileSystem//media/u/MY STICK/"}));
  QStringList names;
  for (const FolderPtr& drive : drives) {
    names << drive->name();
    EXPECT_EQ(drive->kind(), Folder::Drive);
  }
  EXPECT_EQ(names, (QStringList{"/", "/media/u/STICK/", "/media/u/MY STICK/"}));
  EXPECT_TRUE(log.debugLines().contains("root /media/u/MY STICK/"));

  // "/" has folders; the sticks are not there. A clone reads the same table.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !recorder.received.empty(); }));
  std::unique_ptr<IDataProvider> clone(provider->clone());
  QVector<FolderPtr> again;
  ASSERT_TRUE(clone->readSubfolders(again));
  EXPECT_EQ(paths(again), paths(drives));
  // The clone holds the watch as well and must let go of it before settling.
  clone.reset();
  settle();
  // Two listings, one by the provider and one by its clone, each probed "/" and found folders.
  EXPECT_EQ(recorder.received,
            (Updates{{DeviceMonitor::ItemChanged, "/FileSystem//"}, {DeviceMonitor::ItemChanged, "/FileSystem//"}}));
}

TEST_F(FSDataProviderTest, EveryDriveIsProbed) {
  const QString media = dir("media");
  // A and B have a subfolder each and C has none, so with "/" three of the four drives should
  // report.
  dir("media/A/music");
  dir("media/B/music");
  dir("media/C");
  const QString table = files.filePath("mountinfo");
  QFile file(table);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(mountLine("/", "ext4") + mountLine(media + "/A") + mountLine(media + "/B") + mountLine(media + "/C"));
  file.close();
  // The test's own folder takes the place of the removable prefixes, so these drives are real
  // directories that a probe can read.
  provider->setMountTable(table, {media + "/"});
  UpdateRecorder recorder(watch.data());

  ASSERT_TRUE(provider->cd(provider->rootFolder()));
  QVector<FolderPtr> drives;
  ASSERT_TRUE(provider->readSubfolders(drives));
  ASSERT_EQ(drives.size(), 4);
  // At least three, not exactly three: a fourth update that should not come is caught by the
  // comparison after settling.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return recorder.received.size() >= 3; }));
  settle();
  Updates received = recorder.received;
  // Probes on a pool may end in any order, so the updates are sorted by path.
  std::sort(received.begin(), received.end(), [](const Update& a, const Update& b) { return a.path < b.path; });
  EXPECT_EQ(received, (Updates{{DeviceMonitor::ItemChanged, "/FileSystem//"},
                               {DeviceMonitor::ItemChanged, "/FileSystem/" + media + "/A/"},
                               {DeviceMonitor::ItemChanged, "/FileSystem/" + media + "/B/"}}));
  // The drives keep the table's order, so index 3 is C, the empty one.
  EXPECT_FALSE(drives[3]->hasChildren());
}

TEST_F(FSDataProviderTest, DriveReportsBecomeUpdatesOfTheDriveRows) {
  UpdateRecorder recorder(watch.data());
  WarningCapture log;
  const QString stick = QStringLiteral("/FileSystem//media/u/STICK/");
  struct Case {
    int status;
    QString mountPoint;
    Updates expected;
  };
  // Status 1 reports a drive plugged and 2 unplugged; 0 and -1 give no update. A mount point that
  // already ends in a slash does not get a second one, so both spellings mean the same row.
  const Case cases[] = {
      {1, "/media/u/STICK", {{DeviceMonitor::Plugged, stick}}},
      {2, "/media/u/STICK", {{DeviceMonitor::Unplugged, stick}}},
      {1, "/media/u/STICK/", {{DeviceMonitor::Plugged, stick}}},
      {0, "/media/u/STICK", {}},
      {-1, "/media/u/STICK", {}},
  };
  for (const Case& c : cases) {
    recorder.received.clear();
    // Called directly on the test's thread, so the update has arrived by the next line without
    // waiting.
    watch->refreshFS(c.status, c.mountPoint);
    EXPECT_EQ(recorder.received, c.expected) << c.status << " " << c.mountPoint.toStdString();
  }
  EXPECT_EQ(log.debugLines().first(), "FS status: 1 .Mount point: /FileSystem//media/u/STICK/");
}

// A Latin-1 file and folder name is no valid UTF-8: both are listed, kept so that they open and are
// entered, and shown with a replacement character for each odd byte.
TEST_F(FSDataProviderTest, NamesThatAreNoValidUtf8AreListedEnteredAndShown) {
  using TestSupport::rawPath;
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  const QString top = raw.path();
  ASSERT_TRUE(TestSupport::writeRawFile(rawPath(top, "Caf\xE9.wav"), "RIFF"));
  ASSERT_TRUE(TestSupport::makeRawFolder(rawPath(top, "Dossier \xE9t\xE9")));
  ASSERT_TRUE(TestSupport::writeRawFile(rawPath(top, "Dossier \xE9t\xE9/inner.mp3"), "ID3"));
  ASSERT_TRUE(TestSupport::makeRawFolder(rawPath(top, "Dossier \xE9t\xE9/\xFF")));
  // The odd byte E9 is kept in paths as U+EFE9, from which the byte can be recovered. The
  // replacement character cannot be turned back, so it serves for display only.
  const QChar kept(0xEFE9);
  const QChar shown = QChar::ReplacementCharacter;

  ASSERT_TRUE(provider->cd(folderAt(top)));
  QVector<SongPtr> songs;
  ASSERT_TRUE(provider->readSongs(songs, SongPtr(), 10));
  ASSERT_EQ(songs.size(), 1);
  const QString cafe = top + "/Caf" + kept + ".wav";
  EXPECT_EQ(songs.first()->location(), "/FileSystem/" + cafe);
  // The database stores the form that can still be opened, not the one shown.
  EXPECT_EQ(column("select path from Songs"), QStringList{cafe});
  const MediaItem row(FolderPtr(), songs.first(), provider.get(), nullptr);
  EXPECT_EQ(row.cell(MediaItem::FileNameColumn).toString(), "Caf" + QString(shown) + ".wav");

  QVector<FolderPtr> folders;
  ASSERT_TRUE(provider->readSubfolders(folders));
  ASSERT_EQ(folders.size(), 1);
  const FolderPtr dossier = folders.first();
  // The path keeps the bytes, while the name below is already in its shown form.
  EXPECT_EQ(dossier->path(), "/FileSystem/" + top + "/Dossier " + kept + "t" + kept);
  EXPECT_EQ(dossier->name(), "Dossier " + QString(shown) + "t" + shown);
  EXPECT_EQ(MediaItem(dossier, SongPtr(), provider.get(), nullptr).cell(0).toString(), dossier->name());
  // Its only subfolder's name is no valid UTF-8 either: the probe finds it.
  EXPECT_TRUE(TestSupport::waitUntil([&] {
    QCoreApplication::processEvents();
    return dossier->hasChildren();
  }));
  // The kept path survives being looked up again, so it can be stored and used later.
  EXPECT_EQ(provider->findFolder(dossier->path())->path(), dossier->path());

  ASSERT_TRUE(provider->cd(dossier));
  ASSERT_TRUE(provider->readSongs(songs, SongPtr(), 10));
  // Listing inside the folder works only if its kept characters are turned back into the original
  // bytes on disk.
  EXPECT_EQ(locations(songs), QStringList{dossier->path() + "/inner.mp3"});
}

}  // namespace FSDataProviderTestLocal
