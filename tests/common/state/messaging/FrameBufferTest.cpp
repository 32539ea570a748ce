// The frame writers' scratch buffer: frames come out byte-exact, each thread has its own buffer,
// and once a thread's buffer is large enough writing a frame allocates nothing.

#include "common/state/messaging/FrameBuffer.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/ThreadActivity.h"

namespace FrameBufferTestLocal {

namespace Activity = Velk::ThreadActivity;

// Little-endian whatever the host's byte order, so 13 becomes the bytes 13, 0, 0, 0. All four
// bytes are overwritten, which is why they may start uninitialized.
QByteArray int32Bytes(qint32 value) {
  QByteArray bytes(4, Qt::Uninitialized);
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// Builds the frame of a request for path: type 3, path length, path.
QByteArray writeRequestFrame(const QByteArray& path) {
  const qint32 type = 3;
  const qint32 length = path.size();
  // The announced size covers the payload alone: 4 bytes of type, 4 of path length, then the path.
  // The frame's own length word comes on top.
  FrameBuffer::Cursor frame = FrameBuffer::begin(8 + length);
  frame.append(&type, 4);
  frame.append(&length, 4);
  frame.append(path.constData(), length);
  frame.finish();
  // Copies the bytes out, because the next begin() on this thread reuses the same memory.
  return QByteArray(frame.data(), frame.frameSize());
}

// Runs body on a thread of its own, so that it starts without a frame buffer.
template <class Body>
void onFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(FrameBuffer, FrameIsTheLengthWordThenThePayload) {
  // "/Ping" has 5 bytes, so the leading word is 4 + 4 + 5 = 13; it does not count itself.
  EXPECT_EQ(writeRequestFrame("/Ping"), int32Bytes(13) + int32Bytes(3) + int32Bytes(5) + "/Ping");
  EXPECT_EQ(writeRequestFrame(""), int32Bytes(8) + int32Bytes(3) + int32Bytes(0));
}

TEST(FrameBuffer, BufferGrowsToTheLargestFrameAndNeverShrinks) {
  onFreshThread([] {
    // Exact on a thread without a buffer: 10 announced bytes plus the 4-byte length word.
    EXPECT_EQ(FrameBuffer::begin(10).bufferSize(), 14);
    FrameBuffer::Cursor large = FrameBuffer::begin(100);
    // A lower bound, so the buffer may grow by more than the frame needs.
    EXPECT_GE(large.bufferSize(), 104);
    const int grown = large.bufferSize();
    const char* start = large.data();
    FrameBuffer::Cursor small = FrameBuffer::begin(10);
    EXPECT_EQ(small.bufferSize(), grown);
    EXPECT_EQ(small.data(), start);
  });
}

TEST(FrameBuffer, AppendingMoreThanAnnouncedGrowsTheBuffer) {
  onFreshThread([] {
    const QByteArray payload(100, 'p');
    // Announces 4 bytes but appends 100. The first append already outgrows the announcement, and
    // the second has to continue behind the 60 bytes moved by that growth. The length word must
    // then say 100, not 4.
    FrameBuffer::Cursor frame = FrameBuffer::begin(4);
    frame.append(payload.constData(), 60);
    frame.append(payload.constData() + 60, 40);
    frame.finish();
    EXPECT_GE(frame.bufferSize(), 104);
    EXPECT_EQ(QByteArray(frame.data(), frame.frameSize()), int32Bytes(100) + payload);
  });
}

TEST(FrameBuffer, ReleaseFreesTheThreadsBuffer) {
  onFreshThread([] {
    FrameBuffer::begin(1000);
    FrameBuffer::release();
    // Without the release this would still report at least 1004 bytes.
    EXPECT_EQ(FrameBuffer::begin(0).bufferSize(), 4);
    EXPECT_EQ(writeRequestFrame("/After"), int32Bytes(14) + int32Bytes(3) + int32Bytes(6) + "/After");
  });
}

TEST(FrameBuffer, ThreadsWriteFramesSideBySideInBuffersOfTheirOwn) {
  std::atomic<int> ready{0};
  std::atomic<const char*> starts[2] = {{nullptr}, {nullptr}};
  auto writer = [&](int index) {
    const QByteArray path = index == 0 ? "/Deck/1/Play" : "/Mixer/Crossfader/Position";
    const QByteArray expected = int32Bytes(8 + path.size()) + int32Bytes(3) + int32Bytes(path.size()) + path;
    // 64 bytes exceed the larger request payload (8 + 26 = 34), so the loop below never moves the
    // buffer.
    starts[index] = FrameBuffer::begin(64).data();
    ++ready;
    // Neither thread goes on until both hold a buffer. Otherwise one could end early and its freed
    // address be handed to the other, making equal starts meaningless.
    while (ready < 2) {
    }
    for (int i = 0; i < 20000; ++i) {
      if (writeRequestFrame(path) != expected) {
        ADD_FAILURE() << "thread " << index << " saw a foreign frame";
        return;
      }
    }
  };
  std::thread first(writer, 0);
  std::thread second(writer, 1);
  first.join();
  second.join();
  EXPECT_NE(starts[0].load(), starts[1].load());
}

TEST(FrameBuffer, WritingAFrameAllocatesNothingOnceTheBufferIsLargeEnough) {
  if (!Activity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  onFreshThread([] {
    const char data[200] = {};
    const qint32 word = 42;
    // Grows the buffer before counting starts, to the largest frame of the loop: 200 data bytes
    // plus two words.
    FrameBuffer::begin(sizeof data + 8);
    {
      Activity::Scope counting;
      for (int size = 0; size <= int(sizeof data); size += 20) {
        FrameBuffer::Cursor frame = FrameBuffer::begin(size + 8);
        frame.append(&word, 4);
        frame.append(&word, 4);
        frame.append(data, size);
        frame.finish();
      }
      EXPECT_EQ(counting.counts().allocations(), 0) << counting.counts();
    }
    // The counter does see the buffer's own growth.
    Activity::Scope counting;
    FrameBuffer::begin(100000);
    EXPECT_GT(counting.counts().allocations(), 0);
  });
}

}  // namespace FrameBufferTestLocal
