// The received-bytes store: bytes appended in pieces of many sizes must read back exactly, from
// any position, across chunk boundaries and after the front has been discarded.

#include "common/state/messaging/RingBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using Velk::RingBuffer;

namespace RingBufferTestLocal {

// Plain numbers in the tests, such as 60000 followed by 10000, cross a boundary because a chunk is
// 65536 bytes. If ChunkSize changes, they have to be chosen again.
constexpr int kChunk = RingBuffer::ChunkSize;

// Bytes exactly one chunk apart differ: i * 31 is the same for both as a char, but i / 251 grows
// by 261 or 262, which leaves a difference of 5 or 6. Reading from the wrong chunk therefore
// shows.
QByteArray pattern(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i)
    bytes[i] = char(i * 31 + i / 251);
  return bytes;
}

// Expects a closed buffer and closes it again, so it can be called repeatedly. Unbuffered keeps
// QIODevice from reading ahead into a buffer of its own, so the reads go to the store itself. A
// position equal to the size is valid and gives an empty result.
QByteArray readAllFrom(RingBuffer& buffer, qint64 position) {
  buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  EXPECT_TRUE(buffer.seek(position));
  const QByteArray bytes = buffer.readAll();
  buffer.close();
  return bytes;
}

// Two full chunks and a third partly filled: boundaries at 65536 and 131072.
class ThreeChunks : public ::testing::Test {
protected:
  ThreeChunks() : stream(pattern(2 * kChunk + 1000)) {
    buffer.appendData(stream.constData(), kChunk);
    buffer.appendData(stream.constData() + kChunk, kChunk);
    buffer.appendData(stream.constData() + 2 * kChunk, 1000);
  }
  // Tests may consume the buffer freely, as each gets a fresh fixture; the constant stream is what
  // they compare with.
  const QByteArray stream;
  RingBuffer buffer;
};

TEST(RingBufferAppend, AppendsOfAnySizeReadBackInOrder) {
  const std::vector<std::vector<int>> sequences = {
      {1},
      {60000, 10000},         // the second append first fills the rest of the first chunk
      {200000},               // one append larger than a chunk
      {1, kChunk - 1, 1, 5},  // exactly one full chunk, then a new one
      {kChunk, kChunk},
      {3000, 3000, 70000, 1, 130000},
  };
  for (const std::vector<int>& sizes : sequences) {
    const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
    SCOPED_TRACE(testing::Message() << sizes.size() << " appends, " << total << " bytes");
    const QByteArray stream = pattern(total);
    RingBuffer buffer;
    int offset = 0;
    for (int size : sizes) {
      buffer.appendData(stream.constData() + offset, size);
      offset += size;
    }
    EXPECT_EQ(buffer.size(), total);
    EXPECT_EQ(readAllFrom(buffer, 0), stream);

    // Small reads walk across every chunk boundary.
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // 65536 is no multiple of 7: the read at 65534 takes 2 bytes from the first chunk and 5 from
    // the second.
    QByteArray pieces;
    for (QByteArray piece = buffer.read(7); !piece.isEmpty(); piece = buffer.read(7))
      pieces += piece;
    buffer.close();
    EXPECT_EQ(pieces, stream);
  }
}

TEST(RingBufferAppend, BytesAppendedWhileTheCursorIsAtTheEndAreReadNext) {
  RingBuffer buffer;
  buffer.appendData("abc", 3);
  buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  EXPECT_EQ(buffer.readAll(), "abc");
  // Appended while the device is open: the cursor stays at 3 and the size becomes 6, so the next
  // read starts at "d".
  buffer.appendData("def", 3);
  EXPECT_EQ(buffer.readAll(), "def");
  EXPECT_TRUE(buffer.atEnd());
}

TEST(RingBufferAppend, EmptyBufferReadsNothing) {
  RingBuffer buffer;
  // Positions and seeking, which the other tests use, need a random-access device.
  EXPECT_FALSE(buffer.isSequential());
  buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_TRUE(buffer.atEnd());
  EXPECT_TRUE(buffer.read(10).isEmpty());
}

