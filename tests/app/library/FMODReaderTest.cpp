// The decoding reader on real files: tags by candidate names, type and year rules, the bit rate,
// decoding of WAV files to their exact sample values and of an MP3 to its tones, playlists as
// "FILE" tags, the COMM frame parser, and files it must refuse without blocking.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/library/FMODReaderImpl.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "fakes/WarningCapture.h"
#include "support/DominantFrequency.h"

namespace FMODReaderTestLocal {

/// A PCM WAV header for frames of the given layout; dataBytes as declared.
QByteArray wavHeader(int channels, int bits, int rate, uint32_t dataBytes) {
  QByteArray header;
  // Appends the value's bytes in the host's own order. WAV fields are little-endian, so the header
  // is right on a little-endian machine.
  auto put32 = [&](uint32_t value) { header.append(reinterpret_cast<const char*>(&value), 4); };
  auto put16 = [&](uint16_t value) { header.append(reinterpret_cast<const char*>(&value), 2); };
  header.append("RIFF");
  // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the format chunk
  // and 8 for the data chunk's header make 36. The whole header is 44 bytes long.
  put32(36 + dataBytes);
  header.append("WAVEfmt ");
  put32(16);
  put16(1);
  put16(uint16_t(channels));
  put32(uint32_t(rate));
  // Bytes per second, then bytes per frame: 16-bit stereo at 44100 gives 176400 and 4.
  put32(uint32_t(rate * channels * bits / 8));
  put16(uint16_t(channels * bits / 8));
  put16(uint16_t(bits));
  header.append("data");
  put32(dataBytes);
  return header;
}

/// The sample value of channel c at frame i: a pattern that reaches both extremes.
int32_t patternSample(int bits, int c, int i) {
  // One more than the largest sample: 32768 for 16 bits, 8388608 for 24 bits.
  const int32_t full = int32_t(1) << (bits - 1);
  const int32_t values[] = {-full, full - 1, 0, 1, -1, full / 3, -full / 7};
  // The small offset rises for channel 0 and falls for the other, so swapped channels show. At 16
  // bits, frame 1 gives 1 + 1 = 2 on channel 0 and -1 - 1 = -2 on channel 1. The clamp is needed
  // at the extremes: channel 1 at frame 2 would be -32768 - 2 and stays -32768.
  return std::clamp(values[(i * 3 + c) % 7] + (i % 5) * (c == 0 ? 1 : -1), -full, full - 1);
}

bool writeWav(const QString& path, int channels, int bits, int frames) {
  QByteArray bytes = wavHeader(channels, bits, 44100, uint32_t(frames * channels * bits / 8));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      // Written low byte first; the shift works on the unsigned value, so negatives give their
      // two's complement bytes. At 16 bits, -2 becomes FE FF.
      const int32_t value = patternSample(bits, c, i);
      for (int b = 0; b < bits / 8; ++b)
        bytes.append(char(uint32_t(value) >> (8 * b)));
    }
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The audio files shared by the tests here, encoded once per run on the first get(). Nothing is
// thrown or asserted while they are made, so ok() is the only sign that a step failed.
class Files {
public:
  static const Files& get() {
    static const Files files;
    return files;
  }
  QString path(const char* name) const { return _folder.path() + "/" + name; }
  bool ok() const { return _ok; }

private:
  Files() {
    const QStringList mp3{"-c:a", "libmp3lame", "-b:a", "128k"};
    // The chain stops at its first failure, and the files after it are then absent. The files
    // differ on purpose: a plain year against a full date, tags against none, and a different tone
    // in each channel of tones.mp3 (440 Hz left, 660 Hz right).
    _ok = TagFixtures::ffmpeg(path("tagged.mp3"), mp3 + TagFixtures::metadata({{"artist", "Artist"},
                                                                               {"title", "Title"},
                                                                               {"date", "1999"},
                                                                               {"TBPM", "128"},
                                                                               {"track", "5/12"}})) &&
          TagFixtures::ffmpeg(path("dated.mp3"), mp3 + TagFixtures::metadata({{"date", "2004-05-01"}})) &&
          TagFixtures::ffmpeg(path("My Song.mp3"), mp3) &&
          TagFixtures::ffmpeg(path("a.ogg"), QStringList{"-c:a", "libvorbis"} +
                                                 TagFixtures::metadata({{"artist", "Vorbis"}, {"genre", "Rock"}})) &&
          TagFixtures::ffmpeg(path("a.flac"), {}) &&
          TagFixtures::run("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                      "aevalsrc=0.3*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):d=2:s=44100", "-c:a",
                                      "libmp3lame", "-b:a", "192k", path("tones.mp3")}) &&
          writeWav(path("s16.wav"), 2, 16, 5000) && writeWav(path("s24.wav"), 2, 24, 5000) &&
          writeWav(path("mono.wav"), 1, 16, 5000) &&
          writeFile(path("three.m3u"), "#EXTM3U\n/music/a.mp3\n#EXTINF:1,B\n/music/b.mp3\n/music/c.mp3\n");
  }
  // Lives as long as the static object and takes the files along when that is destroyed at exit.
  QTemporaryDir _folder;
  bool _ok = false;
};

