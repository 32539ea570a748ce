// QTAudioSession on real AAC, ALAC and damaged files: the formats it reports, sample-accurate reads
// at any frame against one sequential read of the same file, and the zeros and refusals where a
// read asks for what the file does not hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "QuickTimeFixtures.h"
#include "app/library/QTAudioSession.h"
#include "app/library/QuickTime.h"

namespace {

using QuickTimeFixtures::Files;

constexpr int kCallFrames = 4096;
constexpr int kOneSample = 1 << 16;  // one 16-bit step in the upper half

struct Stereo {
  std::vector<int32_t> left;
  std::vector<int32_t> right;
};

/// frames frames from the session's position, in reads of kCallFrames.
Stereo readFrames(QTAudioSession& session, int frames, int* result = nullptr) {
  Stereo sound{std::vector<int32_t>(frames, 1), std::vector<int32_t>(frames, 1)};
  for (int done = 0; done < frames; done += kCallFrames) {
    const int n = std::min(kCallFrames, frames - done);
    const int code = session.read(n * 4, false, sound.left.data() + done, sound.right.data() + done);
    if (result)
      *result = code;
    EXPECT_EQ(code, 0) << "at frame " << done;
  }
  return sound;
}

/// The largest difference between a and b[from, from + a.size()), in 16-bit steps.
int largestDifference(const std::vector<int32_t>& a, const std::vector<int32_t>& b, size_t from) {
  int largest = 0;
  for (size_t i = 0; i < a.size(); ++i)
    largest = std::max<int>(largest, std::abs((a[i] >> 16) - (b[from + i] >> 16)));
  return largest;
}

int peak(const std::vector<int32_t>& samples) {
  int largest = 0;
  for (int32_t sample : samples)
    largest = std::max(largest, std::abs(sample >> 16));
  return largest;
}

class QTAudioSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Files::get().error().isEmpty()) << qPrintable(Files::get().error());
    initializeQuickTime();
  }
  void TearDown() override { terminateQuickTime(); }
};

TEST_F(QTAudioSessionTest, OpensEachFileWithItsFormats) {
  const struct {
    const char* name;
    bool opens;
    uint32_t format;
    int sourceChannels;
    int sourceRate;
    int destinationRate;
    double seconds;
  } cases[] = {
      {"aac44.m4a", true, fourCC("mp4a"), 2, 44100, 44100, 3.0},
      {"aac48.m4a", true, fourCC("mp4a"), 2, 48000, 48000, 3.0},
      // Outside the table: converted to 44100, and counted in converted frames.
      {"aac96.m4a", true, fourCC("mp4a"), 2, 96000, 44100, 3.0},
      {"alac44.m4a", true, fourCC("alac"), 2, 44100, 44100, 3.0},
      {"alac48.m4a", true, fourCC("alac"), 2, 48000, 48000, 3.0},
      {"mono.m4a", true, fourCC("mp4a"), 1, 44100, 44100, 3.0},
      {"short.m4a", true, fourCC("mp4a"), 2, 44100, 44100, 0.3},
      // No container names the codec: the MP4 name of the codec stands in.
      {"raw.aac", true, fourCC("mp4a"), 2, 44100, 44100, 3.0},
      {"video.mp4", false, 0, 0, 0, 0, 0.0},
      {"wav.m4a", false, 0, 0, 0, 0, 0.0},
      {"missing.m4a", false, 0, 0, 0, 0, 0.0},
  };
  // One session for all: a file that does not open leaves nothing of the one before.
  QTAudioSession session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(session.open(Files::get().path(c.name)), c.opens);
    if (!c.opens) {
      EXPECT_EQ(session.sampleCount(), 0);
      EXPECT_EQ(session.channels(), 0);
      EXPECT_EQ(session.source().format, 0u);
      EXPECT_EQ(session.beginExtraction(0, 100), kQTBadArgument);
      continue;
    }
    EXPECT_EQ(session.source().format, c.format);
    EXPECT_EQ(session.source().channels, c.sourceChannels);
    EXPECT_EQ(session.source().sampleSize, 16);
    EXPECT_EQ(session.source().sampleRate, c.sourceRate);
    EXPECT_EQ(session.destination().format, fourCC("sowt"));
    EXPECT_EQ(session.channels(), 2);
    EXPECT_EQ(session.sampleSize(), 16);
    EXPECT_EQ(session.destination().sampleRate, c.destinationRate);
    EXPECT_NEAR(double(session.sampleCount()), c.seconds * c.destinationRate, 1024.0);
  }
}