TEST_F(ThreeChunks, SeekLandsOnTheByteAtThatPosition) {
  const qint64 size = stream.size();
  for (qint64 position : {qint64(0), qint64(1), qint64(kChunk - 1), qint64(kChunk), qint64(kChunk + 1),
                          qint64(2 * kChunk - 1), qint64(2 * kChunk), size - 1, size}) {
    SCOPED_TRACE(testing::Message() << "position " << position);
    buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    ASSERT_TRUE(buffer.seek(position));
    EXPECT_EQ(buffer.bytesAvailable(), size - position);
    // From kChunk - 1, one byte comes from the first chunk and 15 from the second. Near the end
    // both sides are cut short: one byte at size - 1, none at size.
    EXPECT_EQ(buffer.read(16), stream.mid(int(position), 16));
    buffer.close();
  }
}

TEST_F(ThreeChunks, SeekOutsideTheBytesIsRefused) {
  buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  // The size itself is a valid position, one more is not. A refused seek must leave the cursor
  // where it was.
  EXPECT_FALSE(buffer.seek(stream.size() + 1));
  EXPECT_EQ(buffer.pos(), 0);
  EXPECT_EQ(buffer.read(4), stream.left(4));
}

TEST_F(ThreeChunks, DiscardRemovesBytesFromTheFront) {
  const int size = stream.size();
  // Covers both sides of the first chunk boundary, and more bytes than are held, which empties the
  // buffer.
  for (int n : {0, 1, kChunk - 1, kChunk, kChunk + 1, 2 * kChunk, size - 1, size, size + 10}) {
    SCOPED_TRACE(testing::Message() << "discard " << n);
    RingBuffer local;
    local.appendData(stream.constData(), kChunk);
    local.appendData(stream.constData() + kChunk, size - kChunk);
    local.discard(n);
    const int left = qMax(size - n, 0);
    EXPECT_EQ(local.size(), left);
    EXPECT_EQ(readAllFrom(local, 0), stream.mid(qMin(n, size)));
    // Positions count from the new front, and the buffer keeps taking bytes behind it.
    if (left > 0) {
      local.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
      // After discarding kChunk + 1 of the 132072 bytes, 66535 are left and position 66534 is the
      // last byte of the stream.
      ASSERT_TRUE(local.seek(left - 1));
      EXPECT_EQ(local.read(1), stream.right(1));
      local.close();
    }
    // Runs for the emptied buffer too, which must accept bytes again and read back just "more".
    local.appendData("more", 4);
    EXPECT_EQ(readAllFrom(local, 0), stream.mid(qMin(n, size)) + "more");
  }
}

TEST_F(ThreeChunks, DiscardsInStepsAcrossChunkBoundaries) {
  int discarded = 0;
  // The third step ends exactly at the end of the second chunk.
  for (int step : {40000, 40000, 2 * kChunk - 80000, 1, 500}) {
    buffer.discard(step);
    discarded += step;
    SCOPED_TRACE(testing::Message() << "after discarding " << discarded);
    EXPECT_EQ(buffer.size(), stream.size() - discarded);
    EXPECT_EQ(readAllFrom(buffer, 0), stream.mid(discarded));
    EXPECT_EQ(readAllFrom(buffer, 100), stream.mid(discarded + 100));
  }
}

TEST_F(ThreeChunks, DiscardWhileOpenRestartsReadingAtTheNewFront) {
  buffer.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  buffer.read(1000);
  // Removes the 1000 bytes already read along with the rest of the first chunk, so the old cursor
  // has no byte to stand for. Reading goes on at what was position 65536.
  buffer.discard(kChunk);
  EXPECT_EQ(buffer.pos(), 0);
  EXPECT_EQ(buffer.read(8), stream.mid(kChunk, 8));
}

}  // namespace RingBufferTestLocal
