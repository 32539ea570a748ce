// A crash in the middle of a unit of work loses that unit and nothing else: a second process of
// this test program commits units of work and is killed inside the next one.
#include "SongDatabaseFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <cstdio>

namespace {

constexpr int committedUnits = 1000;
const char* const childFolderVariable = "VELK_SONG_DATABASE_CRASH_CHILD";

SongPtr numberedSong(int number) {
  return SongPtr::create(QStringLiteral("/FileSystem/"), QStringLiteral("/%1.mp3").arg(number));
}

// The child's part: only run as the second process, which the test kills.
TEST(SongDatabaseCrash, ChildCommitsThenWaitsInsideAUnit) {
  const QString folder = qEnvironmentVariable(childFolderVariable);
  if (folder.isEmpty())
    GTEST_SKIP() << "runs as the second process of KilledInsideAUnitLosesOnlyThatUnit";
  DatabaseController database;
  ASSERT_TRUE(database.openAt(folder));
  for (int unit = 0; unit < committedUnits; ++unit) {
    const DatabaseEnginePtr engine = database.createEngine();
    ASSERT_TRUE(engine->insertSong(numberedSong(unit)));
    ASSERT_TRUE(engine->commit());
  }
  const DatabaseEnginePtr engine = database.createEngine();
  ASSERT_TRUE(engine->insertSong(numberedSong(committedUnits)));
  std::printf("inside\n");
  std::fflush(stdout);
  for (;;)
    QThread::sleep(1);
}

TEST(SongDatabaseCrash, KilledInsideAUnitLosesOnlyThatUnit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QLatin1String(childFolderVariable), dir.path());
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=SongDatabaseCrash.ChildCommitsThenWaitsInsideAUnit")});
  ASSERT_TRUE(child.waitForStarted());
  QByteArray output;
  while (!output.contains("inside\n") && child.state() == QProcess::Running) {
    child.waitForReadyRead(1000);
    output += child.readAllStandardOutput();
  }
  ASSERT_TRUE(output.contains("inside\n")) << output.toStdString();
  child.kill();  // SIGKILL: no destructor, no rollback, no close
  ASSERT_TRUE(child.waitForFinished());

  DatabaseController database;
  ASSERT_TRUE(database.openAt(dir.path()));
  ProbeEngine probe(database);
  EXPECT_EQ(probe.column("PRAGMA integrity_check"), QStringList{"ok"});
  EXPECT_EQ(probe.column("select count(*) from Songs"), QStringList{QString::number(committedUnits)});
  EXPECT_EQ(probe.column("select count(*) from Songs where path = ?", {numberedSong(committedUnits)->path()}),
            QStringList{"0"});
  EXPECT_EQ(probe.column("select count(*) from Songs where path = ?", {numberedSong(committedUnits - 1)->path()}),
            QStringList{"1"});
}

}  // namespace
