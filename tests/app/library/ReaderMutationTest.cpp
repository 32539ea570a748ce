// The three readers against hostile files: crafted sizes in ID3v2 frames and MP4 atoms, then 2,000
// mutations (bit flips, cuts, 32-bit fields set to 0, 0x7FFFFFFF or 0xFFFFFFFF) of each seed file
// through open, tags 0 to 15 and decoding to the end. Each gives false or empty tags, never a
// crash (the address-sanitizer build checks the reads), and each file is done within 2 s.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <memory>
#include <random>
#include <vector>

#include "app/library/FMODReaderImpl.h"
#include "app/library/QTReaderImpl.h"
#include "app/library/TagLibReaderImpl.h"
#include "engine/sources/metadata/TagFixtures.h"
#include "support/ByteMutations.h"

namespace ReaderMutationTestLocal {

constexpr int kMutations = 2000;
constexpr int kChunkFrames = 4096;
// The hang bound per file; a sanitized build reads several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kPerFileMs = 10000;
#else
constexpr int kPerFileMs = 2000;
#endif

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

/// Open, every tag, and decoding to the end (bounded by maxBytes of decoded data, since a mutated
/// header may declare hours of sound that then read as zeros).
void exercise(AbstractReader& reader, const QString& path, int64_t maxBytes) {
  if (!reader.open(path))
    return;
  for (int number = 0; number < 16; ++number)
    reader.tag(number);
  reader.tagNames();
  if (!reader.openForDecoding())
    return;
  std::vector<float> left(kChunkFrames * 2), right(kChunkFrames * 2);
  const int channels = std::max(reader.channels(), 1);
  const int bytes = kChunkFrames * channels * std::max(reader.bitsPerSample() / 8, 1);
  for (int64_t total = 0; total < maxBytes;) {
    const int read = reader.readData(left.data(), channels == 2 ? right.data() : nullptr, bytes);
    if (read <= 0)
      break;
    total += read;
  }
  reader.close();
}

void exerciseAll(const QString& path, int64_t maxBytes) {
  TagLibReaderImpl tagLib;
  exercise(tagLib, path, maxBytes);
  FMODReaderImpl kit;
  exercise(kit, path, maxBytes);
  QTReaderImpl quickTime;
  exercise(quickTime, path, maxBytes);
}

class ReaderMutationTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    _folder = std::make_unique<QTemporaryDir>();
    auto make = [](const QString& name, const QStringList& options) {
      return TagFixtures::run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                    "sine=frequency=440:duration=0.2", "-ac", "2"} +
                                                options + TagFixtures::metadata({{"artist", "A"}, {"title", "T"}})
                                            << _folder->filePath(name));
    };
    _made = make("seed.mp3", {"-c:a", "libmp3lame"}) && make("seed.m4a", {"-c:a", "aac"}) && make("seed.flac", {}) &&
            make("seed.wav", {}) &&
            writeFile(_folder->filePath("seed.m3u"), "#EXTM3U\n/a.mp3\nfile:///b%20c.mp3\n#EXTINF:1,x\nC:\\d.mp3\n");
  }
  static void TearDownTestSuite() { _folder.reset(); }

  static QString path(const char* name) { return _folder->filePath(name); }

  static std::unique_ptr<QTemporaryDir> _folder;
  static bool _made;
};

std::unique_ptr<QTemporaryDir> ReaderMutationTest::_folder;
bool ReaderMutationTest::_made = false;

TEST_F(ReaderMutationTest, CraftedFilesAreReadWithoutCrashing) {
  ASSERT_TRUE(_made);
  const QByteArray mp3 = readAll(path("seed.mp3"));
  const QByteArray m4a = readAll(path("seed.m4a"));
  // An ID3v2.3 tag of 30 bytes whose one frame claims 0x7FFFFFFF bytes, before the MP3's frames.
  QByteArray hugeFrame("ID3\x03\x00\x00\x00\x00\x00\x1E", 10);
  hugeFrame += QByteArray(
                   "TPE1\x7F\xFF\xFF\xFF\x00\x00\x00"
                   "Artist",
                   17) +
               QByteArray(13, '\0') + mp3;
  const int moov = m4a.indexOf("moov") - 4;
  ASSERT_GT(moov, 0);
  QByteArray atomOfZero = m4a;
  qToBigEndian<quint32>(0, atomOfZero.data() + moov);
  QByteArray atomPastEnd = m4a;
  qToBigEndian<quint32>(quint32(m4a.size() * 2), atomPastEnd.data() + moov);
  const std::vector<std::pair<const char*, QByteArray>> files{
      {"empty.mp3", {}},
      {"random.mp3", QByteArray(8192, '\x6B')},
      {"random.m4a", QByteArray(8192, '\x6B')},
      {"random.flac", QByteArray(8192, '\x6B')},
      {"huge frame.mp3", hugeFrame},
      {"atom of zero.m4a", atomOfZero},
      {"atom past end.m4a", atomPastEnd},
  };
  for (const auto& file : files) {
    const QString filePath = path(file.first);
    ASSERT_TRUE(writeFile(filePath, file.second));
    exerciseAll(filePath, 16 << 20);
  }
}

TEST_F(ReaderMutationTest, MutatedFilesNeverCrashOrHang) {
  ASSERT_TRUE(_made);
  // Ten thousand files' warnings and debug lines would only slow the loop down.
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  std::mt19937 random(20261215);
  for (const char* seed : {"seed.mp3", "seed.m4a", "seed.flac", "seed.wav", "seed.m3u"}) {
    const QByteArray original = readAll(path(seed));
    ASSERT_FALSE(original.isEmpty()) << seed;
    const QString mutated = path(QByteArray("mutated.").append(QByteArray(seed).mid(5)).constData());
    for (int i = 0; i < kMutations; ++i) {
      const QByteArray bytes = TestSupport::mutatedBytes(original, i, random, TestSupport::FieldOrder::BigEndian);
      ASSERT_TRUE(writeFile(mutated, bytes));
      QElapsedTimer timer;
      timer.start();
      exerciseAll(mutated, 64 << 20);
      EXPECT_LT(timer.elapsed(), kPerFileMs) << seed << " mutation " << i;
    }
  }
  qInstallMessageHandler(previous);
}

}  // namespace ReaderMutationTestLocal
