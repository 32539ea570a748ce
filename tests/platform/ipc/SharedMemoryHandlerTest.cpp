/*
 * Tests a ring of record slots in shared memory, where each slot has a reference count and one
 * index names the current slot. The current slot holds one reference; acquireRead() adds another
 * to it, while acquireWrite() takes a slot with count 0 and copies the current record into it.
 * publish() ends either: a reader drops its reference, a writer makes its slot current and drops
 * the reference of the previous one. The tests follow the counts, such as 1, 0, 0, through these
 * steps, then damage the index, use up the slots, run the ring between processes and block its
 * lock.
 */
#include "IpcTestSupport.h"

#include "platform/ipc/NamedLock.h"
#include "platform/ipc/SharedMemoryHandler.h"
#include "platform/ipc/SharedMemoryMapping.h"
#include "platform/ipc/SlotRingLayout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using IpcTest::HelperProcess;
using IpcTest::uniqueName;
using Velk::SharedMemoryHandler;
using Velk::SharedMemoryMapping;

namespace {

constexpr int kCount = 2;  // three slots, as the plug-in exchange uses them
constexpr int kSlotSize = 16;
constexpr int kGuardBytes = 64;  // after the ring: must never change
constexpr unsigned char kGuardByte = 0xA5;

// One ring in a real shared-memory block, with a writer's and a reader's handler on it (the reader
// attaches, as the other process would) and helpers to look at its words.
class SlotRing : public ::testing::Test {
protected:
  // A fatal assertion in here keeps the test body from running, so the tests can use mapping,
  // writer and reader without checking them.
  void SetUp() override {
    // Three slots of 16 bytes with a 4-byte count each, plus the 4-byte index: 3 * 20 + 4 = 64
    // bytes. The guard follows directly.
    ringBytes = SharedMemoryHandler::requiredSize(kCount, kSlotSize);
    mapping = SharedMemoryMapping::create(uniqueName("map"), std::size_t(ringBytes + kGuardBytes));
    ASSERT_TRUE(mapping);
    memory = static_cast<unsigned char*>(mapping->data());
    // Non-zero filler, so that create() has to set the counts and the index itself and cannot lean
    // on the zeros of a new mapping.
    std::memset(memory, 0xEE, std::size_t(ringBytes));  // whatever was there before
    std::memset(memory + ringBytes, kGuardByte, kGuardBytes);
    lockName = uniqueName("lock");
    // create() must come before attach(), because it is what initialises the ring the reader
    // joins.
    writer.reset(SharedMemoryHandler::create(kCount, kSlotSize, memory, lockName));
    ASSERT_TRUE(writer);
    reader.reset(SharedMemoryHandler::attach(kCount, kSlotSize, memory, lockName));
    ASSERT_TRUE(reader);
  }

  // Copies the bytes out rather than casting the pointer, which needs no int object at that
  // address.
  std::int32_t word(std::size_t offset) const {
    std::int32_t value;
    std::memcpy(&value, memory + offset, sizeof value);
    return value;
  }
  void setWord(std::size_t offset, std::int32_t value) { std::memcpy(memory + offset, &value, sizeof value); }

  int current() const { return word(Velk::SlotRingLayout::kCurrentOffset); }
  void setCurrent(int slot) { setWord(Velk::SlotRingLayout::kCurrentOffset, slot); }
  std::vector<int> counts() const {
    std::vector<int> result;
    // Runs up to and including kCount, as the ring has one slot more than its count argument.
    for (int slot = 0; slot <= kCount; ++slot)
      result.push_back(word(Velk::SlotRingLayout::refCountOffset(slot, kSlotSize)));
    return result;
  }
  unsigned char* slotData(int slot) const { return memory + Velk::SlotRingLayout::dataOffset(slot, kSlotSize); }
  // Covers slots, counts, index and guard, so comparing two snapshots reveals a change to any byte
  // of the block.
  std::vector<unsigned char> snapshot() const { return {memory, memory + ringBytes + kGuardBytes}; }
  bool guardIntact() const {
    for (int i = 0; i < kGuardBytes; ++i)
      if (memory[ringBytes + i] != kGuardByte)
        return false;
    return true;
  }

