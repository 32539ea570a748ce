// The sources and the streaming buffer on real files: what each source delivers (and the silence
// where it cannot), blocks that stay reachable while the map grows, the window, full tables, and a
// stress run of audio reads, cursors and map changes for ThreadSanitizer.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "AudioFixtures.h"
#include "engine/sources/AudioStreamingBuffer.h"
#include "engine/sources/CompressedAudioSource.h"
#include "engine/sources/RawAudioSource.h"
#include "fakes/WarningCapture.h"
#include "support/NamedThreads.h"

namespace StreamingBufferTestLocal {

using Clock = std::chrono::steady_clock;
constexpr auto kTimeout = std::chrono::seconds(60);
constexpr int32_t kBlock = AudioStreamingBuffer::kBlockLength;

/// A decoded cache file of frames frames: left = frame / 2^20, right = -left.
QString writeRaw(const QString& folder, int frames, int extraBytes = 0) {
  const QString path = folder + "/cache.raw";
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  std::vector<float> data(2 * static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    data[2 * i] = i / 1048576.0f;
    data[2 * i + 1] = -i / 1048576.0f;
  }
  file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size() * sizeof(float)));
  file.write(QByteArray(extraBytes, '\x7f'));
  return path;
}

/// Reads frame until the buffer serves the expected left sample; false after the time-out.
bool waitForFrame(AudioStreamingBuffer& buffer, int32_t frame, float expectedLeft, float* right = nullptr) {
  const auto end = Clock::now() + kTimeout;
  float l = 0, r = 0;
  while (Clock::now() < end) {
    buffer.getFrame(frame, false, &l, &r);
    if (l == expectedLeft) {
      if (right)
        *right = r;
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

class Sources : public ::testing::Test {
protected:
  QTemporaryDir folder;
};

TEST_F(Sources, RawSourceDeinterleavesAndZeroFillsPastTheEnd) {
  const QString path = writeRaw(folder.path(), 100, 5);  // a partial frame after the last whole one
  RawAudioSource source(path);
  float left[8], right[8];
  std::fill(left, left + 8, 9.0f);
  std::fill(right, right + 8, 9.0f);
  source.read(96, 8, left, right);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(left[i], (96 + i) / 1048576.0f);
    EXPECT_EQ(right[i], -(96 + i) / 1048576.0f);
  }
  for (int i = 4; i < 8; ++i) {
    EXPECT_EQ(left[i], 0.0f) << i;
    EXPECT_EQ(right[i], 0.0f) << i;
  }
  source.read(10, 1, left, right);  // a seek back after a short read
  EXPECT_EQ(left[0], 10 / 1048576.0f);
}

TEST_F(Sources, RawSourceThatCannotOpenThrows) {
  EXPECT_THROW(RawAudioSource(folder.path() + "/missing.raw"), std::runtime_error);
  const QString path = writeRaw(folder.path(), 10);
  RawAudioSource source(path);
  QFile::remove(path);
  float l, r;
  // The streaming thread opens its own handle: gone now.
  std::thread other([&] { EXPECT_THROW(source.read(0, 1, &l, &r), std::runtime_error); });
  other.join();
}

TEST_F(Sources, CompressedSourceGivesMonoOnBothSidesAndSilencePastTheEnd) {
  const juce::File mono = Fixtures::fileIn(folder.path(), "mono.wav");
  ASSERT_TRUE(Fixtures::writeMono(mono, 3000, 48000.0, 24));
  CompressedAudioSource source(mono);
  std::vector<float> left(100, 9.0f), right(100, 9.0f);
  source.read(2950, 100, left.data(), right.data());
  for (int i = 0; i < 50; ++i) {
    EXPECT_NEAR(left[i], Fixtures::sine(2950 + i, 48000.0) * 0.5f, 1e-6);
    EXPECT_EQ(left[i], right[i]);
  }
  for (int i = 50; i < 100; ++i)
    EXPECT_EQ(left[i] + right[i], 0.0f) << i;
}

TEST_F(Sources, CompressedSourceOfAnUnreadableFileGivesSilence) {
  WarningCapture capture;
  CompressedAudioSource source(Fixtures::fileIn(folder.path(), "missing.wav"));
  float left[4] = {1, 1, 1, 1}, right[4] = {1, 1, 1, 1};
  source.read(0, 4, left, right);
  EXPECT_EQ(left[3] + right[3], 0.0f);
}

class Buffer : public ::testing::Test {
protected:
  void SetUp() override {
    frames = 40 * kBlock + 1234;
    buffer = std::make_unique<AudioStreamingBuffer>(std::make_shared<RawAudioSource>(writeRaw(folder.path(), frames)));
  }
  static float leftAt(int frame) { return frame / 1048576.0f; }

  QTemporaryDir folder;
  int frames = 0;
  std::unique_ptr<AudioStreamingBuffer> buffer;
};

TEST_F(Buffer, BeforeALengthEveryFrameIsSilenceAndServed) {
  float l = 1, r = 1;
  EXPECT_TRUE(buffer->getFrame(5, false, &l, &r));
  EXPECT_EQ(l + r, 0.0f);
  EXPECT_EQ(buffer->getWindow(0, 10).get(), nullptr);
}

TEST_F(Buffer, GrowingTheMapKeepsResidentBlocks) {
  // A cache file that grows slice by slice: ten lengths, blocks read in between.
  std::vector<int> seen;
  for (int step = 1; step <= 10; ++step) {
    const int32_t length = step * 4 * kBlock + 17;
    buffer->setLength(length);
    const int32_t frame = length - 20;
    ASSERT_TRUE(waitForFrame(*buffer, frame, leftAt(frame))) << "step " << step;
  }
  // Every block read so far is still reachable, each index through one slot, and reads equal the file.
  std::vector<int> owners(AudioStreamingBuffer::kBlocks, -1);
  for (int32_t index = 0; index < 41; ++index) {
    const int slot = buffer->slotOf(index);
    if (slot < 0)
      continue;
    EXPECT_EQ(buffer->block(slot).startFrame.load(), index * kBlock);
    EXPECT_EQ(owners[slot], -1) << "slot " << slot << " named twice";
    owners[slot] = index;
  }
  for (int step = 1; step <= 10; ++step) {
    const int32_t frame = step * 4 * kBlock + 17 - 20;
    EXPECT_NE(buffer->slotOf(frame / kBlock), -1) << step;
    float l, r;
    EXPECT_TRUE(buffer->getFrame(frame, false, &l, &r));
    EXPECT_EQ(l, leftAt(frame));
    EXPECT_EQ(r, -leftAt(frame));
  }
}

TEST_F(Buffer, EdgesOfTheTrack) {
  buffer->setLength(frames);
  ASSERT_TRUE(waitForFrame(*buffer, frames - 1, leftAt(frames - 1)));
  float l = 1, r = 1;
  // The frame at the length is served from the last block: past the data it is silence.
  EXPECT_TRUE(buffer->getFrame(frames, false, &l, &r));
  EXPECT_EQ(l + r, 0.0f);
  l = r = 1;
  EXPECT_TRUE(buffer->getFrame(frames + 1, false, &l, &r));
  EXPECT_EQ(l + r, 0.0f);
  EXPECT_TRUE(buffer->getFrame(-1, false, &l, &r));
}

TEST_F(Buffer, UnfilledBlockReadsSilenceUntilTheThreadFilledIt) {
  buffer->setLength(frames);
  float l = 1, r = 1;
  const int32_t frame = 30 * kBlock + 5;
  EXPECT_TRUE(buffer->getFrame(frame, false, &l, &r));
  // Either still silence or already the file's sample, never anything else.
  EXPECT_TRUE(l == 0.0f || l == leftAt(frame));
  ASSERT_TRUE(waitForFrame(*buffer, frame, leftAt(frame)));
}

TEST_F(Buffer, FirstReadOfABlockRequestsItsNeighbours) {
  buffer->setLength(frames);
  float l, r;
  buffer->getFrame(10 * kBlock + 3, true, &l, &r);  // backwards: the previous block is missing
  EXPECT_NE(buffer->slotOf(9), -1);
  EXPECT_NE(buffer->slotOf(11), -1);
  ASSERT_TRUE(waitForFrame(*buffer, 9 * kBlock + 1, leftAt(9 * kBlock + 1)));
}

TEST_F(Buffer, WithNothingAskedForTheThreadSleepsYetServesTheAudioThreadsNextRequest) {
  buffer->setLength(frames);
  buffer->setCursor(0, 0);
  ASSERT_TRUE(waitForFrame(*buffer, 5, leftAt(5)));
  // A stopped deck: nothing is asked for. Once the cursor's blocks are filled the thread sleeps
  // until a request wakes it: over two seconds the kernel switches to it not once (polling every
  // 50 ms it would 40 times) and it spends nothing of its own time.
  constexpr double kSpan = 2.0;
  ASSERT_TRUE(TestSupport::waitForRest("StreamingThread", 1.0, 10.0)) << "the thread never rests";
  const TestSupport::ThreadUse idle = TestSupport::threadUseOver("StreamingThread", kSpan);
  ASSERT_EQ(idle.threads, 1);
  EXPECT_LE(idle.switches, 1);
  EXPECT_LE(idle.cpuSeconds, 0.001 * kSpan) << "more than 0.1 % of a core";
  // Sleeping is not sleeping for good: a block the audio thread asks for (which posts the thread
  // without a lock) is filled.
  const int32_t frame = 25 * kBlock + 9;
  ASSERT_EQ(buffer->slotOf(25), -1);
  ASSERT_TRUE(waitForFrame(*buffer, frame, leftAt(frame)));
}

TEST_F(Buffer, CursorsHoldTheirBlocks) {
  buffer->setLength(frames);
  buffer->setCursor(0, -1);  // an unset cue: block 0 and its next neighbour
  EXPECT_EQ(buffer->slotOf(0) >= 0, true);
  EXPECT_EQ(buffer->slotOf(1) >= 0, true);
  EXPECT_EQ(buffer->slotOf(2), -1);
  buffer->setCursor(1, -44100);  // nothing
  int assigned = 0;
  for (int32_t index = 0; index < 41; ++index)
    assigned += buffer->slotOf(index) >= 0;
  EXPECT_EQ(assigned, 2);
}

TEST_F(Buffer, FullTableGivesFalseAndSilence) {
  buffer->setLength(frames);
  // Cursors and the play position hold at most 31 blocks; here 32 holders take every slot.
  std::vector<BlockHandle> held;
  for (int32_t index = 0; index < AudioStreamingBuffer::kBlocks; ++index) {
    held.push_back(buffer->acquireBlock(index * kBlock));
    ASSERT_TRUE(held.back()) << index;
  }
  EXPECT_FALSE(buffer->acquireBlock(33 * kBlock));
  float l = 1, r = 1;
  EXPECT_FALSE(buffer->getFrame(33 * kBlock + 7, false, &l, &r));
  EXPECT_EQ(l + r, 0.0f);
  // Once one holder lets go, its block is taken back for the new index.
  held[5].reset();
  EXPECT_TRUE(buffer->getFrame(33 * kBlock + 7, false, &l, &r));
  EXPECT_EQ(buffer->slotOf(5), -1);
}

TEST_F(Buffer, Window) {
  buffer->setLength(frames);
  // The window starts unplaced: the first request places it instead of being taken for a hit.
  EXPECT_EQ(buffer->windowSamples(0, 0, 1024), nullptr);
  const auto end = Clock::now() + kTimeout;
  const float* left = nullptr;
  while (!left && Clock::now() < end)
    left = buffer->windowSamples(0, 0, 1024);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left[1000], leftAt(1000));
  const float* right = buffer->windowSamples(1, 500, 1024);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right[0], -leftAt(500));
  // The audio thread holds the window now: a second holder gets none.
  EXPECT_EQ(buffer->getWindow(0, 10).get(), nullptr);
  EXPECT_EQ(buffer->windowSamples(0, 0, AudioStreamingBuffer::kWindowLength + 1), nullptr);
}

