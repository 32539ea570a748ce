// The engine's side of the exchange objects: made fresh and zero-filled, replacing what another
// process left under the same names, and gone from /dev/shm with their manager.

#include "VstTestSupport.h"

#include "common/vstexchange/VstIpcManager.h"
#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/PosixName.h"
#include "platform/ipc/SharedMemoryMapping.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>

#include <cstring>
#include <memory>

using namespace Velk::VstExchange;

namespace {

const QString kKey = QStringLiteral("904172635581");

// The ring at `ring`: its current index, the reference count of slot 0, and whether slot 0 is all zero.
struct RingStart {
  std::int32_t current;
  std::int32_t slot0References;
  bool slot0Zero;
};

RingStart ringStart(const unsigned char* ring, int slotSize) {
  RingStart start;
  std::memcpy(&start.current, ring, 4);
  std::memcpy(&start.slot0References, ring + 4, 4);
  start.slot0Zero = std::all_of(ring + 8, ring + 8 + slotSize, [](unsigned char byte) { return byte == 0; });
  return start;
}

}  // namespace

TEST(VstIpcManager, CreateStartsBothRingsAtAZeroSlotAndReplacesAStaleSemaphore) {
  // Another process left the host semaphore of this key behind, with a count of 5.
  const QByteArray staleName = Velk::posixIpcName(Velk::kSemaphoreKind, hostSemaphoreName(kKey));
  sem_t* stale = sem_open(staleName.constData(), O_CREAT, 0600, 5u);
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);

  std::unique_ptr<Velk::VstIpcManager> manager(Velk::VstIpcManager::create(kKey));
  ASSERT_TRUE(manager);
  auto block = Velk::SharedMemoryMapping::attach(baseName(kKey), kBlockSize);
  ASSERT_TRUE(block);
  const auto* bytes = static_cast<const unsigned char*>(block->data());
  for (const auto& [offset, size] :
       {std::pair<std::size_t, int>{0, kHostSlotSize}, {kPluginRingOffset, kPluginSlotSize}}) {
    const RingStart start = ringStart(bytes + offset, size);
    EXPECT_EQ(start.current, 0);
    EXPECT_EQ(start.slot0References, 1);
    EXPECT_TRUE(start.slot0Zero);
  }
  // The fresh semaphore starts at 0: a try finds nothing.
  EXPECT_FALSE(manager->hostSemaphore()->lockUntil(timespec{0, 0}));
  block.reset();
  manager.reset();
  EXPECT_EQ(VstTest::exchangeNames(kKey), QStringList());
}

TEST(VstIpcManager, TheEngineWritesHostSlotsAndReadsPluginSlotsThatTheProgramSees) {
  std::unique_ptr<Velk::VstIpcManager> engine(Velk::VstIpcManager::create(kKey));
  ASSERT_TRUE(engine);
  std::unique_ptr<Velk::VstIpcManager> program(Velk::VstIpcManager::attach(kKey));
  ASSERT_TRUE(program);

  HostSlot* host = engine->hostSlotForWriting();
  ASSERT_TRUE(host);
  host->sequence = 42;
  engine->releaseHostSlot();
  const HostSlot* seen = program->hostSlotForReading();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->sequence, 42);
  program->releaseHostSlot();

  PluginSlot* plugin = program->pluginSlotForWriting();
  ASSERT_TRUE(plugin);
  plugin->processedSequence = 42;
  program->releasePluginSlot();
  const PluginSlot* answer = engine->pluginSlotForReading();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->processedSequence, 42);
  engine->releasePluginSlot();
}
