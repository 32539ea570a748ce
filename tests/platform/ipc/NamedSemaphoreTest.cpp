/*
 * Exercises a counting semaphore that threads and processes share by name: wake() adds one to the
 * count, lock() takes one away or waits up to its time-out in milliseconds. The tests drive it
 * from one thread, from a second thread and from a helper process, and compare the warnings it
 * logs on failure. Others look at the POSIX object underneath: its permissions, its removal with
 * the creator, and a leftover of the same name.
 */
#include "IpcTestSupport.h"

#include "platform/ipc/NamedSemaphore.h"
#include "platform/ipc/PosixName.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using IpcTest::HelperProcess;
using IpcTest::uniqueName;
using IpcTest::WarningCapture;
using Velk::NamedSemaphore;

namespace NamedSemaphoreTestLocal {

// Upper bound for events that come from another thread or process. A passing test goes on as soon
// as the event arrives, so a generous value costs nothing.
constexpr int kArrivesWithinMs = 5000;
// Compared as a whole string, signature included, so a change to the message in lock() has to be
// repeated here.
const QString kTimeoutWarning =
    QStringLiteral("bool __thiscall Velk::NamedSemaphore::lock(int) Timeout while waiting for semaphore");

// The caller owns the result. It is null when create() fails, which is why each test asserts it
// before use.
std::unique_ptr<NamedSemaphore> createSemaphore() {
  return std::unique_ptr<NamedSemaphore>(NamedSemaphore::create(uniqueName("sem")));
}

// /dev/shm/sem.<name without its slash>: where glibc keeps a named semaphore.
QByteArray semaphorePath(const QString& name) {
  // mid(1) drops the leading slash: "/velk-1000-sem-x" becomes "/dev/shm/sem.velk-1000-sem-x".
  return "/dev/shm/sem." + Velk::posixIpcName(Velk::kSemaphoreKind, name).mid(1);
}

TEST(NamedSemaphore, LockTimesOutWithAWarning) {
  auto semaphore = createSemaphore();
  ASSERT_TRUE(semaphore);
  WarningCapture capture;
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(semaphore->lock(10));
  const qint64 elapsed = timer.elapsed();
  // One millisecond under the time-out, to leave room for rounding to whole milliseconds.
  EXPECT_GE(elapsed, 9);
  EXPECT_LT(elapsed, 2000);
  EXPECT_EQ(capture.warnings(), QStringList{kTimeoutWarning});
}

TEST(NamedSemaphore, OneWakeLetsOneLockThrough) {
  auto semaphore = createSemaphore();
  ASSERT_TRUE(semaphore);
  WarningCapture capture;
  // The wake comes before any lock and must be remembered: the count goes from 0 to 1, the first
  // lock takes it back to 0, and the second finds nothing and times out.
  semaphore->wake();
  EXPECT_TRUE(semaphore->lock(10));
  EXPECT_TRUE(capture.warnings().isEmpty());
  EXPECT_FALSE(semaphore->lock(10));
  EXPECT_EQ(capture.warnings(), QStringList{kTimeoutWarning});
}

TEST(NamedSemaphore, ThreeWakesLetThreeLocksThrough) {
  auto semaphore = createSemaphore();
  ASSERT_TRUE(semaphore);
  WarningCapture capture;
  for (int i = 0; i < 3; ++i)
    semaphore->wake();
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(semaphore->lock(10)) << "lock " << i;
  EXPECT_FALSE(semaphore->lock(10));
  EXPECT_EQ(capture.warnings(), QStringList{kTimeoutWarning});
}

TEST(NamedSemaphore, NegativeTimeOutWaitsUntilWoken) {
  auto semaphore = createSemaphore();
  ASSERT_TRUE(semaphore);
  // waiter is declared after semaphore, so it is destroyed first; its destructor waits for the
  // thread, which therefore cannot outlive the semaphore it locks.
  auto waiter = std::async(std::launch::async, [&] { return semaphore->lock(-1); });
  // Still blocked after 200 ms shows that -1 is not treated as a time-out that has already passed.
  EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
  semaphore->wake();
  ASSERT_EQ(waiter.wait_for(std::chrono::milliseconds(kArrivesWithinMs)), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
}

TEST(NamedSemaphore, CountStopsAtItsMaximum) {
  auto semaphore = createSemaphore();
  ASSERT_TRUE(semaphore);
  WarningCapture capture;
  for (int i = 0; i < NamedSemaphore::kMaximumCount; ++i)
    semaphore->wake();
  EXPECT_TRUE(capture.warnings().isEmpty());
  // One wake beyond the maximum must be refused with a single warning and leave the count as it
  // is.
  semaphore->wake();
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings().first().startsWith(
      "void __thiscall Velk::NamedSemaphore::wake(void) Couldn't signal semaphore: \""))
      << capture.warnings().first().toStdString();

  // Exactly kMaximumCount locks succeed and the next fails, so the refused wake added nothing. A
  // time-out of 0 only tries, which keeps the loop from waiting.
  for (int i = 0; i < NamedSemaphore::kMaximumCount; ++i)
    ASSERT_TRUE(semaphore->lock(0)) << "lock " << i;
  EXPECT_FALSE(semaphore->lock(0));
}

TEST(NamedSemaphore, TwoSemaphoresCreatedUnderOneNameShareTheCount) {
  const QString name = uniqueName("sem");
  std::unique_ptr<NamedSemaphore> first(NamedSemaphore::create(name));
  std::unique_ptr<NamedSemaphore> second(NamedSemaphore::create(name));
  ASSERT_TRUE(first && second);
  first->wake();
  EXPECT_TRUE(second->lock(1000));
  first.reset();
  // The name lives on with its second creator.
  std::unique_ptr<NamedSemaphore> attached(NamedSemaphore::attach(name));
  ASSERT_TRUE(attached);
  attached->wake();
  EXPECT_TRUE(second->lock(1000));
}

TEST(NamedSemaphore, SecondProcessWakesTheFirst) {
  const QString name = uniqueName("sem");
  std::unique_ptr<NamedSemaphore> semaphore(NamedSemaphore::create(name));
  ASSERT_TRUE(semaphore);
  // The helper is asked for two wakes, matched by the two locks below. Wakes are counted, so it
  // does not matter if both arrive before the first lock.
  HelperProcess helper({"wake", name.toStdString(), "2"});
  EXPECT_TRUE(semaphore->lock(kArrivesWithinMs));
  EXPECT_TRUE(semaphore->lock(kArrivesWithinMs));
  EXPECT_EQ(helper.readLine(kArrivesWithinMs), "woken");
  EXPECT_EQ(helper.waitForExit(kArrivesWithinMs), 0);
}

TEST(NamedSemaphore, FirstProcessWakesTheSecond) {
  const QString name = uniqueName("sem");
  std::unique_ptr<NamedSemaphore> semaphore(NamedSemaphore::create(name));
  ASSERT_TRUE(semaphore);
  HelperProcess helper({"wait", name.toStdString(), std::to_string(kArrivesWithinMs)});
  ASSERT_EQ(helper.readLine(kArrivesWithinMs), "waiting");
  semaphore->wake();
  EXPECT_EQ(helper.readLine(kArrivesWithinMs), "signalled");
  EXPECT_EQ(helper.waitForExit(kArrivesWithinMs), 0);
}

TEST(NamedSemaphore, ObjectIsPrivateToTheUserAndGoesWithItsCreator) {
  const QString name = uniqueName("sem");
  {
    std::unique_ptr<NamedSemaphore> semaphore(NamedSemaphore::create(name));
    ASSERT_TRUE(semaphore);
    struct stat status;
    ASSERT_EQ(stat(semaphorePath(name).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  EXPECT_NE(access(semaphorePath(name).constData(), F_OK), 0);

  // Started only now, so that the one warning counted below is that of the failed attach().
  WarningCapture capture;
  EXPECT_EQ(NamedSemaphore::attach(name), nullptr);
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings().first().startsWith(
      "class Velk::NamedSemaphore *__cdecl Velk::NamedSemaphore::attach(const class QString &,class QObject *) "
      "Couldn't open semaphore: \""))
      << capture.warnings().first().toStdString();
}

TEST(NamedSemaphore, CreateReplacesAStaleSemaphore) {
  const QString name = uniqueName("sem");
  const QByteArray posixName = Velk::posixIpcName(Velk::kSemaphoreKind, name);
  // Plays the part of a process that ended without cleaning up: sem_close() gives up the handle
  // but leaves the name and its count of 5. If create() opened this object instead of replacing
  // it, the lock(0) below would succeed.
  sem_t* stale = sem_open(posixName.constData(), O_CREAT | O_EXCL, 0644, 5u);
  ASSERT_NE(stale, SEM_FAILED);
  sem_close(stale);

  std::unique_ptr<NamedSemaphore> semaphore(NamedSemaphore::create(name));
  ASSERT_TRUE(semaphore);
  WarningCapture capture;
  EXPECT_FALSE(semaphore->lock(0)) << "the stale count survived";
}

}  // namespace NamedSemaphoreTestLocal
