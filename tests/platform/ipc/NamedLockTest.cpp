#include "IpcTestSupport.h"

#include "platform/ipc/NamedLock.h"
#include "platform/ipc/NamedLockBlock.h"
#include "platform/ipc/PosixName.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using IpcTest::HelperProcess;
using IpcTest::uniqueName;
using Velk::NamedLock;

namespace NamedLockTestLocal {

// Long enough for a blocked locker to show that it is blocked, short enough to keep the suite fast.
constexpr auto kBlockedFor = 200ms;
constexpr int kArrivesWithinMs = 5000;

QString shmPath(const QString& name) {
  return QStringLiteral("/dev/shm") + QString::fromUtf8(Velk::posixIpcName(Velk::kLockKind, name));
}

// Locks `lock` on a thread of its own, which unlocks again at once; true when it got the lock.
std::future<bool> lockOnOtherThread(NamedLock* lock) {
  return std::async(std::launch::async, [lock] {
    const bool locked = lock->lock(1000);
    if (locked)
      lock->unlock();
    return locked;
  });
}

// Waits until the helper of a "lock" command has attached and holds the lock.
void expectHolding(HelperProcess& holder) {
  ASSERT_EQ(holder.readLine(kArrivesWithinMs), "attached");
  ASSERT_EQ(holder.readLine(kArrivesWithinMs), "locked");
}

TEST(NamedLock, TwoLocksCreatedUnderOneNameShareOneMutex) {
  const QString name = uniqueName("lock");
  std::unique_ptr<NamedLock> first(NamedLock::create(name));
  std::unique_ptr<NamedLock> second(NamedLock::create(name));
  ASSERT_TRUE(first && second);

  ASSERT_TRUE(first->lock(1000));
  auto other = lockOnOtherThread(second.get());
  EXPECT_EQ(other.wait_for(kBlockedFor), std::future_status::timeout);
  first->unlock();
  ASSERT_EQ(other.wait_for(std::chrono::milliseconds(kArrivesWithinMs)), std::future_status::ready);
  EXPECT_TRUE(other.get());
}

TEST(NamedLock, OwningThreadMayLockAgain) {
  std::unique_ptr<NamedLock> lock(NamedLock::create(uniqueName("lock")));
  ASSERT_TRUE(lock);
  ASSERT_TRUE(lock->lock(1000));
  ASSERT_TRUE(lock->lock(1000));
  lock->unlock();
  auto other = lockOnOtherThread(lock.get());
  EXPECT_EQ(other.wait_for(kBlockedFor), std::future_status::timeout);
  lock->unlock();
  ASSERT_EQ(other.wait_for(std::chrono::milliseconds(kArrivesWithinMs)), std::future_status::ready);
  EXPECT_TRUE(other.get());
}

TEST(NamedLock, SecondProcessWaitsUntilTheFirstUnlocks) {
  const QString name = uniqueName("lock");
  std::unique_ptr<NamedLock> lock(NamedLock::create(name));
  ASSERT_TRUE(lock);
  ASSERT_TRUE(lock->lock(1000));

  HelperProcess helper({"lock", name.toStdString()});
  ASSERT_EQ(helper.readLine(kArrivesWithinMs), "attached");
  EXPECT_FALSE(helper.hasLineWithin(int(kBlockedFor.count()))) << "the helper got a held lock";
  lock->unlock();
  ASSERT_EQ(helper.readLine(kArrivesWithinMs), "locked");

  // Now the helper holds it and this process waits.
  auto waiter = lockOnOtherThread(lock.get());
  EXPECT_EQ(waiter.wait_for(kBlockedFor), std::future_status::timeout);
  helper.writeLine("unlock");
  EXPECT_EQ(helper.readLine(kArrivesWithinMs), "unlocked");
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kArrivesWithinMs)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(helper.waitForExit(kArrivesWithinMs), 0);
}