  int ringBytes = 0;
  // Declared before the handlers and therefore destroyed after them: they point into this memory.
  std::unique_ptr<SharedMemoryMapping> mapping;
  unsigned char* memory = nullptr;
  QString lockName;
  std::unique_ptr<SharedMemoryHandler> writer;
  std::unique_ptr<SharedMemoryHandler> reader;
};

using Counts = std::vector<int>;

}  // namespace

TEST(SlotRingSize, IsCountPlusOneSlotsWithTheirCountsAndTheCurrentIndex) {
  // 3 * (8356 + 4) + 4 = 25084. A count of 0 still means one slot: 4 + 4 + 4 = 12. Invalid
  // arguments, and sizes too large for an int like the last one, give -1.
  EXPECT_EQ(SharedMemoryHandler::requiredSize(2, 8356), 25084);
  EXPECT_EQ(SharedMemoryHandler::requiredSize(2, 9400), 28216);
  EXPECT_EQ(SharedMemoryHandler::requiredSize(0, 4), 12);
  EXPECT_EQ(SharedMemoryHandler::requiredSize(-1, 4), -1);
  EXPECT_EQ(SharedMemoryHandler::requiredSize(2, 0), -1);
  EXPECT_EQ(SharedMemoryHandler::requiredSize(1 << 20, 1 << 20), -1);
}

TEST_F(SlotRing, CreateStartsWithSlotZeroCurrent) {
  EXPECT_EQ(current(), 0);
  // The 1 is the reference that slot 0 holds for being current; without it a writer would take the
  // slot for free.
  EXPECT_EQ(counts(), (Counts{1, 0, 0}));
  EXPECT_EQ(writer->lock()->parent(), writer.get());
  EXPECT_EQ(writer->slotCount(), 3);
}

TEST_F(SlotRing, ReaderPinsTheCurrentSlotAndLetsItGo) {
  EXPECT_EQ(reader->acquireRead(), slotData(0));
  EXPECT_EQ(counts(), (Counts{2, 0, 0}));
  // Ending a read goes through publish() as well; here it only takes the reader's reference back,
  // from 2 to 1.
  reader->publish();
  EXPECT_EQ(counts(), (Counts{1, 0, 0}));
}

TEST_F(SlotRing, WriterFillsACopyOfTheCurrentRecordAndMakesItCurrent) {
  // 15 characters and the terminating zero fill the 16-byte slot exactly.
  std::memcpy(slotData(0), "newest record!!", kSlotSize);
  auto* slot = static_cast<unsigned char*>(writer->acquireWrite());
  EXPECT_EQ(slot, slotData(1));
  EXPECT_EQ(std::memcmp(slot, "newest record!!", kSlotSize), 0);
  // Slot 1 now carries the writer's reference, while readers still get slot 0 until publish().
  EXPECT_EQ(counts(), (Counts{1, 1, 0}));
  EXPECT_EQ(current(), 0);

  slot[0] = 'N';
  writer->publish();
  EXPECT_EQ(current(), 1);
  // The writer's reference on slot 1 stays and becomes that of the current slot; slot 0 loses its
  // own and is free again.
  EXPECT_EQ(counts(), (Counts{0, 1, 0}));
  auto* read = static_cast<unsigned char*>(reader->acquireRead());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::memcmp(read, "Newest record!!", kSlotSize), 0);
  reader->publish();
}

TEST_F(SlotRing, PinnedSlotIsNotReused) {
  ASSERT_TRUE(writer->acquireWrite());
  writer->publish();  // slot 1 current
  EXPECT_EQ(reader->acquireRead(), slotData(1));
  EXPECT_EQ(counts(), (Counts{0, 2, 0}));

  // Slots 0 and 2 are both free at this point, and the lower one is taken.
  EXPECT_EQ(writer->acquireWrite(), slotData(0));
  writer->publish();
  EXPECT_EQ(current(), 0);
  // Slot 1 went from 2 to 1: it is no longer current, but the reader's pin remains and keeps it
  // from being reused.
  EXPECT_EQ(counts(), (Counts{1, 1, 0}));

  EXPECT_EQ(writer->acquireWrite(), slotData(2));  // slot 1 is still pinned
  EXPECT_EQ(counts(), (Counts{1, 1, 1}));
  writer->publish();
  EXPECT_EQ(counts(), (Counts{0, 1, 1}));
  reader->publish();
  EXPECT_EQ(counts(), (Counts{0, 0, 1}));
  EXPECT_EQ(current(), 2);
  EXPECT_TRUE(guardIntact());
}