TEST_F(QTAudioSessionTest, ConverterAddressOnlyDuringAnExtraction) {
  QTAudioSession session;
  ASSERT_TRUE(session.open(Files::get().path("aac44.m4a")));
  EXPECT_EQ(session.converterAddress(), nullptr);
  ASSERT_EQ(session.beginExtraction(0, session.sampleCount()), 0);
  EXPECT_NE(session.converterAddress(), nullptr);
  session.endExtraction();
  EXPECT_EQ(session.converterAddress(), nullptr);
  // The file stays open for another extraction.
  ASSERT_EQ(session.beginExtraction(0, session.sampleCount()), 0);
  EXPECT_GT(peak(readFrames(session, kCallFrames).left), 0);
  session.reset();
  EXPECT_EQ(session.converterAddress(), nullptr);
  EXPECT_EQ(session.sampleCount(), 0);
  EXPECT_EQ(session.channels(), 0);
}

TEST_F(QTAudioSessionTest, ReadsAtAnyFrameAsOneSequentialRead) {
  const struct {
    const char* name;
    int tolerance;  // in 16-bit steps
  } cases[] = {
      {"aac44.m4a", 0},
      {"aac48.m4a", 0},
      {"alac44.m4a", 0},
      {"alac48.m4a", 0},
      // Converted from 96 kHz: the converter may round a sample the other way after a seek.
      {"aac96.m4a", 1},
  };
  constexpr int kAt = 44100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTAudioSession session;
    ASSERT_TRUE(session.open(Files::get().path(c.name)));
    ASSERT_EQ(session.beginExtraction(0, session.sampleCount()), 0);
    const Stereo sequential = readFrames(session, kAt + 2 * kCallFrames);
    // Past the encoder's start a full sine, and the two channels carry their own sines.
    const std::vector<int32_t> second(sequential.left.begin() + kAt, sequential.left.end());
    EXPECT_GT(peak(second), 0.25 * 32768);
    EXPECT_GT(largestDifference(sequential.left, sequential.right, 0), 1000);
    for (const std::vector<int32_t>* channel : {&sequential.left, &sequential.right})
      for (int32_t sample : *channel)
        ASSERT_EQ(sample & 0xFFFF, 0);

    session.setPosition(kAt);
    const Stereo positioned = readFrames(session, kCallFrames);
    EXPECT_LE(largestDifference(positioned.left, sequential.left, kAt), c.tolerance);
    EXPECT_LE(largestDifference(positioned.right, sequential.right, kAt), c.tolerance);

    // At the end only zeros, and reads at earlier positions work on.
    session.setPosition(session.sampleCount());
    const Stereo end = readFrames(session, kCallFrames);
    EXPECT_EQ(peak(end.left), 0);
    EXPECT_EQ(peak(end.right), 0);
    session.setPosition(0);
    const Stereo start = readFrames(session, kCallFrames);
    EXPECT_LE(largestDifference(start.left, sequential.left, 0), c.tolerance);
    EXPECT_LE(largestDifference(start.right, sequential.right, 0), c.tolerance);
  }
}

TEST_F(QTAudioSessionTest, SamplesAreTheDecodedSoundRoundedAndClipped) {
  const struct {
    const char* name;
    int tolerance;  // in 16-bit steps
    bool clips;
  } cases[] = {
      // Lossless: the very samples the file holds.
      {"alac44.m4a", 0, false},
      // Decoded past full scale: clipped, never wrapped around.
      {"loud.m4a", 1, true},
  };
  constexpr int kFrames = 2 * 44100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray reference = Files::get().decodedByFfmpeg(c.name);
    ASSERT_GE(reference.size(), kFrames * 4);
    QTAudioSession session;
    ASSERT_TRUE(session.open(Files::get().path(c.name)));
    ASSERT_EQ(session.beginExtraction(0, session.sampleCount()), 0);
    const Stereo sound = readFrames(session, kFrames);
    const auto* samples = reinterpret_cast<const int16_t*>(reference.constData());
    Stereo expected{std::vector<int32_t>(kFrames), std::vector<int32_t>(kFrames)};
    for (int i = 0; i < kFrames; ++i) {
      expected.left[i] = samples[2 * i] * 65536;
      expected.right[i] = samples[2 * i + 1] * 65536;
    }
    EXPECT_LE(largestDifference(sound.left, expected.left, 0), c.tolerance);
    EXPECT_LE(largestDifference(sound.right, expected.right, 0), c.tolerance);
    const auto [lowest, highest] = std::minmax_element(sound.left.begin(), sound.left.end());
    EXPECT_EQ(*highest == 32767 * 65536 && *lowest == -32768 * 65536, c.clips);
  }
}

TEST_F(QTAudioSessionTest, MonoFileSoundsOnBothSides) {
  QTAudioSession session;
  ASSERT_TRUE(session.open(Files::get().path("mono.m4a")));
  ASSERT_EQ(session.beginExtraction(0, session.sampleCount()), 0);
  const Stereo sound = readFrames(session, 3 * kCallFrames);
  EXPECT_GT(peak(sound.left), 0.25 * 32768);
  EXPECT_EQ(sound.left, sound.right);
}