// One expectation: opening file and asking for the tag of that number gives text.
struct TagCase {
  const char* file;
  int number;
  QString text;
};

TEST(FMODReaderTest, FilesGiveTheirTags) {
  const Files& files = Files::get();
  ASSERT_TRUE(files.ok());
  // A bare year passes as tag 13, but the full date of dated.mp3 gives nothing. An MP3 without
  // tags takes its file name, less the extension, as tag 0 and leaves tag 2 empty.
  const std::vector<TagCase> cases{
      {"tagged.mp3", 0, "Artist"},   {"tagged.mp3", 1, "Title"},  {"tagged.mp3", 3, "5/12"},
      {"tagged.mp3", 4, "128"},      {"tagged.mp3", 13, "1999"},  {"tagged.mp3", 11, "MP3"},
      {"tagged.mp3", 14, ""},        {"dated.mp3", 13, ""},       {"My Song.mp3", 0, "My Song"},
      {"My Song.mp3", 2, ""},        {"a.ogg", 11, "OGG vorbis"}, {"a.ogg", 0, "Vorbis"},
      {"a.ogg", 6, "Rock"},          {"a.flac", 11, "FLAC"},      {"s16.wav", 11, "WAV"},
      {"three.m3u", 11, "PLAYLIST"},
  };
  // One reader serves every case, so a value kept from the file before would show: dated.mp3
  // expects an empty tag 13 right after tagged.mp3 gave "1999".
  FMODReaderImpl reader;
  for (const TagCase& c : cases) {
    ASSERT_TRUE(reader.open(files.path(c.file))) << c.file;
    EXPECT_EQ(reader.tag(c.number), c.text) << c.file << " tag " << c.number;
  }
  ASSERT_TRUE(reader.open(files.path("tagged.mp3")));
  EXPECT_NEAR(reader.tag(7).toInt(), 1000, 60);
  // The file was encoded at 128k. The range is wide because an exact 128 is not what matters here.
  const int bitrate = reader.tag(12).toInt();
  EXPECT_GT(bitrate, 100);
  EXPECT_LT(bitrate, 200);
  EXPECT_TRUE(reader.tagNames().contains("artist"));
  // These numbers have no meaning to the reader: each gives empty text and exactly one warning.
  // The capture is made anew per number, so the list holds that warning alone.
  for (const int number : {9, 10, 15, 16}) {
    WarningCapture capture;
    EXPECT_EQ(reader.tag(number), "");
    EXPECT_EQ(capture.warnings(), QStringList{QString("OOps! unknown tag type: # %1  Doing ignore").arg(number)});
  }
}

TEST(FMODReaderTest, PlaylistEntriesAreFileTagsByIndex) {
  FMODReaderImpl reader;
  ASSERT_TRUE(reader.open(Files::get().path("three.m3u")));
  EXPECT_EQ(reader.tagByName("FILE", 0), "/music/a.mp3");
  // The #EXTINF line between the entries takes up no index. The paths come back as written; the
  // test makes no such files.
  EXPECT_EQ(reader.tagByName("FILE", 1), "/music/b.mp3");
  EXPECT_EQ(reader.tagByName("FILE", 2), "/music/c.mp3");
  // An index past the last entry gives empty text.
  EXPECT_EQ(reader.tagByName("FILE", 3), "");
  // A playlist opens for its tags but holds no audio to decode.
  EXPECT_FALSE(reader.openForDecoding());
}