TEST_F(SlotRing, WithoutAFreeSlotAWriteFailsAndChangesNothing) {
  // One reader and one writer cannot use up three slots: one is current, one may be pinned, and
  // one is left to write. It takes a second reader and a second writer to get there.
  std::unique_ptr<SharedMemoryHandler> secondReader(SharedMemoryHandler::attach(kCount, kSlotSize, memory, lockName));
  ASSERT_TRUE(secondReader);
  ASSERT_TRUE(writer->acquireWrite());
  writer->publish();  // 0, 1, 0
  ASSERT_EQ(reader->acquireRead(), slotData(1));
  ASSERT_TRUE(writer->acquireWrite());
  writer->publish();  // slot 0 current: 1, 1, 0
  ASSERT_EQ(secondReader->acquireRead(), slotData(0));
  ASSERT_EQ(writer->acquireWrite(), slotData(2));  // every slot held: 2, 1, 1
  EXPECT_EQ(counts(), (Counts{2, 1, 1}));

  std::unique_ptr<SharedMemoryHandler> secondWriter(SharedMemoryHandler::attach(kCount, kSlotSize, memory, lockName));
  ASSERT_TRUE(secondWriter);
  // Taken after attach(), so the comparison covers just the failed acquire and the publish that
  // follows it.
  const auto before = snapshot();
  EXPECT_EQ(secondWriter->acquireWrite(), nullptr);
  // Having no free slot is reported with the same value as a bad index.
  EXPECT_EQ(secondWriter->lastFailure(), SharedMemoryHandler::Failure::Damaged);
  EXPECT_EQ(snapshot(), before);
  secondWriter->publish();  // ends nothing
  EXPECT_EQ(snapshot(), before);

  writer->publish();
  EXPECT_EQ(current(), 2);
  // Slot 2 keeps its reference as the current slot, and slot 0 drops from 2 to 1, which is the
  // second reader's pin.
  EXPECT_EQ(counts(), (Counts{1, 1, 1}));
}

TEST_F(SlotRing, ReadOfACurrentIndexOutsideTheRingFailsAndItsPublishDoesNothing) {
  // Valid indexes are 0 to 2. The value 3 is the first one past the end, and the large ones would
  // lead far outside the block if they were used to compute an address.
  for (int bad : {3, -1, 1000000, -1000000}) {
    setCurrent(bad);
    // Includes the bad index, so the test also shows that a failed read does not repair it.
    const auto before = snapshot();
    EXPECT_EQ(reader->acquireRead(), nullptr) << bad;
    EXPECT_EQ(reader->lastFailure(), SharedMemoryHandler::Failure::Damaged) << bad;
    reader->publish();
    EXPECT_EQ(snapshot(), before) << bad;
  }
}

TEST_F(SlotRing, WriteOverACurrentIndexOutsideTheRingFailsAndItsPublishDoesNothing) {
  for (int bad : {3, -1, 1000000}) {
    setCurrent(bad);
    const auto before = snapshot();
    EXPECT_EQ(writer->acquireWrite(), nullptr) << bad;
    EXPECT_EQ(writer->lastFailure(), SharedMemoryHandler::Failure::Damaged) << bad;
    EXPECT_EQ(snapshot(), before) << bad;
    writer->publish();
    EXPECT_EQ(snapshot(), before) << bad;
    EXPECT_EQ(current(), bad);
  }
}

