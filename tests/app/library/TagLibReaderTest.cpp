// The TagLib reader on real files made by sox, lame and ffmpeg, with the ID3v2 frames those tools
// cannot write added through TagLib: one table of (file, tag number) to text, the 8-bit texts of
// old tags, and files it must refuse without blocking.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "app/library/TagLibReaderImpl.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "fakes/WarningCapture.h"

namespace TagLibReaderTestLocal {

/// Sets an ID3v2 text frame in the given encoding.
void setFrame(TagLib::ID3v2::Tag* tag, const char* id, const TagLib::String& text, TagLib::String::Type encoding) {
  // addFrame appends, so a frame already there under this id has to go first, or the old text
  // could still be the one read.
  tag->removeFrames(id);
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, encoding);
  frame->setText(text);
  // The tag owns the frame from here on and deletes it.
  tag->addFrame(frame);
}

class Files {
public:
  static const Files& get() {
    // Made on the first call and shared from then on, so the encoders run once; the folder goes
    // when the program ends.
    static const Files files;
    return files;
  }
  QString path(const char* name) const { return _folder.path() + "/" + name; }
  bool ok() const { return _ok; }

private:
  Files() {
    // The && chain stops at the first failure and fixes the order: frames.mp3 is a copy of
    // tagged.mp3, and a.aiff is made from a.wav.
    _ok = TagFixtures::mp3(path("tagged.mp3"), {"--ta", "Artist", "--tt", "Title", "--id3v2-only"}) &&
          QFile::copy(path("tagged.mp3"), path("frames.mp3")) && _addFrames(path("frames.mp3")) &&
          TagFixtures::mp3(path("My Song.mp3"), {}) &&
          TagFixtures::ffmpeg(path("a.flac"), TagFixtures::metadata({{"artist", "Artist"}})) &&
          TagFixtures::ffmpeg(path("a.ogg"), {"-c:a", "libvorbis"}) && TagFixtures::wav(path("a.wav")) &&
          TagFixtures::run("sox", {path("a.wav"), path("a.aiff")}) &&
          TagFixtures::ffmpeg(path("a.m4a"), {"-c:a", "aac"}) && TagFixtures::ffmpeg(path("a.wma"), {"-c:a", "wmav2"});
  }
  static bool _addFrames(const QString& path) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    // true creates the tag when the file has none, so the result is not null.
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    setFrame(tag, "TBPM", "128", TagLib::String::Latin1);
    setFrame(tag, "TKEY", "Am", TagLib::String::UTF16);
    setFrame(tag, "TCON", "(17)", TagLib::String::Latin1);
    setFrame(tag, "TRCK", "5/12", TagLib::String::Latin1);
    // Takes the place of the measured length: the audio is the same as in tagged.mp3, which gives
    // 30000, yet tag 7 must read 1234 here.
    setFrame(tag, "TLEN", "1234", TagLib::String::Latin1);
    // Old 8-bit tags: UTF-8 bytes and a Windows-1252 euro sign, both marked Latin-1.
    setFrame(tag, "TALB", TagLib::String("Caf\xC3\xA9", TagLib::String::Latin1), TagLib::String::Latin1);
    // A lone 0x80 cannot start a UTF-8 sequence, so the text has to be taken as Windows-1252,
    // where that byte is the euro sign; the table expects U+20AC. In TALB the bytes C3 A9 are
    // valid UTF-8 and give one accented letter.
    setFrame(tag, "TPE1", TagLib::String("\x80 Artist", TagLib::String::Latin1), TagLib::String::Latin1);
    // Writes just the ID3v2 tag and strips the others, so that no other tag can supply a text.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
  }
  QTemporaryDir _folder;
  bool _ok = false;
};

struct TagCase {
  const char* file;
  int number;
  QString text;
};

TEST(TagLibReaderTest, FilesGiveTheirTags) {
  const Files& files = Files::get();
  ASSERT_TRUE(files.ok());
  const std::vector<TagCase> cases{
      {"tagged.mp3", 0, "Artist"},
      {"tagged.mp3", 1, "Title"},
      {"tagged.mp3", 4, ""},
      {"tagged.mp3", 3, "0"},
      {"tagged.mp3", 7, "30000"},
      {"tagged.mp3", 11, "MP3"},
      {"tagged.mp3", 12, "192"},
      {"tagged.mp3", 14, ""},
      {"frames.mp3", 4, "128"},
      {"frames.mp3", 5, "Am"},
      {"frames.mp3", 3, "5/12"},
      {"frames.mp3", 7, "1234"},
      {"frames.mp3", 2, QString::fromUtf8("Caf\xC3\xA9")},
      {"frames.mp3", 0, QString::fromUtf8("\xE2\x82\xAC Artist")},
      {"My Song.mp3", 0, ""},
      {"a.flac", 0, "Artist"},
      {"a.flac", 11, "FLAC"},
      {"a.flac", 7, "1000"},
      {"a.ogg", 11, "OGG vorbis"},
      {"a.aiff", 11, "AIFF"},
      {"a.wav", 11, "WAV"},
      {"a.wav", 4, ""},
      {"a.m4a", 11, "MP4"},
      {"a.wma", 11, "WMA/ASF"},
  };
  // One reader serves all rows, so each open has to replace the tags of the file before.
  TagLibReaderImpl reader;
  for (const TagCase& c : cases) {
    ASSERT_TRUE(reader.open(files.path(c.file))) << c.file;
    EXPECT_EQ(reader.tag(c.number), c.text) << c.file << " tag " << c.number;
  }
  // The last row's a.wma is still open here, so these answers do not come from a closed reader.
  EXPECT_EQ(reader.tagByName("TPE1", 0), "");
  EXPECT_TRUE(reader.tagNames().isEmpty());
  EXPECT_FALSE(reader.openForDecoding());
  reader.close();
  EXPECT_EQ(reader.tag(0), "");
}

TEST(TagLibReaderTest, FilesItCannotReadAreRefusedWithoutBlocking) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile random(folder.filePath("random.mp3"));
  ASSERT_TRUE(random.open(QIODevice::WriteOnly));
  random.write(QByteArray("not audio at all"));
  random.close();
  QFile(folder.filePath("empty.flac")).open(QIODevice::WriteOnly);
  // Opening a FIFO for reading normally waits for a writer, and none comes here, so the reader has
  // to turn it away without such a wait.
  ASSERT_EQ(mkfifo(QFile::encodeName(folder.filePath("fifo.mp3")).constData(), 0600), 0);
  // /dev/zero never ends, so a search for audio frames through to its end would not either.
  ASSERT_TRUE(QFile::link("/dev/zero", folder.filePath("x.mp3")));
  ASSERT_TRUE(QDir(folder.path()).mkdir("folder.mp3"));
  for (const char* name : {"empty.flac", "fifo.mp3", "x.mp3", "folder.mp3", "missing.mp3"}) {
    WarningCapture capture;
    TagLibReaderImpl reader;
    const QString path = folder.filePath(name);
    EXPECT_FALSE(reader.open(path)) << name;
    EXPECT_TRUE(capture.debugLines().contains(QString("taglib failed on \"%1\"").arg(path))) << name;
    EXPECT_EQ(reader.tag(0), "") << name;
  }
}

}  // namespace TagLibReaderTestLocal
