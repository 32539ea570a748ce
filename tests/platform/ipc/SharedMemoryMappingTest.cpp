/*
 * Tests a named block of shared memory: create() makes it zero-filled and readable by its user
 * alone, attach() opens an existing one of sufficient size. The name lasts as long as a creator
 * lives, while the memory stays usable for whoever has it mapped. Failures of attach() are told
 * apart by errno.
 */
#include "IpcTestSupport.h"

#include "platform/ipc/PosixName.h"
#include "platform/ipc/SharedMemoryMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using IpcTest::uniqueName;
using Velk::SharedMemoryMapping;

namespace SharedMemoryMappingTestLocal {

constexpr std::size_t kSize = 53300;

QByteArray shmPath(const QString& name) {
  // posixIpcName() already begins with a slash, so none is added between directory and name.
  return "/dev/shm" + Velk::posixIpcName(Velk::kMappingKind, name);
}

bool allZero(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

TEST(SharedMemoryMapping, CreatedBlockIsZeroFilledPrivateAndSharedWithAttachers) {
  const QString name = uniqueName("map");
  auto created = SharedMemoryMapping::create(name, kSize);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->size(), kSize);
  EXPECT_EQ(created->name(), name);
  EXPECT_TRUE(allZero(created->data(), kSize));
  struct stat status;
  ASSERT_EQ(stat(shmPath(name).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(std::size_t(status.st_size), kSize);

  auto attached = SharedMemoryMapping::attach(name, kSize);
  ASSERT_TRUE(attached);
  // The last byte is used because it shows that both mappings reach the full size.
  static_cast<unsigned char*>(created->data())[kSize - 1] = 0x5A;
  EXPECT_EQ(static_cast<unsigned char*>(attached->data())[kSize - 1], 0x5A);

  // Cleared first, so that a value left by an earlier call cannot pass for the result of attach().
  errno = 0;
  // One byte too many is refused even though 53300 and 53301 bytes take the same number of
  // 4096-byte pages, so the check uses the exact size.
  EXPECT_FALSE(SharedMemoryMapping::attach(name, kSize + 1));
  EXPECT_EQ(errno, EINVAL);
}

TEST(SharedMemoryMapping, CreatorUnlinksTheNameAndAttachersKeepTheirMemory) {
  const QString name = uniqueName("map");
  auto created = SharedMemoryMapping::create(name, kSize);
  auto attached = SharedMemoryMapping::attach(name, kSize);
  ASSERT_TRUE(created && attached);
  // Removing the name stops new attachers with ENOENT, but the system keeps the memory until the
  // last mapping is gone.
  created.reset();
  EXPECT_NE(access(shmPath(name).constData(), F_OK), 0);
  static_cast<unsigned char*>(attached->data())[0] = 1;  // still mapped

  errno = 0;
  EXPECT_FALSE(SharedMemoryMapping::attach(name, kSize));
  EXPECT_EQ(errno, ENOENT);
}

TEST(SharedMemoryMapping, CreatingANameTwiceOpensOneBlock) {
  const QString name = uniqueName("map");
  auto first = SharedMemoryMapping::create(name, kSize);
  // While the first creator lives, the second create() must join its block and not replace it as
  // stale. The name then goes with the last of the two.
  auto second = SharedMemoryMapping::create(name, kSize);
  ASSERT_TRUE(first && second);
  static_cast<unsigned char*>(first->data())[100] = 7;
  EXPECT_EQ(static_cast<unsigned char*>(second->data())[100], 7);
  first.reset();
  EXPECT_EQ(access(shmPath(name).constData(), F_OK), 0) << "unlinked while a creator still lives";
  second.reset();
  EXPECT_NE(access(shmPath(name).constData(), F_OK), 0);
}

TEST(SharedMemoryMapping, CreateReplacesAStaleBlock) {
  const QString name = uniqueName("map");
  const QByteArray posixName = Velk::posixIpcName(Velk::kMappingKind, name);
  // Builds a leftover that differs in each checked respect: 64 bytes long, not all zero, and
  // created with mode 0644. close() leaves the name in place, as a process that ended early would.
  const int fd = shm_open(posixName.constData(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 64), 0);
  ASSERT_EQ(write(fd, "stale", 5), 5);
  close(fd);

  auto created = SharedMemoryMapping::create(name, kSize);
  ASSERT_TRUE(created);
  EXPECT_TRUE(allZero(created->data(), kSize));
  struct stat status;
  ASSERT_EQ(stat(shmPath(name).constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace SharedMemoryMappingTestLocal
