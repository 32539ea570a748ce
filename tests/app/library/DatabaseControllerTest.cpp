// The song database file: its schema and journal, the files it refuses (and leaves byte for byte
// as they were), and one unit of work at a time across threads.
#include "app/library/DatabaseController.h"

#include "SongDatabaseFixture.h"
#include "app/library/SongsTable.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QtEndian>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace DatabaseControllerTestLocal {

SongPtr fileSong(const QString& path) {
  return SongPtr::create(QStringLiteral("/FileSystem/"), path);
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// An SQLite file of another program, written through a connection of its own.
void writeSqliteFile(const QString& path, const QStringList& statements) {
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
    other.setDatabaseName(path);
    ASSERT_TRUE(other.open());
    for (const QString& statement : statements) {
      QSqlQuery query(other);
      ASSERT_TRUE(query.exec(statement)) << statement.toStdString() << query.lastError().text().toStdString();
    }
    other.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("other"));
}

// A real Velk.db with a folder and 300 songs, closed; the root page of Songs comes back.
int writeVelkDb(const QString& folder) {
  DatabaseController database;
  EXPECT_TRUE(database.openAt(folder));
  {
    const DatabaseEnginePtr engine = database.createEngine();
    engine->insertFolder(QStringLiteral("/Database/"), 0);
    const FolderPtr root = engine->folderByPath(QStringLiteral("/Database/"));
    QVector<SongPtr> songs;
    for (int index = 0; index < 300; ++index) {
      songs << fileSong(QStringLiteral("/music/%1.mp3").arg(index));
      songs.last()->setTitle(QString(200, QLatin1Char('t')));
    }
    engine->insertSongs(songs);
    engine->appendSongs(root, songs);
    EXPECT_TRUE(engine->commit());
  }
  ProbeEngine probe(database);
  return probe.column(QStringLiteral("select rootpage from sqlite_master where name = 'Folders'")).value(0).toInt();
}

QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

using SongDatabaseFile = SongDatabaseTest;

TEST_F(SongDatabaseFile, SchemaIsTheThreeTablesAndSixIndexes) {
  const QStringList expected{
      "CREATE TABLE Folders (idFolder INTEGER PRIMARY KEY, path VARCHAR, idParent INTEGER)",
      "CREATE UNIQUE INDEX FolderPathIndex ON Folders (path)",
      "CREATE TABLE Songs (idSong INTEGER PRIMARY KEY, path VARCHAR UNIQUE, timestamp DATETIME , title VARCHAR, artist "
      "VARCHAR, album VARCHAR, year VARCHAR, track VARCHAR, genre VARCHAR, custom1 VARCHAR, custom2 VARCHAR, custom3 "
      "VARCHAR, type VARCHAR, label VARCHAR, length VARCHAR, bitrate VARCHAR, key VARCHAR, bpm VARCHAR)",
      "CREATE INDEX SongsPathIndex ON Songs (path)",
      "CREATE INDEX SongsIdIndex ON Songs (idSong)",
      "CREATE TABLE Relations (idFolder INTEGER, idSong INTEGER, position INTEGER, provider VARCHAR,FOREIGN KEY "
      "(idSong) REFERENCES Songs (idSong), FOREIGN KEY (idFolder) REFERENCES Folders (idFolder), UNIQUE (idFolder, "
      "idSong))",
      "CREATE UNIQUE INDEX RelationsUnique ON Relations (idFolder, idSong)",
      "CREATE INDEX RelationsSong ON Relations (idSong, provider)",
      "CREATE INDEX RelationsFolder ON Relations (idFolder)",
  };
  // SQLite keeps a statement's text as written, with "IF NOT EXISTS" taken out.
  EXPECT_EQ(column("select sql from sqlite_master where sql is not null order by rowid"), expected);
  EXPECT_EQ(column("PRAGMA journal_mode"), QStringList{"wal"});
  EXPECT_EQ(column("PRAGMA synchronous"), QStringList{"1"});
  EXPECT_EQ(column("PRAGMA foreign_keys"), QStringList{"1"});
  EXPECT_TRUE(readAll(path()).startsWith(QByteArray("SQLite format 3\0", 16)));
}