TEST_F(QTAudioSessionTest, FramesNotDecodedAreZerosNotWhatTheArraysHeld) {
  QTAudioSession session;
  ASSERT_TRUE(session.open(Files::get().path("aac44.m4a")));
  constexpr int kBeforeEnd = 100;
  const struct {
    int64_t extractionEnd;  // frames from the extraction's start
    int64_t position;
    int soundFrames;  // frames of sound before the zeros
  } cases[] = {
      // Across the file's end.
      {-1, -kBeforeEnd, kBeforeEnd},
      // Across the extraction's end.
      {1000, 0, 1000},
      // Far beyond both.
      {-1, std::numeric_limits<int64_t>::max(), 0},
  };
  for (const auto& c : cases) {
    const int64_t count = c.extractionEnd < 0 ? session.sampleCount() : c.extractionEnd;
    ASSERT_EQ(session.beginExtraction(0, count), 0);
    session.setPosition(c.position < 0 ? session.sampleCount() + c.position : c.position);
    std::vector<int32_t> left(kCallFrames, 0x7FFF0000);
    std::vector<int32_t> right(kCallFrames, 0x7FFF0000);
    ASSERT_EQ(session.read(kCallFrames * 4, true, left.data(), right.data()), 0);
    const std::vector<int32_t> sound(left.begin(), left.begin() + c.soundFrames);
    if (c.soundFrames > 0) {
      EXPECT_GT(peak(sound), 0);
    }
    for (int i = c.soundFrames; i < kCallFrames; ++i)
      ASSERT_TRUE(left[i] == 0 && right[i] == 0) << "frame " << i << " of " << c.soundFrames;
    session.endExtraction();
  }
}

TEST_F(QTAudioSessionTest, CutFileReadsToItsCutThenZeros) {
  QTAudioSession whole;
  QTAudioSession half;
  ASSERT_TRUE(whole.open(Files::get().path("whole.m4a")));
  ASSERT_TRUE(half.open(Files::get().path("half.m4a")));
  // The movie box still tells the whole length.
  ASSERT_EQ(half.sampleCount(), whole.sampleCount());
  const int frames = static_cast<int>(half.sampleCount());
  ASSERT_EQ(whole.beginExtraction(0, frames), 0);
  ASSERT_EQ(half.beginExtraction(0, frames), 0);
  const Stereo expected = readFrames(whole, frames);
  const Stereo cut = readFrames(half, frames);
  int lastSound = frames - 1;
  while (lastSound >= 0 && cut.left[lastSound] == 0 && cut.right[lastSound] == 0)
    --lastSound;
  // The cut lies near the middle: up to it the sound is the whole file's.
  EXPECT_GT(lastSound, frames / 3);
  EXPECT_LT(lastSound, frames * 2 / 3);
  const std::vector<int32_t> before(cut.left.begin(), cut.left.begin() + frames / 3);
  EXPECT_EQ(largestDifference(before, expected.left, 0), 0);
  // A read at an earlier position still works after the cut was met.
  half.setPosition(kCallFrames);
  const Stereo again = readFrames(half, kCallFrames);
  EXPECT_EQ(largestDifference(again.left, expected.left, kCallFrames), 0);
}

TEST_F(QTAudioSessionTest, RefusesByteCountsOutOfRangeAndWritesNothing) {
  QTAudioSession session;
  std::vector<int32_t> left(16, 7);
  std::vector<int32_t> right(16, 7);
  // No file, then no extraction.
  EXPECT_EQ(session.read(64, false, left.data(), right.data()), kQTBadArgument);
  ASSERT_TRUE(session.open(Files::get().path("aac44.m4a")));
  EXPECT_EQ(session.read(64, false, left.data(), right.data()), kQTBadArgument);
  ASSERT_EQ(session.beginExtraction(0, session.sampleCount()), 0);
  for (int byteCount : {0, -4, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() - 3,
                        QTAudioSession::kMaxReadBytes + 4}) {
    SCOPED_TRACE(byteCount);
    EXPECT_EQ(session.read(byteCount, false, left.data(), right.data()), kQTBadArgument);
  }
  EXPECT_EQ(session.read(64, false, nullptr, right.data()), kQTBadArgument);
  EXPECT_EQ(left, std::vector<int32_t>(16, 7));
  EXPECT_EQ(right, std::vector<int32_t>(16, 7));
  EXPECT_EQ(session.beginExtraction(-1, 10), kQTBadArgument);
  EXPECT_EQ(session.beginExtraction(0, -1), kQTBadArgument);
}

}  // namespace