TEST_F(SlotRing, FailedAcquireForgetsTheSlotOfTheAcquireBefore) {
  ASSERT_EQ(reader->acquireRead(), slotData(0));
  reader->publish();
  // From here each acquire fails. A handler that still remembered slot 0 would take its count from
  // 1 to 0, and a writer could then overwrite the current record.
  setCurrent(7);
  EXPECT_EQ(reader->acquireRead(), nullptr);
  reader->publish();  // must not release slot 0 a second time
  EXPECT_EQ(counts(), (Counts{1, 0, 0}));

  // The same for the writer: a remembered slot 1 would be written over the bad index by the second
  // publish.
  setCurrent(0);
  ASSERT_EQ(writer->acquireWrite(), slotData(1));
  writer->publish();  // 0, 1, 0
  setCurrent(-5);
  EXPECT_EQ(writer->acquireWrite(), nullptr);
  writer->publish();  // must not make slot 1 current again
  EXPECT_EQ(current(), -5);
  EXPECT_EQ(counts(), (Counts{0, 1, 0}));
}

TEST_F(SlotRing, PublishWithoutAcquireAndASecondPublishDoNothing) {
  const auto before = snapshot();
  writer->publish();
  reader->publish();
  EXPECT_EQ(snapshot(), before);

  ASSERT_TRUE(reader->acquireRead());
  reader->publish();
  // A second release would bring the current slot's count from 1 to 0.
  reader->publish();
  EXPECT_EQ(snapshot(), before);
}

TEST(SlotRingGeometry, RejectsSlotsThatWouldMisalignTheCounts) {
  // Aligned to 4 so that each call below is refused for one reason: a slot size that is no
  // multiple of 4, a start that is off by 2, and a negative count.
  alignas(4) unsigned char memory[64] = {};
  IpcTest::WarningCapture capture;
  EXPECT_EQ(SharedMemoryHandler::create(2, 6, memory, uniqueName("lock")), nullptr);
  EXPECT_EQ(SharedMemoryHandler::create(2, 4, memory + 2, uniqueName("lock")), nullptr);
  EXPECT_EQ(SharedMemoryHandler::create(-1, 4, memory, uniqueName("lock")), nullptr);
  EXPECT_EQ(capture.warnings().size(), 3);
  EXPECT_TRUE(
      capture.warnings().first().startsWith("class Velk::SharedMemoryHandler *__cdecl "
                                            "Velk::SharedMemoryHandler::create(int,int,void *,const class QString &) "))
      << capture.warnings().first().toStdString();
}

// The plug-in exchange's block: two rings in one mapping, the second right after the first, each
// written by one process and read by the other.
TEST(SlotRingAcrossProcesses, EachSideReadsWhatTheOtherWrote) {
  constexpr int kHostSlot = 8356;
  constexpr int kPluginSlot = 9400;
  const int hostRingBytes = SharedMemoryHandler::requiredSize(kCount, kHostSlot);
  const int size = hostRingBytes + SharedMemoryHandler::requiredSize(kCount, kPluginSlot);
  // 25084 + 28216. The first part is a multiple of 4, so the second ring, which starts right
  // behind it, is aligned too.
  ASSERT_EQ(size, 53300);

  const QString mappingName = uniqueName("map");
  const QString hostLock = uniqueName("hs");
  const QString pluginLock = uniqueName("pl");
  auto mapping = SharedMemoryMapping::create(mappingName, std::size_t(size));
  ASSERT_TRUE(mapping);
  auto* memory = static_cast<unsigned char*>(mapping->data());
  // Both rings are initialised here before a helper starts; the helpers are given the mapping's
  // name and size, the ring's offset and geometry, and its lock.
  std::unique_ptr<SharedMemoryHandler> hostRing(SharedMemoryHandler::create(kCount, kHostSlot, memory, hostLock));
  std::unique_ptr<SharedMemoryHandler> pluginRing(
      SharedMemoryHandler::create(kCount, kPluginSlot, memory + hostRingBytes, pluginLock));
  ASSERT_TRUE(hostRing && pluginRing);

  const std::string mappingArgument = mappingName.toStdString();
  HelperProcess pluginWriter({"ring-write", mappingArgument, std::to_string(size), std::to_string(hostRingBytes), "2",
                              std::to_string(kPluginSlot), pluginLock.toStdString(), "4242"});
  ASSERT_EQ(pluginWriter.readLine(5000), "written");
  EXPECT_EQ(pluginWriter.waitForExit(5000), 0);
  // The writer has exited by now, so the record is read from shared memory after its author is
  // gone.
  void* pluginSlot = pluginRing->acquireRead();
  ASSERT_NE(pluginSlot, nullptr);
  std::int32_t value;
  std::memcpy(&value, pluginSlot, sizeof value);
  EXPECT_EQ(value, 4242);
  pluginRing->publish();

  void* hostSlot = hostRing->acquireWrite();
  ASSERT_NE(hostSlot, nullptr);
  value = 777;
  std::memcpy(hostSlot, &value, sizeof value);
  hostRing->publish();
  HelperProcess hostReader({"ring-read", mappingArgument, std::to_string(size), "0", "2", std::to_string(kHostSlot),
                            hostLock.toStdString()});
  EXPECT_EQ(hostReader.readLine(5000), "777");
  EXPECT_EQ(hostReader.waitForExit(5000), 0);
}