TEST(SongDatabaseReopen, KeepsEveryFolderSongAndPosition) {
  QTemporaryDir dir;
  {
    DatabaseController database;
    ASSERT_TRUE(database.openAt(dir.path()));
    const DatabaseEnginePtr engine = database.createEngine();
    ASSERT_TRUE(engine->insertFolder(QStringLiteral("/Crates/House"), 0));
    const FolderPtr crate = engine->folderByPath(QStringLiteral("/Crates/House"));
    const QVector<SongPtr> songs{fileSong("/a.mp3"), fileSong("/b.mp3"), fileSong("/c.mp3")};
    engine->insertSongs(songs);
    engine->appendSongs(crate, songs);
    ASSERT_TRUE(engine->moveSongPosition(static_cast<int>(crate->id()), 3, 1));
    ASSERT_TRUE(engine->commit());
  }
  DatabaseController database;
  ASSERT_TRUE(database.openAt(dir.path()));
  ProbeEngine probe(database);
  EXPECT_EQ(probe.column("select Songs.path || ' ' || position from Relations join Songs using (idSong) join Folders "
                         "using (idFolder) where Folders.path = '/Crates/House' order by position"),
            (QStringList{"/c.mp3 1", "/a.mp3 2", "/b.mp3 3"}));
}

struct RefusalCase {
  const char* name;
  std::function<void(const QString& folder)> make;
  bool opens;
  const char* reason;
};

/// The Folders rows of a damaged tree, written after a good file: the crates root and two crates,
/// then the parent changes that close a loop.
void writeLoopedTree(const QString& folder, const QStringList& loop) {
  writeVelkDb(folder);
  const QStringList statements{"insert into Folders (idFolder, path, idParent) values (10, '/Crates/', 0)",
                               "insert into Folders (idFolder, path, idParent) values (11, '/Crates/A', 10)",
                               "insert into Folders (idFolder, path, idParent) values (12, '/Crates/A/B', 11)"};
  ASSERT_TRUE(damageDatabase(QDir(folder).filePath("Velk.db"), statements + loop));
}

