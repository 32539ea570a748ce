// The drive monitor on mount tables the test writes, with a clock the test moves, and where the
// test may mount, on the kernel's own table of a private mount namespace.
#include "app/library/DeviceMonitor.h"

#include "app/library/MountTableWatcher.h"
#include "fakes/WarningCapture.h"
#include "support/MountInfoLines.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

using TestSupport::mountLine;

namespace {

using Announcement = std::pair<int, QString>;
using Announcements = std::vector<Announcement>;

class DeviceMonitorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    writeTable(systemLines());
  }

  /// What every machine mounts: nothing removable among it.
  static QByteArray systemLines() {
    return mountLine("/", "ext4") + mountLine("/boot", "ext4") + mountLine("/run/user/1000", "tmpfs") +
           mountLine("/media", "ext4");
  }
  QString tablePath() const { return folder.filePath("mountinfo"); }
  void writeTable(const QByteArray& text) {
    QFile file(tablePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
  }
  /// Makes the monitor over the test's table and clock, and registers it.
  bool start() {
    watcher = new MountTableWatcher(tablePath());
    monitor = std::make_unique<DeviceMonitor>(watcher, [this] { return now; });
    QObject::connect(monitor.get(), &DeviceMonitor::deviceStatusChanged,
                     [this](int status, const QString& point) { announced.emplace_back(status, point); });
    return monitor->registerForDevices(0);
  }
  /// The table changes ms after the previous change (or the start).
  void change(qint64 ms, const QByteArray& removable) {
    now = now.addMSecs(ms);
    writeTable(systemLines() + removable);
    watcher->rescan();
  }

  QTemporaryDir folder;
  QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
  MountTableWatcher* watcher = nullptr;
  std::unique_ptr<DeviceMonitor> monitor;
  Announcements announced;
  WarningCapture log;
};

TEST_F(DeviceMonitorTest, AnnouncesRemovableMediaPluggedAndRemoved) {
  ASSERT_TRUE(start());
  EXPECT_EQ(log.debugLines(), QStringList{"Device monitor registered"});
  change(2000, mountLine("/media/u/STICK"));
  EXPECT_EQ(announced, (Announcements{{DeviceMonitor::Plugged, "/media/u/STICK"}}));
  change(2000, "");
  EXPECT_EQ(announced,
            (Announcements{{DeviceMonitor::Plugged, "/media/u/STICK"}, {DeviceMonitor::Unplugged, "/media/u/STICK"}}));
  EXPECT_EQ(log.debugLines(),
            (QStringList{"Device monitor registered", "Drive plugged: /media/u/STICK", "mount point /media/u/STICK",
                         "Drive unplugged: /media/u/STICK", "mount point /media/u/STICK"}));
}

TEST_F(DeviceMonitorTest, EventsWithinASecondOfThePreviousOneAreNotAnnounced) {
  ASSERT_TRUE(start());
  const QByteArray a = mountLine("/media/u/A");
  const QByteArray b = mountLine("/run/media/u/B");
  const QByteArray c = mountLine("/mnt/C");
  change(2000, a);
  change(500, a + b);
  change(800, a + b + c);
  change(1001, b + c);
  EXPECT_EQ(announced,
            (Announcements{{DeviceMonitor::Plugged, "/media/u/A"}, {DeviceMonitor::Unplugged, "/media/u/A"}}));
  // Every event is logged, announced or not.
  EXPECT_TRUE(log.debugLines().contains("Drive plugged: /run/media/u/B"));
  EXPECT_TRUE(log.debugLines().contains("Drive plugged: /mnt/C"));
}

TEST_F(DeviceMonitorTest, AClockSetBackCountsAsFarAway) {
  ASSERT_TRUE(start());
  change(-5000, mountLine("/media/u/STICK"));
  EXPECT_EQ(announced, (Announcements{{DeviceMonitor::Plugged, "/media/u/STICK"}}));
}

TEST_F(DeviceMonitorTest, OnlyMountsBelowTheRemovablePrefixesAreDrives) {
  writeTable("");
  ASSERT_TRUE(start());
  change(2000, "");  // the system's own mounts appear
  change(2000, mountLine("/mnt", "ext4") + mountLine("/media2/x") + mountLine("/run/mediax"));
  EXPECT_EQ(announced, Announcements{});
}