TEST(NamedLock, KilledHolderHandsTheLockToTheNextWaiter) {
  const QString name = uniqueName("lock");
  std::unique_ptr<NamedLock> lock(NamedLock::create(name));
  ASSERT_TRUE(lock);

  HelperProcess holder({"lock", name.toStdString()});
  ASSERT_NO_FATAL_FAILURE(expectHolding(holder));

  auto waiter = lockOnOtherThread(lock.get());
  EXPECT_EQ(waiter.wait_for(kBlockedFor), std::future_status::timeout);
  holder.kill(SIGKILL);
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kArrivesWithinMs)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());

  // The mutex stays usable: this thread and another process take it in turn.
  ASSERT_TRUE(lock->lock(1000));
  HelperProcess next({"lock", name.toStdString()});
  ASSERT_EQ(next.readLine(kArrivesWithinMs), "attached");
  EXPECT_FALSE(next.hasLineWithin(int(kBlockedFor.count())));
  lock->unlock();
  ASSERT_EQ(next.readLine(kArrivesWithinMs), "locked");
  next.writeLine("unlock");
  EXPECT_EQ(next.readLine(kArrivesWithinMs), "unlocked");
  EXPECT_EQ(next.waitForExit(kArrivesWithinMs), 0);
}

TEST(NamedLock, ObjectIsPrivateToTheUserAndGoesWithItsCreator) {
  const QString name = uniqueName("lock");
  const QByteArray path = shmPath(name).toUtf8();
  {
    std::unique_ptr<NamedLock> lock(NamedLock::create(name));
    ASSERT_TRUE(lock);
    struct stat status;
    ASSERT_EQ(stat(path.constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    std::unique_ptr<NamedLock> attached(NamedLock::attach(name));
    EXPECT_TRUE(attached);
  }
  EXPECT_NE(access(path.constData(), F_OK), 0);

  IpcTest::WarningCapture capture;
  EXPECT_EQ(NamedLock::attach(name), nullptr);
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings().first().startsWith(
      "class Velk::NamedLock *__cdecl Velk::NamedLock::attach(const class QString &,class QObject *) "
      "Cannot attach mutex \""))
      << capture.warnings().first().toStdString();
}

TEST(NamedLock, CreateReplacesAStaleObject) {
  const QString name = uniqueName("lock");
  const QByteArray posixName = Velk::posixIpcName(Velk::kLockKind, name);
  // Left behind by an earlier run: garbage where the mutex would be.
  const int fd = shm_open(posixName.constData(), O_RDWR | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  void* stale = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(stale, MAP_FAILED);
  memset(stale, 0xFF, 4096);
  munmap(stale, 4096);
  close(fd);

  std::unique_ptr<NamedLock> lock(NamedLock::create(name));
  ASSERT_TRUE(lock);
  struct stat status;
  ASSERT_EQ(stat(shmPath(name).toUtf8().constData(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_TRUE(lock->lock(1000));
  auto other = lockOnOtherThread(lock.get());
  EXPECT_EQ(other.wait_for(kBlockedFor), std::future_status::timeout);
  lock->unlock();
  EXPECT_TRUE(other.get());
}

TEST(NamedLock, IsDeletedWithItsParent) {
  auto* parent = new QObject;
  QPointer<NamedLock> lock = NamedLock::create(uniqueName("lock"), parent);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->parent(), parent);
  delete parent;
  EXPECT_TRUE(lock.isNull());
}

// How long a lock call may take beyond its time-out on a loaded machine before it counts as hung.
constexpr auto kLateBy = 2000ms;

// Calls lock(timeoutMs); whether it locked, with a test failure when it took longer than its
// time-out and kLateBy.
bool lockInTime(NamedLock& lock, int timeoutMs) {
  const auto started = std::chrono::steady_clock::now();
  const bool locked = lock.lock(timeoutMs);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(timeoutMs) + kLateBy);
  return locked;
}

// The other process can write anything into the lock's object: bytes that would read as a mutex of
// some kind, a mutex owned by a live thread, one whose owner died, all ones or all zeros. None of
// them decides who holds the lock: it still locks at once, still keeps another process out, and
// nothing aborts the process.
TEST(NamedLock, BytesWrittenIntoTheObjectNeitherBlockNorBreakIt) {
  const std::int32_t livePid = getpid();
  const std::int32_t deadPid = 0x3ffffff0;
  const struct {
    const char* label;
    std::function<void(unsigned char*, std::size_t)> scribble;
  } cases[] = {
      {"bytes 0x40", [](unsigned char* b, std::size_t n) { memset(b, 0x40, n); }},
      {"bytes 0xb0", [](unsigned char* b, std::size_t n) { memset(b, 0xb0, n); }},
      {"bytes 0xff", [](unsigned char* b, std::size_t n) { memset(b, 0xff, n); }},
      {"bytes zero", [](unsigned char* b, std::size_t n) { memset(b, 0x00, n); }},
      {"every word a live pid",
       [=](unsigned char* b, std::size_t n) {
         for (std::size_t at = 0; at + 4 <= n; at += 4)
           memcpy(b + at, &livePid, 4);
       }},
      {"every word a dead pid with flags",
       [=](unsigned char* b, std::size_t n) {
         const std::int32_t word = deadPid | std::int32_t(0xc0000000);
         for (std::size_t at = 0; at + 4 <= n; at += 4)
           memcpy(b + at, &word, 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const QString name = uniqueName("lock");
    std::unique_ptr<NamedLock> lock(NamedLock::create(name));
    ASSERT_TRUE(lock);
    const int fd = shm_open(Velk::posixIpcName(Velk::kLockKind, name).constData(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    struct stat status;
    ASSERT_EQ(fstat(fd, &status), 0);
    const std::size_t size = std::size_t(status.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(bytes, MAP_FAILED);
    c.scribble(static_cast<unsigned char*>(bytes), size);
    // The ready word stays, so that another process still attaches.
    static_cast<Velk::NamedLockBlock*>(bytes)->ready.store(Velk::kNamedLockReady);
    munmap(bytes, size);
    close(fd);

    ASSERT_TRUE(lockInTime(*lock, 200));
    HelperProcess helper({"lock", name.toStdString()});
    ASSERT_EQ(helper.readLine(kArrivesWithinMs), "attached");
    EXPECT_FALSE(helper.hasLineWithin(int(kBlockedFor.count()))) << "the helper got a held lock";
    lock->unlock();
    ASSERT_EQ(helper.readLine(kArrivesWithinMs), "locked");
    helper.writeLine("unlock");
    EXPECT_EQ(helper.readLine(kArrivesWithinMs), "unlocked");
    EXPECT_EQ(helper.waitForExit(kArrivesWithinMs), 0);
    EXPECT_TRUE(lockInTime(*lock, 200));
    lock->unlock();
  }
}

// A holder that is stopped (or stuck) keeps the lock, but a waiter gives up after its own time-out,
// whatever it is, and gets the lock once the holder lets go.
TEST(NamedLock, AStoppedHolderKeepsAWaiterNoLongerThanItsTimeOut) {
  const QString name = uniqueName("lock");
  std::unique_ptr<NamedLock> lock(NamedLock::create(name));
  ASSERT_TRUE(lock);
  HelperProcess holder({"lock", name.toStdString()});
  ASSERT_NO_FATAL_FAILURE(expectHolding(holder));
  holder.kill(SIGSTOP);

  for (const int timeoutMs : {0, 50, 200}) {
    SCOPED_TRACE(timeoutMs);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(lockInTime(*lock, timeoutMs));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(timeoutMs)) << "waited it out";
  }
  // A second thread of this process waiting meanwhile gives up as well.
  auto other = std::async(std::launch::async, [&] { return lockInTime(*lock, 100); });
  EXPECT_FALSE(other.get());

  holder.kill(SIGCONT);
  holder.writeLine("unlock");
  ASSERT_EQ(holder.readLine(kArrivesWithinMs), "unlocked");
  EXPECT_TRUE(lockInTime(*lock, 1000));
  lock->unlock();
  EXPECT_EQ(holder.waitForExit(kArrivesWithinMs), 0);
}

// Only the thread that holds the lock may release it; another thread's unlock says so and
// changes nothing.
TEST(NamedLock, UnlockByAThreadThatDoesNotHoldItIsRefused) {
  std::unique_ptr<NamedLock> lock(NamedLock::create(uniqueName("lock")));
  ASSERT_TRUE(lock);
  ASSERT_TRUE(lock->lock(1000));
  IpcTest::WarningCapture capture;
  std::async(std::launch::async, [&] { lock->unlock(); }).get();
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings().first().contains("Cannot release mutex")) << capture.warnings().first().toStdString();
  auto other = lockOnOtherThread(lock.get());
  EXPECT_EQ(other.wait_for(kBlockedFor), std::future_status::timeout) << "still held";
  lock->unlock();
  EXPECT_TRUE(other.get());
}

}  // namespace NamedLockTestLocal
