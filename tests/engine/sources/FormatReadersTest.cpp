// The format reader chain and the accepted files: which files decks take, which reader opens a
// file and what a refusal logs, the mounts that count as a CD drive, and the private temporary
// files of the decoders.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "AudioFixtures.h"
#include "engine/sources/CdDrive.h"
#include "engine/sources/FormatReaders.h"
#include "engine/sources/TempFiles.h"
#include "fakes/FakeDecoderServices.h"
#include "fakes/WarningCapture.h"
#include "platform/files/NativeNames.h"
#include "platform/readers/VelkFormatReader.h"
#include "support/RawNames.h"
#include "support/ScopedEnvironment.h"

namespace {

struct SupportCase {
  const char* name;
  bool quickTimeUsable;
  bool accepted;
};

TEST(FormatReaders, SupportedFiles) {
  // The leading "._" refuses a file despite its .mp3 ending, and the case of the extension does
  // not matter. The same song.m4a appears twice because its answer depends on QuickTime alone.
  const SupportCase cases[] = {{"._song.mp3", false, false}, {"SONG.MP3", false, true},  {"song.wav", false, true},
                               {"song.AIFF", false, true},   {"song.aif", false, true},  {"song.m4a", false, false},
                               {"song.m4a", true, true},     {"song.AAC", true, true},   {"song.ogg", true, false},
                               {"song", false, false},       {"song.wma", false, true},  {"locked.wma", false, false},
                               {"track01.cda", false, true}, {"song.flac", false, false}};
  FakeDecoderServices decoders;
  decoders.protectedFiles << "locked.wma";
  for (const SupportCase& c : cases) {
    decoders.quickTimeUsable = c.quickTimeUsable;
    // The folder's name has a dot too: "song" has no extension and must not borrow ".v2" from the
    // path.
    EXPECT_EQ(isSupportedAudioFile(juce::File("/music/folder.v2").getChildFile(c.name)), c.accepted)
        << c.name << " quickTime " << c.quickTimeUsable;
  }
  EXPECT_TRUE(isSupportedAudioFilePath("/music/Café.mp3"));
  EXPECT_FALSE(isSupportedAudioFilePath(""));
}

// No fake decoders are installed here. WMA and M4A need theirs just to be accepted, while an MP3
// is accepted by its name alone.
TEST(FormatReaders, WithoutDecodersOnlyTheirFilesAreRefused) {
  EXPECT_FALSE(isSupportedAudioFile(juce::File("/music/song.wma")));
  EXPECT_FALSE(isSupportedAudioFile(juce::File("/music/song.m4a")));
  EXPECT_TRUE(isSupportedAudioFile(juce::File("/music/song.mp3")));
}

class FormatReaderChain : public ::testing::Test {
protected:
  juce::File file(const char* name) { return Fixtures::fileIn(folder.path(), name); }
  // The file is closed when out goes out of scope, so the content is on disk once this returns.
  void plant(const char* name, const QByteArray& content) {
    QFile out(folder.path() + "/" + name);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
  }
  QTemporaryDir folder;
  WarningCapture capture;
};

TEST_F(FormatReaderChain, JuceFormatsOpenWavAndAiff) {
  ASSERT_TRUE(Fixtures::writeMono(file("tone.wav"), 3000, 48000.0, 24));
  ASSERT_TRUE(Fixtures::writeMono(file("tone.aiff"), 3000, 44100.0, 16));
  for (const char* name : {"tone.wav", "tone.aiff"}) {
    std::unique_ptr<VelkFormatReader> reader(createFormatReader(file(name)));
    ASSERT_TRUE(reader) << name;
    EXPECT_EQ(reader->lengthInSamples, 3000);
    EXPECT_EQ(reader->numChannels, 1u);
    reader->setMaxBufferSize(88200);  // the default ignores it
  }
  const QStringList debug = capture.debugLines();
  // One line for each file: both were opened by the first reader that fitted, with no other
  // attempt logged.
  ASSERT_EQ(debug.size(), 2);
  EXPECT_TRUE(debug[0].contains(" : Created a reader for a Wav file: " + folder.path() + "/tone.wav"));
  EXPECT_TRUE(debug[1].contains(" : Created a reader for a AIFF file: " + folder.path() + "/tone.aiff"));
  EXPECT_TRUE(capture.warnings().isEmpty());
}

TEST_F(FormatReaderChain, RefusalsAreLoggedWithThePath) {
  FakeDecoderServices decoders;
  plant("song.ogg", "OggS not really");
  plant("broken.wav", "RIFF....WAVEjunk");

  EXPECT_EQ(createFormatReader(file("song.ogg")), nullptr);
  EXPECT_EQ(createFormatReader(file("missing.wav")), nullptr);
  // A WAV the WAV reader refuses goes on to the FMOD slot, which claims ".wav" too.
  EXPECT_EQ(createFormatReader(file("broken.wav")), nullptr);
  // Only broken.wav gets as far as FMOD; the unsupported and the missing file are turned away
  // before it.
  EXPECT_EQ(decoders.fmod.attempts, 1);
  EXPECT_EQ(decoders.quickTime.attempts, 0);
  // The list is compared whole and in order, so each refusal logs exactly one warning with its own
  // reason.
  EXPECT_EQ(capture.warnings(),
            (QStringList{"Couldn't open " + folder.path() + "/song.ogg  -- unsupported format",
                         "Couldn't open " + folder.path() + "/missing.wav -- unknown error",
                         "Couldn't open " + folder.path() + "/broken.wav  -- unsupported FMOD format"}));
}

TEST_F(FormatReaderChain, Mp3GoesToFmodNeverToQuickTime) {
  FakeDecoderServices decoders;
  plant("song.mp3", "ID3");
  EXPECT_EQ(createFormatReader(file("song.mp3")), nullptr);
  EXPECT_EQ(decoders.fmod.attempts, 1);
  EXPECT_EQ(decoders.quickTime.attempts, 0);
}

struct MountCase {
  const char* name;
  const char* path;
  bool cd;
};

TEST(CdDrive, MountsOfCdFileSystemsOrDevices) {
  // Lines as in Linux's mountinfo: the fifth field is the mount point, and the file system type
  // and device follow the lone dash. A blank in a mount point is written as \040. The vfat entry
  // counts as a CD only through its sr device.
  const QByteArray mounts =
      "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
      "40 22 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
      "41 22 11:1 / /media/dvd ro shared:5 - udf /dev/sr1 ro\n"
      "42 22 11:2 / /media/odd\\040disc ro - vfat /dev/sr2 ro\n"
      "43 40 8:2 / /media/cdrom/usb rw - ext4 /dev/sdb1 rw\n"
      "44 22 11:3 / /media/Caf\xe9 ro - iso9660 /dev/sr3 ro\n";
  // The innermost mount decides: /media/cdrom/usb is ext4 on a hard disk although it lies inside a
  // CD's mount. A mount point must match whole path parts, so /media/cdromx belongs to the root.
  const MountCase cases[] = {{"root", "/home/dj/song.wav", false},
                             {"iso9660", "/media/cdrom/song.wav", true},
                             {"udf", "/media/dvd/a/b.mp3", true},
                             {"sr device, escaped blank", "/media/odd disc/x.wav", true},
                             {"prefix only", "/media/cdromx/song.wav", false},
                             {"mount inside", "/media/cdrom/usb/song.wav", false},
                             {"Latin-1 name", "/media/Caf\xe9/song.wav", true}};
  // Paths come as NativeNames.h keeps them.
  for (const MountCase& c : cases)
    EXPECT_EQ(Velk::isOnCdDrive(mounts, Velk::decodeFileName(c.path)), c.cd) << c.name;
}

TEST(TempFiles, ExclusiveNamesInAPrivateFolder) {
  QTemporaryDir cache;
  ScopedEnvironment environment("XDG_CACHE_HOME", cache.path().toUtf8());
  const QString folder = cache.path() + "/Corvane/Velk/decoded";
  ASSERT_TRUE(QDir().mkpath(folder));
  ::chmod(QFile::encodeName(folder).constData(), 0755);
  // The name 0.raw is already taken, so the numbering has to start at 1. The second call gives 2
  // because the first one creates its file and does not merely name it.
  QFile planted(folder + "/0.raw");
  ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
  planted.close();

  EXPECT_EQ(Velk::makeTempFilePath(".raw"), folder + "/1.raw");
  EXPECT_EQ(Velk::makeTempFilePath(".raw"), folder + "/2.raw");
  struct stat info;
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // The folder was set to 0755 above, so 0700 shows that an existing folder is narrowed as well.
  // The mask strips the file type bits from the mode.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(folder + "/1.raw").constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(TempFiles, ASymbolicLinkIsNoPrivateFolder) {
  QTemporaryDir cache;
  QTemporaryDir elsewhere;
  ScopedEnvironment environment("XDG_CACHE_HOME", cache.path().toUtf8());
  ASSERT_TRUE(QDir().mkpath(cache.path() + "/Corvane/Velk"));
  ASSERT_TRUE(QFile::link(elsewhere.path(), cache.path() + "/Corvane/Velk/decoded"));
  WarningCapture capture;
  // A link could lead to a folder open to others, so the result is an empty path and nothing may
  // appear in the folder it points to.
  EXPECT_TRUE(Velk::makeTempFilePath(".raw").isEmpty());
  EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(TempFiles, TheFolderOfAHomeOrCacheNamedByAnyBytes) {
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  // The bytes f4 before an m and ff are not valid UTF-8, so a path passed through plain UTF-8 text
  // would lose them.
  const QByteArray home = TestSupport::rawPath(raw.path(), "h\xf4me \xff");
  ASSERT_TRUE(TestSupport::makeRawFolder(home));
  struct Case {
    const char* why;
    QByteArray home, cache;  // the environment's values, null for none
    QByteArray folder;
  };
  // With no cache variable the folder lies under .cache in the home folder; with one, the home
  // folder is not used, which its nonexistent path shows. The literals are split after \xe0
  // because the c that follows is a hex digit and would join the escape.
  const Case cases[] = {
      {"the home folder", home, QByteArray(), home + "/.cache/Corvane/Velk/decoded"},
      {"the cache folder", QByteArray("/nonexistent"),
       home + "/c\xe0"
              "che",
       home + "/c\xe0"
              "che/Corvane/Velk/decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ScopedEnvironment homeVariable("HOME", c.home);
    ScopedEnvironment cacheVariable("XDG_CACHE_HOME", c.cache);
    EXPECT_EQ(Velk::privateTempFolder(), Velk::decodeFileName(c.folder));
    EXPECT_EQ(Velk::makeTempFilePath(".raw"), Velk::decodeFileName(c.folder + "/0.raw"));
    struct stat info;
    // The file is looked up by its raw bytes, which proves that it was created under the real name
    // and not under a converted one.
    ASSERT_EQ(::stat((c.folder + "/0.raw").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

}  // namespace
