// The iPod layer on databases that libgpod wrote into temporary folders, read by the real reader
// program, and by stand-in readers (shell scripts) that crash, fail, hang or send garbage: each of
// those leaves the iPod unread with a warning that names it, and the layer itself carries on.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "fakes/WarningCapture.h"
#include "platform/ipod/gpod/IPodLibrary.h"
#include "support/IPodWriter.h"

using TestSupport::IPodTrackSpec;

namespace {

// Three tracks that differ only in title, length and file: index 2 gives "Title 2", 3000 ms and
// F00/T2.mp3. The tests call this again to get the expected values, so every call must return the
// same list, and playlists and assertions refer to the tracks by these indexes.
std::vector<IPodTrackSpec> threeTracks() {
  std::vector<IPodTrackSpec> tracks(3);
  for (int index = 0; index < 3; ++index) {
    tracks[size_t(index)].title = QStringLiteral("Title %1").arg(index);
    tracks[size_t(index)].artist = QStringLiteral("Artist");
    tracks[size_t(index)].lengthMs = 1000u * unsigned(index + 1);
    tracks[size_t(index)].file = QStringLiteral("F00/T%1.mp3").arg(index);
  }
  return tracks;
}

}  // namespace

class IPodLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test works on an iPod that was
    // not written.
    ASSERT_TRUE(folder.isValid());
    // Party lists track 2 before track 0, so a reader that returned the items in database order
    // would be noticed.
    ASSERT_TRUE(
        TestSupport::writeIPod(mount(), QStringLiteral("Pod"), threeTracks(), {{QStringLiteral("Party"), {2, 0}}}));
  }
  // The iPod lies two levels below the temporary folder. The folder itself is therefore no iPod,
  // and tests can put other iPods, or files that escape from one, beside this one under m.
  QString mount() const { return folder.path() + QStringLiteral("/m/POD"); }
  /// A reader program that runs script with sh.
  Velk::IPodReader scriptReader(const QString& name, const QByteArray& script) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script + "\n");
    // The file has to be closed before it is run: that flushes the script, and Linux refuses to
    // execute a file that is still open for writing.
    file.close();
    // The script is started as a program through its #! line, which needs the execute permission.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Only the program is set here. The time and memory limits keep their defaults unless the
    // caller lowers them afterwards.
    Velk::IPodReader reader;
    reader.program = path.toStdString();
    return reader;
  }

  // Each test has its own fixture object and so its own folder, which is deleted with everything
  // in it when the test ends.
  QTemporaryDir folder;
};

TEST_F(IPodLibraryTest, TheReaderGivesTracksAndPlaylists) {
  std::vector<std::string> found;
  // Two candidates go in and one comes out: the parent folder is not an iPod, only the mount is.
  EXPECT_EQ(Velk::IPod::Discover(found, {folder.path().toStdString(), mount().toStdString()}), 1);
  EXPECT_EQ(found, std::vector<std::string>{mount().toStdString()});

  const Velk::IPod iPod(mount().toStdString(), TestSupport::builtIPodReader());
  ASSERT_TRUE(iPod.isRead());
  ASSERT_EQ(iPod.TrackCount(), 3u);
  const std::vector<IPodTrackSpec> tracks = threeTracks();
  for (unsigned index = 0; index < 3; ++index) {
    const Velk::IPodTrack track = iPod.TrackByIndex(index);
    EXPECT_EQ(track.GetText(1), tracks[index].title.toStdString());
    // The path comes back absolute, under the mount, although the track was specified with a path
    // relative to the music folder.
    EXPECT_EQ(track.GetText(3000), TestSupport::iPodTrackFile(mount(), tracks[index]).toStdString());
    EXPECT_EQ(track.GetAttribute(2008), tracks[index].lengthMs);
    EXPECT_EQ(iPod.TrackIndexByPath(track.GetText(3000)), int(index));
  }
  // Index 3 is one past the last track and must give an invalid track.
  EXPECT_FALSE(iPod.TrackByIndex(3).isValid());
  // Only Party was passed to the writer; the second playlist is the master, which comes first.
  ASSERT_EQ(iPod.PlaylistCount(), 2u);
  EXPECT_TRUE(iPod.PlaylistByIndex(0).isMaster());
  const Velk::IPodPlaylist party = iPod.PlaylistByIndex(1);
  EXPECT_EQ(party.GetText(1), "Party");
  ASSERT_EQ(party.TrackItemCount(), 2u);
  // The item carries a track ID, not an index, so it has to be looked up by ID. Party starts with
  // track 2, hence "Title 2".
  EXPECT_EQ(iPod.TrackByTrackID(party.TrackItemByIndex(0).GetAttribute(4002)).GetText(1), "Title 2");
}

