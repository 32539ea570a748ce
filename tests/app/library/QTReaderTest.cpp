// The QuickTime reader: item values by data type and length in one table (short values included),
// tags of real M4A files made by ffmpeg, and decoding to the last byte of a short file.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <vector>

#include "QuickTimeFixtures.h"
#include "app/library/QTReaderImpl.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "fakes/WarningCapture.h"

namespace {

// Checks QTReaderImpl at two levels: the static valueText() turns hand-built metadata items into
// text without a file, and whole readers run on files from disk. A file test follows the reader's
// order of calls: open() makes tags and lengths available, openForDecoding() starts the sound, and
// readData() then hands it out in byte-counted pieces until it returns 0. The same reader object
// is often reused for the next file, so the tests also cover what one open() leaves for the next.
struct ValueCase {
  const char* name;
  // The key format is 0 in every row, so the expected text can depend only on the key, the data
  // type and the bytes.
  QTMetadataItem item;
  QString text;
};

TEST(QTReaderTest, ValuesFollowTheirDataTypeAndLength) {
  // Lengths are given explicitly because the values hold zero bytes, where a plain C string would
  // end. Numbers are big-endian: in "trkn", bytes 2-3 are 5 and bytes 4-5 are 12, giving "5/12",
  // and a value cut inside the second number gives nothing. Width decides the sign: type 21 reads
  // 0x80 as -128 in one byte, but 0x0080 as 128 in two.
  const std::vector<ValueCase> cases{
      {"trkn", {"trkn", 0, 0, QByteArray("\0\0\0\x05\0\x0C\0\0", 8)}, "5/12"},
      {"trkn short", {"trkn", 0, 0, QByteArray("\0\0\0\x05\0", 5)}, ""},
      {"gnre", {"gnre", 0, 0, QByteArray("\0\x12", 2)}, "17"},
      {"gnre one byte", {"gnre", 0, 0, QByteArray("\x12", 1)}, ""},
      {"other binary", {"covr", 0, 0, QByteArray("\0\x12\x13", 3)}, ""},
      {"UTF-8", {"\xA9nam", 0, 1, QByteArray("Caf\xC3\xA9\0junk", 9)}, QString::fromUtf8("Caf\xC3\xA9")},
      {"UTF-16", {"\xA9nam", 0, 2, QByteArray("\0S\0o\x20\xAC\0\0\0x", 10)}, QString::fromUtf8("So\xE2\x82\xAC")},
      {"tmpo two bytes", {"tmpo", 0, 21, QByteArray("\0\x80", 2)}, "128"},
      {"tmpo one byte", {"tmpo", 0, 21, QByteArray("\x80", 1)}, "-128"},
      {"unsigned one byte", {"tmpo", 0, 22, QByteArray("\x80", 1)}, "128"},
      {"signed four bytes", {"x", 0, 21, QByteArray("\xFF\xFF\xFF\xFE", 4)}, "-2"},
      {"unsigned eight bytes", {"x", 0, 22, QByteArray("\0\0\0\x01\0\0\0\0", 8)}, "4294967296"},
      {"integer of three bytes", {"x", 0, 21, QByteArray("\0\0\x01", 3)}, ""},
      {"float", {"x", 0, 23, QByteArray("\x3F\xC0\0\0", 4)}, "1.5"},
      {"float short", {"x", 0, 23, QByteArray("\x3F\xC0", 2)}, ""},
      {"double", {"x", 0, 24, QByteArray("\x40\x09\x21\xFB\x54\x44\x2D\x18", 8)}, "3.14159"},
  };
  for (const ValueCase& c : cases)
    EXPECT_EQ(QTReaderImpl::valueText(c.item), c.text) << c.name;

  // Capturing starts only after the table, so the single warning counted below must come from this
  // one call.
  WarningCapture capture;
  EXPECT_EQ(QTReaderImpl::valueText({"covr", 0, 13, "jpeg"}), "");
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings()[0].contains(" Unsupported data type:  13 key:  \"covr\""))
      << capture.warnings()[0].toStdString();
}