TEST(SongDatabaseRefusal, AFileThatIsNotOursIsLeftAsItWasWithACopyAndANewLibraryCanStart) {
  const std::vector<RefusalCase> cases{
      {"random bytes",
       [](const QString& folder) {
         QByteArray bytes(4096, 0);
         QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
         writeAll(QDir(folder).filePath("Velk.db"), bytes);
       },
       false, "it is not a song library file"},
      {"cut to half its length",
       [](const QString& folder) {
         writeVelkDb(folder);
         const QString path = QDir(folder).filePath("Velk.db");
         const QByteArray bytes = readAll(path);
         writeAll(path, bytes.left(bytes.size() / 2));
       },
       false, "the file is damaged"},
      {"a wrong cell count in a table page",
       [](const QString& folder) {
         const int rootPage = writeVelkDb(folder);
         const QString path = QDir(folder).filePath("Velk.db");
         QByteArray bytes = readAll(path);
         int pageSize = qFromBigEndian<quint16>(bytes.constData() + 16);
         if (pageSize == 1)
           pageSize = 65536;
         const int header = (rootPage - 1) * pageSize + (rootPage == 1 ? 100 : 0);
         qToBigEndian<quint16>(0x0FFF, bytes.data() + header + 3);
         writeAll(path, bytes);
       },
       false, "the file is damaged"},
      {"another program's file",
       [](const QString& folder) {
         writeSqliteFile(QDir(folder).filePath("Velk.db"), {"create table Songs (id INTEGER PRIMARY KEY, name TEXT)",
                                                            "insert into Songs values (1, 'x')"});
       },
       false, "it belongs to another program"},
      {"another program's file without the library's tables",
       [](const QString& folder) {
         writeSqliteFile(QDir(folder).filePath("Velk.db"), {"create table Notes (id INTEGER PRIMARY KEY, text TEXT)"});
       },
       false, "it belongs to another program"},
      {"a library without its Relations table",
       [](const QString& folder) {
         writeVelkDb(folder);
         ASSERT_TRUE(damageDatabase(QDir(folder).filePath("Velk.db"), {"drop table Relations"}));
       },
       false, "part of the library is missing from it"},
      {"the crates root below its own grandchild",
       [](const QString& folder) { writeLoopedTree(folder, {"update Folders set idParent = 12 where idFolder = 10"}); },
       false, "its folders lie inside one another in a loop"},
      {"two crates naming each other as parent",
       [](const QString& folder) { writeLoopedTree(folder, {"update Folders set idParent = 12 where idFolder = 11"}); },
       false, "its folders lie inside one another in a loop"},
      {"a crate that is its own parent",
       [](const QString& folder) { writeLoopedTree(folder, {"update Folders set idParent = 12 where idFolder = 12"}); },
       false, "its folders lie inside one another in a loop"},
      {"read only",
       [](const QString& folder) {
         writeVelkDb(folder);
         QFile::setPermissions(QDir(folder).filePath("Velk.db"), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
       },
       false, "it cannot be written"},
      {"an empty file", [](const QString& folder) { writeAll(QDir(folder).filePath("Velk.db"), QByteArray()); }, true,
       ""},
  };
  for (const RefusalCase& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    QTemporaryDir dir;
    refusal.make(dir.path());
    const QString path = dir.filePath("Velk.db");
    const QByteArray before = readAll(path);
    WarningCapture capture;
    DatabaseController database;
    EXPECT_EQ(database.openAt(dir.path()), refusal.opens);
    EXPECT_EQ(database.refusalReason(), QString(refusal.reason));
    if (refusal.opens) {
      EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
      EXPECT_FALSE(database.canStartNewLibrary());
      ProbeEngine probe(database);
      EXPECT_EQ(probe.column("select count(*) from sqlite_master where sql is not null").value(0), "9");
      continue;
    }
    // Told in plain words, the file untouched, and a copy of it beside it.
    const QString copy = database.refusedCopy();
    ASSERT_EQ(capture.warnings().size(), 1) << capture.warnings().join('\n').toStdString();
    EXPECT_TRUE(capture.warnings()[0].startsWith(
        QStringLiteral("Browser database. %1 is refused: %2").arg(path, database.refusalReason())))
        << capture.warnings()[0].toStdString();
    EXPECT_TRUE(capture.warnings()[0].endsWith(QStringLiteral("a copy is kept as %1.").arg(copy)))
        << capture.warnings()[0].toStdString();
    EXPECT_EQ(readAll(path), before) << "not one byte written";
    EXPECT_TRUE(copy.startsWith(path + ".refused-")) << copy.toStdString();
    EXPECT_EQ(readAll(copy), before);
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"Velk.db", QFileInfo(copy).fileName()}));
    // Refused again at the next start, without a second copy.
    EXPECT_FALSE(database.openAt(dir.path()));
    EXPECT_EQ(database.refusedCopy(), copy);
    EXPECT_EQ(filesIn(dir.path()).size(), 2);

    // A new library takes the file's place; the refused file is moved aside whole, never over
    // another file.
    ASSERT_TRUE(database.canStartNewLibrary());
    ASSERT_TRUE(database.startNewLibrary());
    EXPECT_TRUE(database.refusalReason().isEmpty());
    {
      ProbeEngine probe(database);
      EXPECT_EQ(probe.column("select count(*) from Folders"), QStringList{"0"});
    }
    const QStringList aside = QDir(dir.path()).entryList({"Velk.db.replaced-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(aside[0])), before);
    EXPECT_EQ(readAll(copy), before);
  }
}

