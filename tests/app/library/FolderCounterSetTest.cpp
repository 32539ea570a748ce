// The adding-progress counters on folder trees the tests make: what is counted, how processed files
// add up, completing a folder whose subfolders are not done, registering folders in any order, and
// clearing the set while the job thread scans and counts.
#include "app/library/FolderCounterSet.h"

#include "fakes/WarningCapture.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <thread>

namespace FolderCounterSetTestLocal {

const QStringList kAudioPatterns{"*.mp3", "*.wav"};
// Generous: only a hang takes this long.
constexpr int kWatchdogMs = 60000;

class FolderCounterSetTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(files.isValid()); }

  /// A folder below the test's tree with count files named by pattern ("%1.mp3"), made.
  QString folder(const QString& relative, int count = 0, const QString& pattern = QStringLiteral("%1.mp3")) {
    const QString path = files.filePath(relative);
    EXPECT_TRUE(QDir().mkpath(path));
    for (int i = 0; i < count; ++i) {
      QFile file(path + "/" + pattern.arg(i));
      EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }
    return path;
  }
  /// The tree most cases use: "top" with 10 songs, a picture, a hidden folder of songs, a link to a
  /// folder of songs, and "top/sub" with 5 songs.
  void makeTree() {
    top = folder("top", 10);
    sub = folder("top/sub", 5);
    folder("top", 1, "cover%1.jpg");
    folder("top/.hidden", 3);
    ASSERT_TRUE(QFile::link(folder("elsewhere", 4), top + "/linked"));
  }
  /// "big" with 20 folders of filesEach songs; the 20 folders.
  QStringList bigTree(int filesEach) {
    big = folder("big");
    QStringList folders;
    for (int i = 0; i < 20; ++i)
      folders << folder(QStringLiteral("big/%1").arg(i), filesEach);
    return folders;
  }
  /// Processes n files of the folder.
  void increment(FolderCounterSet& set, const QString& path, int n) {
    for (int i = 0; i < n; ++i)
      set.increment(path);
  }

  QTemporaryDir files;
  QString top;
  QString sub;
  QString big;
};