TEST(FMODReaderTest, BitrateComesFromSizeAndLength) {
  // Bits per millisecond equal kbit/s: 4000000 * 8 / 240000 = 133.3, given as whole 133. An
  // unknown length of 0 gives empty text instead of a division by zero.
  EXPECT_EQ(FMODReaderImpl::bitrateText(4000000, 240000), "133");
  EXPECT_EQ(FMODReaderImpl::bitrateText(4000000, 0), "");
}

TEST(FMODReaderTest, CommentFramesGiveTheirUtf16Text) {
  // Encoding byte 1, three letters of language, a description "d" with its byte order mark and
  // two-byte end, then the marked text. The explicit size of 20 is needed because the zeros would
  // end a C string, and the literals are split because a hex escape would swallow a following "e"
  // or "d".
  const QByteArray both(
      "\x01"
      "eng"
      "\xFF\xFE"
      "d\0\0\0"
      "\xFF\xFE"
      "T\0e\0x\0t\0",
      20);
  // The description is empty and has no byte order mark of its own, only its two-byte end, so the
  // text must be found right behind it.
  const QByteArray textOnly(
      "\x01"
      "eng"
      "\0\0"
      "\xFF\xFE"
      "H\0i\0",
      12);
  // Encoding byte 0 marks single-byte text, for which the parser gives nothing.
  const QByteArray latin1(
      "\x00"
      "eng"
      "desc\0Text",
      13);
  EXPECT_EQ(FMODReaderImpl::commentFromFrame(both), "Text");
  EXPECT_EQ(FMODReaderImpl::commentFromFrame(textOnly), "Hi");
  EXPECT_EQ(FMODReaderImpl::commentFromFrame(latin1), "");
  // Made after the well-formed frames were parsed, so it sees only what the 4-byte frame logs, one
  // byte short of the least size.
  WarningCapture capture;
  EXPECT_EQ(FMODReaderImpl::commentFromFrame(QByteArray("\x01"
                                                        "eng",
                                                        4)),
            "");
  EXPECT_EQ(capture.debugLines(), QStringList{"ID3V2 comment tag must have at least 5 bytes size"});
}

TEST(FMODReaderTest, WavFilesDecodeToTheirSampleValues) {
  struct Case {
    const char* file;
    int channels;
    int bits;
  };
  for (const Case c : {Case{"s16.wav", 2, 16}, Case{"s24.wav", 2, 24}, Case{"mono.wav", 1, 16}}) {
    FMODReaderImpl reader;
    ASSERT_TRUE(reader.open(Files::get().path(c.file))) << c.file;
    ASSERT_TRUE(reader.openForDecoding()) << c.file;
    EXPECT_EQ(reader.channels(), c.channels);
    EXPECT_EQ(reader.bitsPerSample(), c.bits);
    EXPECT_EQ(reader.sampleRate(), 44100);
    EXPECT_EQ(reader.lengthFrames(), 5000);
    // The 24-bit stereo file has 5000 * 2 * 24 / 8 = 30000 bytes.
    EXPECT_EQ(reader.lengthBytes(), 5000 * c.channels * c.bits / 8);
    const int frameBytes = c.channels * c.bits / 8;
    // One read within the reader's pieces, and one over their boundary that ends in a part of
    // fewer frames than the eight converted together.
    for (const int frames : {1024, 4999}) {
      // Opening again must go back to frame 0: the second read expects the pattern from its start,
      // not from where the first read ended.
      ASSERT_TRUE(reader.openForDecoding()) << c.file;
      const int bytes = frames * frameBytes;
      // One element more than is read, filled with 7, which no sample can be since they lie from
      // -1 to just below 1. It shows a write past the end.
      std::vector<float> left(size_t(frames) + 1, 7.0f), right(size_t(frames) + 1, 7.0f);
      // The count is in bytes of the file's layout, not of the floats: 1024 frames of 24-bit
      // stereo are 6144 bytes. Mono has no right buffer at all.
      ASSERT_EQ(reader.readData(left.data(), c.channels == 2 ? right.data() : nullptr, bytes), bytes) << c.file;
      const float full = float(1 << (c.bits - 1));
      // Mono fills left with every sample, one per frame.
      for (int i = 0; i < frames; ++i) {
        // Exact equality holds because a 24-bit integer fits a float's mantissa and dividing by a
        // power of two loses nothing.
        ASSERT_EQ(left[size_t(i)], float(patternSample(c.bits, 0, i)) / full) << c.file << " frame " << i;
        if (c.channels == 2) {
          ASSERT_EQ(right[size_t(i)], float(patternSample(c.bits, 1, i)) / full) << c.file << " frame " << i;
        }
      }
      EXPECT_EQ(left[size_t(frames)], 7.0f) << c.file;
      EXPECT_EQ(right[size_t(frames)], 7.0f) << c.file;
    }
  }
}