TEST(SongDatabaseRefusal, APlaceThatIsNoFileIsToldAndLeftAlone) {
  const struct {
    const char* name;
    std::function<void(const QString& path)> make;
    const char* reason;
  } cases[] = {
      {"a folder that does not exist", [](const QString&) {}, "its folder does not exist"},
      {"a folder named Velk.db", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); },
       "it is a folder, not a file"},
      {"a pipe named Velk.db",
       [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
       "it is not a regular file"},
  };
  for (const auto& place : cases) {
    SCOPED_TRACE(place.name);
    QTemporaryDir dir;
    const bool missing = std::string(place.name) == "a folder that does not exist";
    const QString folder = missing ? dir.filePath("missing") : dir.path();
    const QString path = QDir(folder).filePath("Velk.db");
    place.make(path);
    WarningCapture capture;
    DatabaseController database;
    EXPECT_FALSE(database.openAt(folder));
    EXPECT_EQ(database.refusalReason(), QString(place.reason));
    EXPECT_EQ(capture.warnings().filter(path).size(), 1) << capture.warnings().join('\n').toStdString();
    EXPECT_FALSE(database.canStartNewLibrary());
    EXPECT_FALSE(database.startNewLibrary());
    EXPECT_TRUE(database.refusedCopy().isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              missing ? QStringList() : QStringList{"Velk.db"});
  }
}

TEST(SongDatabaseOlderFile, ASongsTableWithoutAColumnOpensAndItsStatementsFailAtPreparation) {
  QTemporaryDir dir;
  QStringList columns = DatabaseEngine::columnNames();
  columns.removeAll("label");
  writeSqliteFile(dir.filePath("Velk.db"),
                  {"create table Songs (idSong INTEGER PRIMARY KEY, path VARCHAR UNIQUE, timestamp DATETIME, " +
                       columns.join(" VARCHAR, ") + " VARCHAR)",
                   "create table Folders (idFolder INTEGER PRIMARY KEY, path VARCHAR, idParent INTEGER)",
                   "create table Relations (idFolder INTEGER, idSong INTEGER, position INTEGER, provider VARCHAR)"});
  DatabaseController database;
  ASSERT_TRUE(database.openAt(dir.path()));
  WarningCapture capture;
  const DatabaseEnginePtr engine = database.createEngine();
  EXPECT_FALSE(engine->insertSong(fileSong("/a.mp3")));
  ASSERT_EQ(capture.warnings().size(), 1);
  EXPECT_TRUE(capture.warnings()[0].contains("label")) << capture.warnings()[0].toStdString();
}

using SongDatabaseThreads = SongDatabaseTest;

TEST_F(SongDatabaseThreads, ASecondEngineWaitsUntilTheFirstIsGone) {
  std::atomic<bool> firstAlive{true};
  std::atomic<bool> secondGotItWhileFirstAlive{false};
  std::atomic<bool> secondDone{false};
  DatabaseEnginePtr first = database.createEngine();
  std::thread other([&] {
    const DatabaseEnginePtr second = database.createEngine();
    secondGotItWhileFirstAlive = firstAlive.load();
    secondDone = true;
  });
  EXPECT_TRUE(TestSupport::holds([&] { return !secondDone.load(); }, 200));
  firstAlive = false;
  first.reset();
  other.join();
  EXPECT_TRUE(secondDone);
  EXPECT_FALSE(secondGotItWhileFirstAlive);
}

TEST_F(SongDatabaseThreads, EightThreadsOfUnitsOfWorkEndWithEveryRow) {
  constexpr int threads = 8;
  constexpr int units = 200;
  std::vector<std::thread> workers;
  for (int thread = 0; thread < threads; ++thread) {
    workers.emplace_back([this, thread] {
      for (int unit = 0; unit < units; ++unit) {
        const DatabaseEnginePtr engine = database.createEngine();
        engine->insertSong(fileSong(QStringLiteral("/%1/%2.mp3").arg(thread).arg(unit)));
        engine->commit();
      }
    });
  }
  for (std::thread& worker : workers)
    worker.join();
  EXPECT_EQ(column("select count(*) from Songs"), QStringList{QString::number(threads * units)});
}

}  // namespace DatabaseControllerTestLocal
