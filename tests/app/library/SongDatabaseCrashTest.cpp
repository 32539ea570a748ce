// A crash anywhere in an import loses at most the unit of work it fell in: a second process of this
// test program imports songs unit by unit into one database, and is killed 30 times over, inside a
// unit, as its commit starts and later in the commit, where the write-ahead log is checkpointed,
// each time going on from what the file kept.
#include "SongDatabaseFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

namespace {

constexpr int kUnitSongs = 1000;
constexpr int kKills = 30;
const char* const childFolderVariable = "VELK_SONG_DATABASE_CRASH_CHILD";

SongPtr numberedSong(int number) {
  return SongPtr::create(QStringLiteral("/FileSystem/"),
                         QStringLiteral("/Music/An imported album/%1 - a song of the import.mp3").arg(number));
}

// The child's part: only run as the second process, which the test kills. It goes on from the
// songs the file holds, and says where it is before each step.
TEST(SongDatabaseCrash, ChildImportsUnitByUnit) {
  const QString folder = qEnvironmentVariable(childFolderVariable);
  if (folder.isEmpty())
    GTEST_SKIP() << "runs as the second process of KilledAnywhereInAnImportLosesAtMostTheUnitItWasIn";
  DatabaseController database;
  ASSERT_TRUE(database.openAt(folder));
  int stored = 0;
  {
    ProbeEngine probe(database);
    stored = probe.column("select count(*) from Songs").value(0).toInt();
    // The log is checkpointed after every commit here, not every thousand pages, so that a kill
    // late in a commit falls inside a checkpoint.
    ASSERT_TRUE(probe.run("PRAGMA wal_autocheckpoint=16"));
  }
  for (;;) {
    const DatabaseEnginePtr engine = database.createEngine();
    std::printf("unit %d\n", stored);
    std::fflush(stdout);
    for (int song = 0; song < kUnitSongs; ++song)
      ASSERT_TRUE(engine->insertSong(numberedSong(stored + song)));
    std::printf("committing %d\n", stored + kUnitSongs);
    std::fflush(stdout);
    ASSERT_TRUE(engine->commit());
    stored += kUnitSongs;
    std::printf("committed %d\n", stored);
    std::fflush(stdout);
  }
}

TEST(SongDatabaseCrash, KilledAnywhereInAnImportLosesAtMostTheUnitItWasIn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(childFolderVariable), dir.path());
  const QRegularExpression step(QStringLiteral("^(unit|committing|committed) (\\d+)$"));
  std::mt19937 random(20261216);
  int committed = 0;  // the most songs a child has reported committed
  int insideUnits = 0, insideCommits = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SongDatabaseCrash.ChildImportsUnitByUnit")});
    ASSERT_TRUE(child.waitForStarted());
    // Where this kill falls: inside a unit as its inserts run, at the start of a commit, or a
    // little way into one. Each child first commits a unit of its own, so that the import grows.
    const QString killAt = kill % 3 == 0 ? QStringLiteral("unit") : QStringLiteral("committing");
    QByteArray output;
    QString last;
    int reported = -1;
    bool ownUnitCommitted = false;
    while (child.state() == QProcess::Running && !(ownUnitCommitted && last == killAt)) {
      if (!child.canReadLine() && !child.waitForReadyRead(60000))
        break;
      while (child.canReadLine()) {
        const QByteArray line = child.readLine();
        output += line;
        const QRegularExpressionMatch match = step.match(QString::fromUtf8(line).trimmed());
        if (!match.hasMatch())
          continue;
        last = match.captured(1);
        reported = match.captured(2).toInt();
        if (last == QLatin1String("committed")) {
          committed = std::max(committed, reported);
          ownUnitCommitted = true;
        }
        if (ownUnitCommitted && last == killAt)
          break;
      }
    }
    ASSERT_TRUE(ownUnitCommitted && last == killAt) << output.toStdString();
    if (kill % 3 == 2)
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(100, 3000)(random)));
    (killAt == QLatin1String("unit") ? insideUnits : insideCommits)++;
    child.kill();  // SIGKILL: no destructor, no rollback, no close
    ASSERT_TRUE(child.waitForFinished());

    // The file is sound and holds every unit reported committed, whole, and at most the one the
    // kill fell in besides.
    DatabaseController database;
    ASSERT_TRUE(database.openAt(dir.path()));
    ProbeEngine probe(database);
    ASSERT_EQ(probe.column("PRAGMA integrity_check"), QStringList{"ok"});
    const int stored = probe.column("select count(*) from Songs").value(0).toInt();
    EXPECT_EQ(stored % kUnitSongs, 0) << stored << " songs: a unit stored in part";
    EXPECT_GE(stored, committed) << "a committed unit is lost";
    EXPECT_LE(stored, committed + kUnitSongs);
    // No unit in the middle is missing: the last song stored is the stored count's.
    if (stored > 0) {
      EXPECT_EQ(probe.column("select count(*) from Songs where path = ?", {numberedSong(stored - 1)->path()}),
                QStringList{"1"});
    }
    committed = stored;
  }
  std::printf("%d kills, %d inside a unit and %d inside a commit; %d songs imported\n", kKills, insideUnits,
              insideCommits, committed);
}

}  // namespace