TEST(FMODReaderTest, Mp3DecodesToItsTones) {
  FMODReaderImpl reader;
  ASSERT_TRUE(reader.open(Files::get().path("tones.mp3")));
  ASSERT_TRUE(reader.openForDecoding());
  // The byte counts below depend on this: 4 bytes per frame are two channels of 16 bits, so 44100
  // * 4 bytes are one second.
  ASSERT_EQ(reader.bitsPerSample(), 16);
  std::vector<float> left(44100), right(44100);
  ASSERT_EQ(reader.readData(left.data(), right.data(), 44100 * 4), 44100 * 4);
  // MP3 is lossy, so the pitch is compared and not the samples. A different tone per channel shows
  // channels that are swapped or mixed.
  EXPECT_NEAR(TestSupport::dominantFrequency(left, 4410, 44100), 440.0, 2.0);
  EXPECT_NEAR(TestSupport::dominantFrequency(right, 4410, 44100), 660.0, 2.0);
}

TEST(FMODReaderTest, LengthsOfHoursPassTwoGigabytes) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Four hours of 16-bit stereo, declared by the header over a sparse file.
  const uint32_t dataBytes = 2540160000u;
  const QString path = folder.filePath("long.wav");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // 4 * 3600 s * 176400 bytes/s = 2540160000, which fits the header's unsigned 32-bit field but
  // not a signed 32-bit integer.
  const QByteArray header = wavHeader(2, 16, 44100, dataBytes);
  file.write(header);
  // Growing the file writes no data, so the test need not fill two gigabytes.
  ASSERT_TRUE(file.resize(header.size() + qint64(dataBytes)));
  file.close();
  FMODReaderImpl reader;
  ASSERT_TRUE(reader.open(path));
  ASSERT_TRUE(reader.openForDecoding());
  // Held in a signed 32-bit integer, this length would come out negative.
  EXPECT_EQ(reader.lengthBytes(), int64_t(dataBytes));
  EXPECT_EQ(reader.lengthFrames(), int64_t(dataBytes) / 4);
  EXPECT_EQ(reader.lengthMs(), 4 * 3600 * 1000);
}

TEST(FMODReaderTest, FilesItCannotReadAreRefusedWithoutBlocking) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // Not one byte is 0xFF, with which an MPEG frame header begins, so there is no audio to find.
  ASSERT_TRUE(writeFile(folder.filePath("random.mp3"), QByteArray(4096, '\x5A')));
  ASSERT_TRUE(writeFile(folder.filePath("empty.flac"), QByteArray()));
  // A pipe without a writer: an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(QFile::encodeName(folder.filePath("fifo.mp3")).constData(), 0600), 0);
  // A device that never reaches its end, behind a name that looks like a song.
  ASSERT_TRUE(QFile::link("/dev/zero", folder.filePath("x.mp3")));
  ASSERT_TRUE(QDir(folder.path()).mkdir("folder.mp3"));
  // The same reader goes through all names. After a refused open it must have no tags, refuse to
  // decode and read 0 bytes.
  FMODReaderImpl reader;
  for (const char* name : {"random.mp3", "empty.flac", "fifo.mp3", "x.mp3", "folder.mp3", "missing.mp3"}) {
    EXPECT_FALSE(reader.open(folder.filePath(name))) << name;
    EXPECT_EQ(reader.tag(1), "") << name;
    EXPECT_FALSE(reader.openForDecoding()) << name;
    float sample = 0;
    EXPECT_EQ(reader.readData(&sample, &sample, 4), 0) << name;
  }
}

}  // namespace FMODReaderTestLocal