TEST_F(FolderCounterSetTest, CountsTheMatchingFilesOfATreeOnce) {
  makeTree();
  struct Case {
    const char* name;
    std::function<void(FolderCounterSet&)> act;
    quint64 files;
    quint64 processed;
    bool topComplete;
  };
  const Case cases[] = {
      {"registered", [this](FolderCounterSet& set) { set.registerFolder(top); }, 15, 0, false},
      {"all processed",
       [this](FolderCounterSet& set) {
         set.registerFolder(top);
         increment(set, top, 10);
         increment(set, sub, 5);
       },
       15, 15, true},
      {"subfolder registered later",
       [this](FolderCounterSet& set) {
         set.registerFolder(top + "/");
         set.registerFolder(sub);
         set.registerFolder(top);
       },
       15, 0, false},
      {"subfolder registered first, with a file done",
       [this](FolderCounterSet& set) {
         set.registerFolder(sub);
         set.increment(sub);
         set.registerFolder(top);
         increment(set, top, 10);
         increment(set, sub, 4);
       },
       15, 15, true},
      {"processed past the files",
       [this](FolderCounterSet& set) {
         set.registerFolder(top);
         increment(set, sub, 8);
       },
       15, 5, false},
      {"nothing registered", [this](FolderCounterSet& set) { set.increment(top); }, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderCounterSet set(kAudioPatterns);
    WarningCapture log;
    c.act(set);
    EXPECT_EQ(set.filesSum(), c.files);
    EXPECT_EQ(set.processedSum(), c.processed);
    EXPECT_EQ(set.isComplete(top), c.topComplete);
    EXPECT_EQ(set.contains(sub), c.files != 0);
    EXPECT_EQ(set.contains(top + "/"), c.files != 0);
    EXPECT_EQ(set.contains(top + "/.hidden"), false);
    if (c.files == 0)
      EXPECT_EQ(log.warnings(), QStringList{"Tried to increment count of files for Dir which does Not Exist: " + top});
    else
      EXPECT_TRUE(log.warnings().isEmpty());
  }
}

TEST_F(FolderCounterSetTest, CompletingAFolderCompletesTheFoldersBelowIt) {
  makeTree();
  FolderCounterSet set(kAudioPatterns);
  set.registerFolder(top);
  increment(set, top, 10);
  TestSupport::withinWatchdog(kWatchdogMs, "completeFolder", [&] { set.completeFolder(top); });
  EXPECT_EQ(set.processedSum(), 15u);
  EXPECT_EQ(double(set.processedSum()) / double(set.filesSum()), 1.0);
  EXPECT_TRUE(set.isComplete(sub));

  // Completing a subfolder leaves the files above it alone.
  FolderCounterSet other(kAudioPatterns);
  other.registerFolder(top);
  other.completeFolder(sub);
  EXPECT_EQ(other.processedSum(), 5u);
  EXPECT_FALSE(other.isComplete(top));
}

TEST_F(FolderCounterSetTest, AHiddenFolderRegisteredAfterItsParentIsCountedOnce) {
  const QString visible = folder("visible", 4);
  const QString hidden = folder("visible/.stash", 3);
  const QString inner = folder("visible/.stash/inner", 2);
  FolderCounterSet set(kAudioPatterns);
  TestSupport::withinWatchdog(kWatchdogMs, "registering and counting", [&] {
    set.registerFolder(visible);
    set.registerFolder(hidden);
    EXPECT_EQ(set.filesSum(), 9u);
    increment(set, visible, 4);
    increment(set, hidden, 3);
    increment(set, inner, 2);
  });
  EXPECT_EQ(set.filesSum(), 9u);
  EXPECT_EQ(set.processedSum(), 9u);
  EXPECT_TRUE(set.isComplete(visible));
  EXPECT_TRUE(set.isComplete(hidden));

  // The other way round the hidden root joins its parent's tree: still counted once.
  FolderCounterSet reversed(kAudioPatterns);
  reversed.registerFolder(hidden);
  reversed.registerFolder(visible);
  EXPECT_EQ(reversed.filesSum(), 9u);
}

TEST_F(FolderCounterSetTest, ClearingStopsTheScanAndCountsNothingUntilResumed) {
  const QStringList folders = bigTree(1000);
  FolderCounterSet set(kAudioPatterns);
  WarningCapture log;

  std::atomic<bool> scanning{false};
  std::atomic<bool> cleared{false};
  TestSupport::withinWatchdog(kWatchdogMs, "scan and clear", [&] {
    std::thread job([&] {
      scanning = true;
      set.registerFolder(big);
      // What the job counts after the clear finds no record.
      while (!cleared)
        std::this_thread::yield();
      for (const QString& path : folders)
        set.increment(path);
    });
    while (!scanning)
      std::this_thread::yield();
    set.clear();
    cleared = true;
    job.join();
  });
  EXPECT_FALSE(set.contains(big));
  EXPECT_EQ(set.filesSum(), 0u);
  EXPECT_EQ(set.processedSum(), 0u);
  EXPECT_EQ(log.warnings().size(), 20);

  // Stopped until resumed, then it counts again.
  set.registerFolder(big);
  EXPECT_EQ(set.filesSum(), 0u);
  set.resume();
  set.registerFolder(big);
  EXPECT_EQ(set.filesSum(), 20000u);
}

TEST_F(FolderCounterSetTest, ClearingWhileTheJobCountsIsSafe) {
  const QStringList folders = bigTree(200);
  FolderCounterSet set(kAudioPatterns);
  WarningCapture log;
  std::atomic<bool> done{false};
  TestSupport::withinWatchdog(kWatchdogMs, "counting while clearing", [&] {
    std::thread job([&] {
      for (int round = 0; round < 20; ++round) {
        set.registerFolder(big);
        for (const QString& path : folders)
          for (int i = 0; i < 200; ++i)
            set.increment(path);
      }
      done = true;
    });
    while (!done) {
      set.clear();
      set.resume();
      std::this_thread::yield();
    }
    job.join();
  });
  EXPECT_LE(set.processedSum(), set.filesSum());
}

}  // namespace FolderCounterSetTestLocal