TEST_F(IPodLibraryTest, ReadersThatFailLeaveTheIPodUnreadWithAWarning) {
  // Each script fails in one way, and says is the part of the warning that identifies it. The
  // garbage is a valid magic of 4 bytes, then kind Z at byte 4 with a payload of one byte. The
  // half stream announces 255 bytes (octal 377) and crashes before sending them: the crash must be
  // reported, not the cut stream. The hanging script uses exec so that sleep replaces the shell
  // and ending the reader leaves no child behind.
  const struct {
    const char* name;
    QByteArray script;
    const char* says;
  } cases[] = {
      {"crashes", "kill -SEGV $$", "the reader crashed"},
      {"ends with an error", "echo 'libgpod: something broke' >&2; exit 3", "the reader ended with status 3"},
      {"hangs", "exec sleep 60", "did not finish within 0.5 s"},
      {"sends garbage", "printf 'VGP1Z\\001\\000\\000\\000x'",
       "malformed stream: the frame at byte 4 is of the unknown kind"},
      {"sends half a stream then crashes", "printf 'VGP1T\\377\\000\\000\\000'; kill -SEGV $$", "the reader crashed"},
      {"sends nothing", "exit 0", "malformed stream: the stream does not start with the magic"},
  };
  for (const auto& failing : cases) {
    SCOPED_TRACE(failing.name);
    Velk::IPodReader reader = scriptReader(QString::fromLatin1(failing.name), failing.script);
    // This limit is the "0.5 s" that the hanging case expects in its warning; change both
    // together.
    reader.timeLimitMs = 500;
    WarningCapture log;
    QElapsedTimer watchdog;
    watchdog.start();
    const Velk::IPod iPod(mount().toStdString(), reader);
    // Generous enough for a slow machine, yet well below the 60 s that the hanging script sleeps,
    // so waiting for the script to end would fail.
    EXPECT_LT(watchdog.elapsed(), 20000);
    EXPECT_FALSE(iPod.isRead());
    EXPECT_EQ(iPod.TrackCount(), 0u);
    EXPECT_EQ(iPod.PlaylistCount(), 0u);
    EXPECT_FALSE(iPod.TrackByIndex(0).isValid());
    // The filters are chained, so a single warning must hold both the mount and the reason, and
    // there must be exactly one such warning.
    const QStringList said = log.warnings().filter(mount()).filter(QString::fromLatin1(failing.says));
    EXPECT_EQ(said.size(), 1) << log.warnings().join('\n').toStdString();
  }
  // The reader's own lines reach the log.
  WarningCapture log;
  // Called only for the script file it leaves in the folder; the reader below is pointed at that
  // file by its path.
  scriptReader(QStringLiteral("talks"), "echo 'libgpod: first' >&2; echo 'libgpod: second' >&2; exit 1");
  Velk::IPodReader talks;
  talks.program = folder.filePath(QStringLiteral("talks")).toStdString();
  EXPECT_FALSE(Velk::IPod(mount().toStdString(), talks).isRead());
  // Two lines on stderr must become two separate warnings, not one joined text.
  EXPECT_EQ(log.warnings().filter(QStringLiteral("libgpod: ")).size(), 2) << log.warnings().join('\n').toStdString();

  // A reader that is not there.
  Velk::IPodReader missing;
  missing.program = folder.filePath(QStringLiteral("no such reader")).toStdString();
  EXPECT_FALSE(Velk::IPod(mount().toStdString(), missing).isRead());
  EXPECT_FALSE(log.warnings().filter(QStringLiteral("cannot be started")).isEmpty());
  // The real reader on the same iPod still reads it.
  EXPECT_TRUE(Velk::IPod(mount().toStdString(), TestSupport::builtIPodReader()).isRead());
}

