// The frame writers' scratch buffer: frames come out byte-exact, each thread has its own buffer,
// and once a thread's buffer is large enough writing a frame allocates nothing.

#include "common/state/messaging/FrameBuffer.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

QByteArray int32Bytes(qint32 value) {
  QByteArray bytes(4, Qt::Uninitialized);
  qToLittleEndian(value, bytes.data());
  return bytes;
}

// Builds the frame of a request for path: type 3, path length, path.
QByteArray writeRequestFrame(const QByteArray& path) {
  const qint32 type = 3;
  const qint32 length = path.size();
  FrameBuffer::Cursor frame = FrameBuffer::begin(8 + length);
  frame.append(&type, 4);
  frame.append(&length, 4);
  frame.append(path.constData(), length);
  frame.finish();
  return QByteArray(frame.data(), frame.frameSize());
}

// Runs body on a thread of its own, so that it starts without a frame buffer.
template <class Body>
void onFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

}  // namespace

// Address and thread sanitizers bring their own allocator and intercept malloc themselves: a second
// definition here would bypass them (the executable crashes at start under the thread sanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELK_SANITIZER_OWNS_ALLOCATOR 1
#endif

#if !defined(VELK_SANITIZER_OWNS_ALLOCATOR)
// Counts the heap allocations of the calling thread while counting is on. The test executable
// replaces the C allocator's entry points with these forwarders, so that Qt's containers are
// counted too (they allocate through malloc and realloc).
static thread_local bool countingAllocations = false;
static thread_local int allocationCount = 0;

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);

void* malloc(size_t size) noexcept {
  if (countingAllocations)
    ++allocationCount;
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
  if (countingAllocations)
    ++allocationCount;
  return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) noexcept {
  if (countingAllocations)
    ++allocationCount;
  return __libc_realloc(memory, size);
}
void free(void* memory) noexcept {
  __libc_free(memory);
}
}
#endif

TEST(FrameBuffer, FrameIsTheLengthWordThenThePayload) {
  EXPECT_EQ(writeRequestFrame("/Ping"), int32Bytes(13) + int32Bytes(3) + int32Bytes(5) + "/Ping");
  EXPECT_EQ(writeRequestFrame(""), int32Bytes(8) + int32Bytes(3) + int32Bytes(0));
}

TEST(FrameBuffer, BufferGrowsToTheLargestFrameAndNeverShrinks) {
  onFreshThread([] {
    EXPECT_EQ(FrameBuffer::begin(10).bufferSize(), 14);
    FrameBuffer::Cursor large = FrameBuffer::begin(100);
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
    starts[index] = FrameBuffer::begin(64).data();
    ++ready;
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
#if defined(VELK_SANITIZER_OWNS_ALLOCATOR)
  GTEST_SKIP() << "the sanitizer owns the allocator";
#else
  onFreshThread([] {
    const char data[200] = {};
    const qint32 word = 42;
    FrameBuffer::begin(sizeof data + 8);
    countingAllocations = true;
    for (int size = 0; size <= int(sizeof data); size += 20) {
      FrameBuffer::Cursor frame = FrameBuffer::begin(size + 8);
      frame.append(&word, 4);
      frame.append(&word, 4);
      frame.append(data, size);
      frame.finish();
    }
    countingAllocations = false;
    EXPECT_EQ(allocationCount, 0);

    // The counter does see the buffer's own growth.
    countingAllocations = true;
    FrameBuffer::begin(100000);
    countingAllocations = false;
    EXPECT_GT(allocationCount, 0);
  });
#endif
}