TEST(QTReaderTest, FilesGiveTheirTags) {
  ASSERT_TRUE(isQuickTimePresent());
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString song = folder.filePath("song.m4a");
  ASSERT_TRUE(TagFixtures::ffmpeg(
      song, QStringList{"-c:a", "aac", "-b:a", "128k"} +
                TagFixtures::metadata({{"title", "Song"}, {"track", "5/12"}, {"genre", "xx"}, {"date", "1999"}})));
  // The stored genre number counts from one, so 18 is expected back as "17" from tag 6.
  ASSERT_TRUE(TagFixtures::makeGnre(song, 18));
  const QString plain = folder.filePath("Plain Name.m4a");
  ASSERT_TRUE(TagFixtures::ffmpeg(plain, {"-c:a", "aac", "-metadata", "date=2004-05-01"}));

  QTReaderImpl reader;
  ASSERT_TRUE(reader.open(song));
  EXPECT_EQ(reader.tag(1), "Song");
  EXPECT_EQ(reader.tag(0), "");
  EXPECT_EQ(reader.tag(3), "5/12");
  EXPECT_EQ(reader.tag(6), "17");
  EXPECT_EQ(reader.tag(11), "M4A");
  EXPECT_EQ(reader.tag(13), "1999");
  // Tag 7 is the length in whole milliseconds, rounded down: 44,099 frames at 44,100 Hz give 999.
  EXPECT_EQ(reader.tag(7), QString::number(reader.lengthFrames() * 1000 / 44100));
  EXPECT_GE(reader.tag(7).toInt(), 990);
  const int bitrate = reader.tag(12).toInt();
  EXPECT_GT(bitrate, 32);
  EXPECT_LT(bitrate, 300);
  EXPECT_TRUE(reader.tagNames().contains("trkn"));
  EXPECT_TRUE(reader.tagNames().contains(QString::fromLatin1("\xA9nam")));
  // Each number gets a fresh capture, so the list must hold exactly its own warning.
  for (const int number : {8, 9, 10, 15, 16}) {
    WarningCapture capture;
    EXPECT_EQ(reader.tag(number), "");
    EXPECT_EQ(capture.warnings(), QStringList{QString("OOps! unknown tag type: # %1  Doing ignore").arg(number)});
  }

  ASSERT_TRUE(reader.open(plain));
  // With no title stored, tag 1 falls back to the file name without its extension.
  EXPECT_EQ(reader.tag(1), "Plain Name");
  QTReaderImpl withoutQuickTime(false);
  EXPECT_FALSE(withoutQuickTime.open(song));
  EXPECT_EQ(withoutQuickTime.tag(1), "");
  // The first reader still has the second file open. Its full date, 2004-05-01, gives no text,
  // while the bare year 1999 did.
  EXPECT_EQ(reader.tag(13), "");
  reader.close();
  // Closing also ends the fallback to the file name.
  EXPECT_EQ(reader.tag(1), "");
  EXPECT_EQ(reader.lengthMs(), 0);
}

TEST(QTReaderTest, TheLastReadGivesOnlyTheRemainingBytes) {
  const QuickTimeFixtures::Files& files = QuickTimeFixtures::Files::get();
  ASSERT_TRUE(files.error().isEmpty()) << files.error().toStdString();
  QTReaderImpl reader;
  ASSERT_TRUE(reader.open(files.path("short.m4a")));
  ASSERT_TRUE(reader.openForDecoding());
  EXPECT_EQ(reader.channels(), 2);
  EXPECT_EQ(reader.bitsPerSample(), 16);
  const int64_t length = reader.lengthBytes();
  ASSERT_EQ(length, reader.lengthFrames() * 4);
  ASSERT_GT(length, 4096);
  // A request of 4096 bytes is 1024 frames of two 16-bit channels, so each channel's buffer needs
  // 1024 floats.
  std::vector<float> left(1024), right(1024);
  int64_t total = 0;
  int last = 0;
  float peak = 0;
  // The first short read ends the loop and is added afterwards. Exactly 0.3 s would be 13,230
  // frames or 52,920 bytes: twelve full reads, then 3,768 bytes.
  while ((last = reader.readData(left.data(), right.data(), 4096)) == 4096) {
    total += last;
    for (const float value : left)
      peak = std::max(peak, std::abs(value));
  }
  total += last;
  EXPECT_EQ(total, length);
  EXPECT_EQ(last, int(length % 4096));
  EXPECT_EQ(reader.readData(left.data(), right.data(), 4096), 0);
  // The 0.3 sine, with the coder's ripple; the samples' accuracy is the extractor's own test.
  EXPECT_GT(peak, 0.25f);
  EXPECT_LT(peak, 1.0f);

  // Decoding again starts at the start.
  ASSERT_TRUE(reader.openForDecoding());
  // The right buffer may be null, and the count returned still covers both channels.
  EXPECT_EQ(reader.readData(left.data(), nullptr, 4096), 4096);
}

TEST(QTReaderTest, FilesItCannotReadAreRefusedWithoutBlocking) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  QFile random(folder.filePath("random.m4a"));
  ASSERT_TRUE(random.open(QIODevice::WriteOnly));
  random.write(QByteArray(4096, '\x5A'));
  random.close();
  // Nothing ever writes to this pipe, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(QFile::encodeName(folder.filePath("fifo.m4a")).constData(), 0600), 0);
  // The link leads to a device that never reaches an end, so reading it whole would not finish.
  ASSERT_TRUE(QFile::link("/dev/zero", folder.filePath("x.m4a")));
  ASSERT_TRUE(QDir(folder.path()).mkdir("folder.m4a"));
  QTReaderImpl reader;
  for (const char* name : {"random.m4a", "fifo.m4a", "x.m4a", "folder.m4a", "missing.m4a"}) {
    EXPECT_FALSE(reader.open(folder.filePath(name))) << name;
    EXPECT_EQ(reader.tag(0), "") << name;
    EXPECT_FALSE(reader.openForDecoding()) << name;
    float sample = 0;
    EXPECT_EQ(reader.readData(&sample, &sample, 4), 0) << name;
  }
}

}  // namespace