TEST_F(IPodLibraryTest, TracksWhoseFilesLieOutsideTheIPodAreLeftOut) {
  // A database may place a file anywhere through "..": on the iPod itself that is one more track,
  // beside the iPod it is none.
  std::vector<IPodTrackSpec> tracks = threeTracks();
  // Paths start at iPod_Control/Music, so three steps up leave the iPod and end in m, beside it.
  tracks[0].file = QStringLiteral("../../../OUTSIDE.mp3");
  tracks[1].file = QStringLiteral("../../../OUTSIDE2.mp3");
  // A track marked as not present still counts as one of the two outside.
  tracks[1].present = false;
  // From Music/F00 two steps up end in iPod_Control, so this path stays on the iPod despite its
  // "..".
  tracks[2].file = QStringLiteral("F00/../../INSIDE.mp3");
  const QString pod = folder.path() + QStringLiteral("/m/ESCAPE");
  ASSERT_TRUE(TestSupport::writeIPod(pod, QStringLiteral("Pod"), tracks));
  // Shows that the first file really exists, so its track is left out for where it lies and not
  // because the file is missing.
  ASSERT_TRUE(QFile::exists(folder.path() + QStringLiteral("/m/OUTSIDE.mp3")));

  WarningCapture log;
  const Velk::IPod iPod(pod.toStdString(), TestSupport::builtIPodReader());
  ASSERT_TRUE(iPod.isRead());
  ASSERT_EQ(iPod.TrackCount(), 1u);
  // The remaining track moves up to index 0, though it was the third one written.
  EXPECT_EQ(iPod.TrackByIndex(0).GetText(1), "Title 2");
  EXPECT_EQ(log.warnings().filter(pod).filter(QStringLiteral("places 2 tracks outside the iPod")).size(), 1)
      << log.warnings().join('\n').toStdString();
}

TEST_F(IPodLibraryTest, ADatabaseFileThatIsADeviceIsNotReadAndTheReaderStaysSmall) {
  // libgpod reads its files whole: through a link to an endless device it would read for ever.
  const struct {
    const char* file;
    const char* device;
  } cases[] = {
      {"iTunes/iTunesDB", "/dev/zero"},
      {"iTunes/iTunesDB", "/dev/urandom"},
      {"Device/SysInfoExtended", "/dev/zero"},
  };
  for (const auto& linked : cases) {
    SCOPED_TRACE(std::string(linked.file) + " -> " + linked.device);
    const QString pod = folder.path() + QStringLiteral("/m/LINKED");
    ASSERT_TRUE(TestSupport::writeIPod(pod, QStringLiteral("Pod"), threeTracks()));
    const QString file = pod + QStringLiteral("/iPod_Control/") + QLatin1String(linked.file);
    // The folder of the linked file need not exist yet; mkpath also succeeds when it does.
    QDir().mkpath(QFileInfo(file).path());
    // QFile::link does not replace an existing file, so the database just written has to go first.
    // Where there is none, the failed removal does not matter.
    QFile::remove(file);
    ASSERT_TRUE(QFile::link(QLatin1String(linked.device), file));
    WarningCapture log;
    const Velk::IPod iPod(pod.toStdString(), TestSupport::builtIPodReader());
    EXPECT_FALSE(iPod.isRead());
    // The warning names the link inside the iPod, not the device it points to.
    EXPECT_EQ(log.warnings().filter(pod).filter(file + QStringLiteral(" is not a regular file")).size(), 1)
        << log.warnings().join('\n').toStdString();
    // The next case writes its iPod to the same path and must not find this link there.
    QDir(pod).removeRecursively();
  }
}

// The script turns the zero bytes into x because a shell variable cannot hold NUL. The sleep is
// not run through exec: the shell has to stay alive, holding the text, until the limit ends it.
TEST_F(IPodLibraryTest, AReaderThatGrowsPastItsMemoryBoundIsEnded) {
  // 300 MB held by the shell, far below its time limit.
  Velk::IPodReader reader =
      scriptReader(QStringLiteral("grows"), "x=$(head -c 300000000 /dev/zero | tr '\\000' x); sleep 60");
  // 100 << 20 is 104,857,600 bytes, which the warning calls 100 MB.
  reader.memoryLimitBytes = 100LL << 20;
  WarningCapture log;
  const Velk::IPod iPod(mount().toStdString(), reader);
  EXPECT_FALSE(iPod.isRead());
  EXPECT_EQ(log.warnings().filter(mount()).filter(QStringLiteral("took more than 100 MB of memory")).size(), 1)
      << log.warnings().join('\n').toStdString();
}