TEST_F(DeviceMonitorTest, MountPointsAreAnnouncedUnescaped) {
  ASSERT_TRUE(start());
  // The table holds "/media/u/MY\040STICK".
  change(2000, mountLine("/media/u/MY STICK"));
  EXPECT_EQ(announced, (Announcements{{DeviceMonitor::Plugged, "/media/u/MY STICK"}}));
}

TEST_F(DeviceMonitorTest, AnUnreadableTableIsNotRegistered) {
  ASSERT_TRUE(QFile::remove(tablePath()));
  EXPECT_FALSE(start());
  EXPECT_EQ(log.debugLines(), QStringList{"Device monitor NOT registered"});
}

TEST_F(DeviceMonitorTest, ATableLostAfterRegistrationKeepsTheDrivesLastSeen) {
  writeTable(systemLines() + mountLine("/media/u/STICK"));
  ASSERT_TRUE(start());
  ASSERT_TRUE(QFile::remove(tablePath()));
  now = now.addMSecs(2000);
  watcher->rescan();
  watcher->rescan();
  EXPECT_EQ(log.warnings().size(), 1) << "warned once";
  EXPECT_TRUE(log.warnings().value(0).contains(tablePath()));
  // Readable again: only what changed against the drives last seen counts.
  change(2000, mountLine("/media/u/STICK") + mountLine("/media/u/CARD"));
  change(2000, mountLine("/media/u/CARD"));
  EXPECT_EQ(announced,
            (Announcements{{DeviceMonitor::Plugged, "/media/u/CARD"}, {DeviceMonitor::Unplugged, "/media/u/STICK"}}));
}

TEST(DeviceMonitor, ThePanelsMonitorWatchesThisProcesssMountTable) {
  DeviceMonitor* monitor = DeviceMonitor::instance();
  EXPECT_EQ(DeviceMonitor::instance(), monitor);
  WarningCapture log;
  EXPECT_TRUE(monitor->registerForDevices(0));
  EXPECT_EQ(log.debugLines(), QStringList{"Device monitor registered"});
}

// The real watch: a tmpfs mounted and unmounted under a folder the test names removable, in a mount
// namespace of the test's own, so the machine's table never changes. It runs in a process of its own
// (the thread-safe death-test style starts the test program again), which takes the namespace along
// when it ends.
bool mayMount() {
  if (geteuid() != 0)
    return false;
  const pid_t child = fork();
  if (child == 0)
    _exit(unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// In the namespace of its own: 0 when the kernel's notices reached the monitor, else the step that
/// failed.
int watchARealMount(const QString& removable) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return 2;
  const QString point = removable + QStringLiteral("STICK");
  if (!QDir().mkpath(point))
    return 3;
  QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
  DeviceMonitor monitor(new MountTableWatcher(QString(), {removable}), [&now] { return now; });
  Announcements announced;
  QObject::connect(&monitor, &DeviceMonitor::deviceStatusChanged,
                   [&](int status, const QString& mountPoint) { announced.emplace_back(status, mountPoint); });
  if (!monitor.registerForDevices(0))
    return 4;
  now = now.addSecs(2);
  if (mount("velktest", point.toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
    return 5;
  if (!TestSupport::waitUntil([&] { return announced.size() == 1; }) ||
      announced[0] != Announcement{DeviceMonitor::Plugged, point})
    return 6;
  now = now.addSecs(2);
  if (umount(point.toLocal8Bit().constData()) != 0)
    return 7;
  if (!TestSupport::waitUntil([&] { return announced.size() == 2; }) ||
      announced[1] != Announcement{DeviceMonitor::Unplugged, point})
    return 8;
  return 0;
}

TEST(DeviceMonitor, TheKernelsNoticeOfAMountReachesTheWatcher) {
  if (!mayMount())
    GTEST_SKIP() << "this test may not mount in a mount namespace of its own (it needs root)";
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString removable = folder.path() + QStringLiteral("/removable/");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int result = watchARealMount(removable);
        folder.remove();
        std::exit(result);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