// Three threads fight for the blocks of more indices than there are slots, so that blocks are
// taken back and assigned all the time and two threads often assign one index at once. A held
// block must keep the place it was handed out for until it is let go, or its reader plays another
// place of the track (or reads past the block).
TEST_F(Buffer, AHeldBlockKeepsItsPlaceWhileOthersFightForSlots) {
  buffer->setLength(frames);
  std::atomic<int> moved{0};
  std::atomic<int> held{0};
  auto fight = [&](unsigned seed) {
    const auto end = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < end) {
      seed = seed * 1103515245u + 12345u;
      const int32_t start = static_cast<int32_t>((seed >> 8) % 40) * kBlock;
      const BlockHandle block = buffer->acquireBlock(start + 7);
      if (!block)
        continue;
      ++held;
      for (int look = 0; look < 64; ++look) {
        if (block->startFrame.load() != start) {
          ++moved;
          break;
        }
      }
    }
  };
  std::thread a(fight, 1u), b(fight, 2u), c(fight, 3u);
  a.join();
  b.join();
  c.join();
  EXPECT_GT(held.load(), 0);
  EXPECT_EQ(moved.load(), 0) << "of " << held.load() << " holds";
}

TEST_F(Buffer, StressReadsCursorsAndGrowth) {
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  buffer->setLength(4 * kBlock);
  std::thread audio([&] {
    int32_t frame = 0;
    while (!done.load()) {
      float l, r;
      const int32_t length = buffer->length();
      if (buffer->getFrame(frame, (frame / 7) % 2 == 0, &l, &r) && frame < frames && l != 0.0f &&
          (l != leftAt(frame) || r != -leftAt(frame)))
        ++wrong;
      buffer->windowSamples(0, frame, 512);
      frame = (frame + 997) % (length + 1);
    }
  });
  std::thread engine([&] {
    int32_t position = 0;
    while (!done.load()) {
      buffer->setCursor(position % 9, static_cast<int32_t>(position * 4099LL % frames));
      ++position;
    }
  });
  for (int32_t length = 4 * kBlock; length < frames; length += kBlock / 3) {
    buffer->setLength(length);
    std::this_thread::yield();
  }
  buffer->setLength(frames);
  done.store(true);
  audio.join();
  engine.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace StreamingBufferTestLocal