// The other process stopped while it held the ring's lock: each acquire and publish waits no longer
// than the time-out it was given and fails as it would without the lock, an acquire telling that
// from damage. A written slot whose publish found the lock taken is let go, so the ring keeps its
// free slots for when the lock is back.
TEST_F(SlotRing, ALockHeldByAStoppedProcessFailsEachCallWithinItsTimeOut) {
  // Has to happen first: once the holder owns the lock, this acquire would fail as well.
  ASSERT_TRUE(writer->acquireWrite());  // slot 1, published once the holder has the lock
  HelperProcess holder({"lock", lockName.toStdString()});
  ASSERT_EQ(holder.readLine(5000), "attached");
  ASSERT_EQ(holder.readLine(5000), "locked");
  // A stopped process keeps the lock but cannot react, so nothing but the time-out can end the
  // calls below.
  holder.kill(SIGSTOP);

  // Allows two seconds on top of the time-out for a busy machine, and uses the steady clock so
  // that a change of the system time cannot disturb the measurement.
  auto withinTimeOut = [](int timeoutMs, const std::function<void()>& call) {
    const auto started = std::chrono::steady_clock::now();
    call();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(timeoutMs + 2000)) << timeoutMs;
  };
  withinTimeOut(200, [&] { writer->publish(200); });
  EXPECT_EQ(current(), 0) << "not published";
  EXPECT_EQ(counts(), (Counts{1, 0, 0})) << "the written slot let go";
  withinTimeOut(100, [&] { EXPECT_EQ(reader->acquireRead(100), nullptr); });
  EXPECT_EQ(reader->lastFailure(), SharedMemoryHandler::Failure::LockTimedOut);
  withinTimeOut(100, [&] { EXPECT_EQ(writer->acquireWrite(100), nullptr); });
  EXPECT_EQ(writer->lastFailure(), SharedMemoryHandler::Failure::LockTimedOut);
  // With 0 the call tries the lock once and does not wait for it.
  withinTimeOut(0, [&] { EXPECT_EQ(writer->acquireWrite(0), nullptr); });
  EXPECT_EQ(counts(), (Counts{1, 0, 0}));

  // The holder must run again before it can read the "unlock" line.
  holder.kill(SIGCONT);
  holder.writeLine("unlock");
  ASSERT_EQ(holder.readLine(5000), "unlocked");
  EXPECT_EQ(holder.waitForExit(5000), 0);
  // Getting slot 1 again proves that the timed-out publish released it; a leaked reference would
  // have pushed the writer on to slot 2. The success also resets lastFailure() to None.
  ASSERT_EQ(writer->acquireWrite(), slotData(1));
  EXPECT_EQ(writer->lastFailure(), SharedMemoryHandler::Failure::None);
  writer->publish();
  EXPECT_EQ(current(), 1);
  EXPECT_EQ(counts(), (Counts{0, 1, 0}));
}
