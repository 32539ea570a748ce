// Units of work on a real song database: what they keep and what they roll back, songs read back,
// positions, paging, clean-up, removals, hostile text and renaming a crate with its sub-crates.
#include "app/library/DatabaseEngine.h"

#include "SongDatabaseFixture.h"
#include "fakes/WarningCapture.h"

#include <gtest/gtest.h>

#include <iterator>

namespace DatabaseEngineTestLocal {

// Runs units of work against a song database and checks what the tables hold afterwards. An engine
// from createEngine() carries one transaction: its changes last only if commit() succeeds, so the
// tests close an engine's block before they count rows. The helpers folder() and songsIn() commit
// the starting state through engines of their own, run() then bends rows by plain SQL where a test
// needs odd timestamps or positions, and a further engine does the work under test. Results are
// read back either through the engine or through column(), which sees the raw rows and so does not
// depend on the reading code being tested.
SongPtr fileSong(const QString& path) {
  return SongPtr::create(QStringLiteral("/FileSystem/"), path);
}

// The helpers each open and commit their own unit of work, so a test calls them before it opens
// the engine it wants to examine. They check with EXPECT rather than ASSERT because they return
// values, and an ASSERT can only leave a function that returns void.
class SongDatabaseEngine : public SongDatabaseTest {
protected:
  /// A stored folder at path under idParent.
  FolderPtr folder(const QString& path, int idParent = 0) {
    // The folder is looked up again inside the same unit, before the commit, because the caller
    // needs the id the database gave the row. The result of the insert is not checked here; a path
    // already taken would give the folder stored earlier.
    const DatabaseEnginePtr engine = database.createEngine();
    engine->insertFolder(path, idParent);
    const FolderPtr stored = engine->folderByPath(path);
    EXPECT_TRUE(engine->commit());
    return stored;
  }
  /// count stored songs "/<prefix><n>.mp3", appended to folder, read back with their ids.
  QVector<SongPtr> songsIn(const FolderPtr& into, int count, const QString& prefix = QStringLiteral("s")) {
    // Numbers start at 1, so in an empty folder song n lands at position n, and tests can name
    // "/s10.mp3" as the tenth. Calling this again with the same prefix for another folder puts the
    // same songs there instead of making new ones, which is how tests share a song between
    // folders.
    QVector<SongPtr> songs;
    for (int index = 1; index <= count; ++index)
      songs << fileSong(QStringLiteral("/%1%2.mp3").arg(prefix).arg(index));
    const DatabaseEnginePtr engine = database.createEngine();
    // Songs are resolved twice: before the append, to pick up those already stored, and after it,
    // so that the ones the append has just stored also come back with an id.
    engine->resolveSongs(songs);
    engine->appendSongs(into, songs);
    engine->resolveSongs(songs);
    EXPECT_TRUE(engine->commit());
    return songs;
  }
  /// The folder read as the song list reads it: page after page, each going on after the last
  /// song of the one before, until a page is empty; a reading that never ends fails.
  QVector<SongPtr> readInPages(const FolderPtr& of, int pageSize) {
    QVector<SongPtr> read;
    SongPtr after;
    // The bound only stops an endless reading. 25 songs in pages of ten take four rounds: 10, 10,
    // 5 and the empty page that ends it.
    for (int page = 0; page < 100; ++page) {
      QVector<SongPtr> batch;
      // Each page is read by a new engine, so nothing but the last song carries over from one page
      // to the next. The first round passes a null song, which means from the beginning.
      EXPECT_TRUE(database.createEngine()->readSongs(of, after, pageSize, batch));
      if (batch.isEmpty())
        return read;
      read += batch;
      after = batch.last();
    }
    ADD_FAILURE() << "the pages never end: " << read.size() << " songs read";
    return read;
  }
  static QStringList pathsOf(const QVector<SongPtr>& songs) {
    QStringList paths;
    for (const SongPtr& song : songs)
      paths << song->path();
    return paths;
  }
  // Gives one "path position" text for each song. The inner join drops relations whose song is not
  // stored, and the order is by path as text, not by position, so a moved song keeps its place in
  // the list and only its number changes.
  QStringList positions(const FolderPtr& of) {
    return column(
        "select Songs.path || ' ' || position from Relations join Songs using (idSong) where idFolder = ? "
        "order by Songs.path",
        {of->id()});
  }
};

TEST_F(SongDatabaseEngine, WhatIsNotCommittedIsRolledBack) {
  {
    // The engine goes out of scope without a commit, and that alone has to undo both inserts. The
    // counts come after the block because the rollback happens when the engine is destroyed.
    const DatabaseEnginePtr engine = database.createEngine();
    ASSERT_TRUE(engine->insertSong(fileSong("/a.mp3")));
    ASSERT_TRUE(engine->insertFolder("/Crates/A", 0));
  }
  EXPECT_EQ(column("select count(*) from Songs"), QStringList{"0"});
  EXPECT_EQ(column("select count(*) from Folders"), QStringList{"0"});
}

TEST_F(SongDatabaseEngine, AFailedCommitIsRolledBackAndTheNextUnitStartsClean) {
  WarningCapture capture;
  {
    ProbeEngine engine(database);
    // With the foreign key check deferred, the relation to folder 42, which does not exist, is
    // accepted at once and fails only at the commit. Without this line the insert itself would
    // fail and the commit would have nothing to refuse.
    ASSERT_TRUE(engine.run("PRAGMA defer_foreign_keys=ON"));
    ASSERT_TRUE(engine.insertSong(fileSong("/a.mp3")));
    ASSERT_TRUE(engine.run("insert into Relations (idFolder, idSong, position, provider) values (42, 1, 1, 'x')"));
    EXPECT_FALSE(engine.commit());
  }
  EXPECT_EQ(capture.warnings().size(), 1);
  EXPECT_EQ(column("select count(*) from Songs"), QStringList{"0"});
  EXPECT_EQ(column("select count(*) from Relations"), QStringList{"0"});
  {
    const DatabaseEnginePtr next = database.createEngine();
    // This unit is left uncommitted on purpose. Had the failed commit left the connection without
    // a new transaction, this insert would be written at once and the count below would be 1.
    ASSERT_TRUE(next->insertSong(fileSong("/b.mp3")));
  }
  EXPECT_EQ(column("select count(*) from Songs"), QStringList{"0"}) << "the next unit has a transaction of its own";
}

TEST_F(SongDatabaseEngine, ASongComesBackWithItsTimestampInLocalTimeAndItsReadingState) {
  const SongPtr empty = fileSong("/empty.mp3");
  const SongPtr titled = fileSong("/titled.mp3");
  titled->setTitle("Title");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    engine->insertSongs({empty, titled});
    ASSERT_TRUE(engine->commit());
  }
  // Written past the engine, so that the test knows the exact UTC text in the row. There is no
  // where clause: both songs get the same time.
  ASSERT_TRUE(run("update Songs set timestamp = '2026-06-01 12:30:00'"));
  const DatabaseEnginePtr engine = database.createEngine();
  // The song was stored under "/FileSystem/" but is asked for under "/iTunes/". The path alone
  // finds it, and the song returned carries the provider root of the question.
  const SongPtr readEmpty = engine->songByPath("/iTunes/", "/empty.mp3");
  const SongPtr readTitled = engine->songByPath("/FileSystem/", "/titled.mp3");
  ASSERT_TRUE(readEmpty && readTitled);
  EXPECT_EQ(readEmpty->providerRoot(), "/iTunes/");
  // Nothing was set on this song before it was stored, so it must come back as not yet read. One
  // title is enough for the other to count as read from the database.
  EXPECT_EQ(readEmpty->metainfoState(), Song::NothingRead);
  EXPECT_EQ(readTitled->metainfoState(), Song::ReadFromDatabase);
  EXPECT_EQ(readTitled->title(), "Title");
  EXPECT_EQ(readTitled->timestamp().timeSpec(), Qt::LocalTime);
  EXPECT_EQ(readTitled->timestamp().toUTC(), QDateTime(QDate(2026, 6, 1), QTime(12, 30), Qt::UTC));
  EXPECT_FALSE(engine->songByPath("/FileSystem/", "/missing.mp3"));
}

TEST_F(SongDatabaseEngine, EachSongOfAFolderComesBackWithItsOwnTimestamp) {
  struct Stamp {
    const char* text;
    QDateTime utc;  // invalid: the text is no time
  };
  // The order matters. Equal texts stand side by side, valid ones change from row to row, and the
  // first text returns after a run of invalid ones, so a time carried over from a neighbouring row
  // would show. 2024-02-29 is a real leap day while 2023-02-29 is not; hour 24 and a "T" as
  // separator are refused too.
  const Stamp stamps[] = {
      {"2026-06-01 12:30:00", QDateTime(QDate(2026, 6, 1), QTime(12, 30), Qt::UTC)},
      {"2026-06-01 12:30:00", QDateTime(QDate(2026, 6, 1), QTime(12, 30), Qt::UTC)},
      {"2025-12-31 23:59:59", QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC)},
      {"2024-02-29 00:00:07", QDateTime(QDate(2024, 2, 29), QTime(0, 0, 7), Qt::UTC)},
      {"2023-02-29 10:00:00", QDateTime()},
      {"2026-06-01 24:00:00", QDateTime()},
      {"2026-06-01T12:30:00", QDateTime()},
      {"not a time at all!!", QDateTime()},
      {"", QDateTime()},
      {"2026-06-01 12:30:00", QDateTime(QDate(2026, 6, 1), QTime(12, 30), Qt::UTC)},
  };
  const FolderPtr crate = folder("/Crates/A");
  // One song for each stamp. Songs are appended in order and read back by position, so the same
  // index serves the stamps, the stored songs and the songs read.
  const QVector<SongPtr> stored = songsIn(crate, int(std::size(stamps)));
  for (int index = 0; index < stored.size(); ++index)
    ASSERT_TRUE(run("update Songs set timestamp = ? where idSong = ?", {stamps[index].text, stored[index]->id()}));
  QVector<SongPtr> read;
  ASSERT_TRUE(database.createEngine()->readSongs(crate, SongPtr(), 100, read));
  ASSERT_EQ(read.size(), stored.size());
  for (int index = 0; index < read.size(); ++index) {
    SCOPED_TRACE(stamps[index].text);
    const QDateTime& timestamp = read[index]->timestamp();
    // A text that is no time must give an invalid timestamp, not a failed read or a missing song;
    // the size check above has already counted the rows.
    EXPECT_EQ(timestamp.isValid(), stamps[index].utc.isValid());
    if (stamps[index].utc.isValid()) {
      EXPECT_EQ(timestamp.timeSpec(), Qt::LocalTime);
      EXPECT_EQ(timestamp.toUTC(), stamps[index].utc);
    }
  }
}

TEST_F(SongDatabaseEngine, AStoredTimeInTheHourTheLocalClockSkipsStaysValid) {
  // 02:30 UTC on the last Sunday of March does not exist on a Central European clock; the stored
  // text is UTC and must not be read as a local time on the way.
  const QByteArray zone = qgetenv("TZ");
  // An unset variable and an empty one look the same through qgetenv, so this flag decides whether
  // the old value is put back or the variable removed.
  const bool hadZone = qEnvironmentVariableIsSet("TZ");
  qputenv("TZ", "Europe/Berlin");
  const FolderPtr crate = folder("/Crates/A");
  const QVector<SongPtr> stored = songsIn(crate, 1);
  ASSERT_TRUE(run("update Songs set timestamp = '2026-03-29 02:30:00'"));
  QVector<SongPtr> read;
  const bool readOk = database.createEngine()->readSongs(crate, SongPtr(), 10, read);
  // A local time is turned back with the zone in force, so before the zone goes back.
  const QDateTime utc = read.value(0) ? read.value(0)->timestamp().toUTC() : QDateTime();
  if (hadZone)
    qputenv("TZ", zone);
  else
    qunsetenv("TZ");
  ASSERT_TRUE(readOk);
  ASSERT_EQ(read.size(), 1);
  EXPECT_EQ(utc, QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC));
}

TEST_F(SongDatabaseEngine, ConstraintViolationsAnswerFalseWithoutALine) {
  const FolderPtr crate = folder("/Crates/A");
  // Capturing starts after the crate is made, so only the calls below can add a line to it.
  WarningCapture capture;
  const DatabaseEnginePtr engine = database.createEngine();
  const SongPtr song = fileSong("/a.mp3");
  EXPECT_TRUE(engine->insertSong(song));
  EXPECT_FALSE(engine->insertSong(song));
  EXPECT_TRUE(engine->addSongToFolder(static_cast<int>(crate->id()), song, 1));
  // The position differs from the first call, yet it is refused: a folder holds a song once,
  // whatever the position.
  EXPECT_FALSE(engine->addSongToFolder(static_cast<int>(crate->id()), song, 2));
  EXPECT_FALSE(engine->insertFolder("/Crates/A", 0));
  // A song that is not stored is no constraint violation, so the answer is true.
  EXPECT_TRUE(engine->addSongToFolder(static_cast<int>(crate->id()), fileSong("/not-stored.mp3"), 3));
  EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join('\n').toStdString();
}

TEST_F(SongDatabaseEngine, MovingRenumbersTheSongsBetween) {
  struct Move {
    int from;
    int to;
    QStringList expected;
  };
  // Moving 2 to 4 puts s2 at 4 and brings s3 and s4 down by one, to 2 and 3. Moving 4 to 2 puts s4
  // at 2 and pushes s2 and s3 up by one. Songs outside the range keep their numbers, and a move
  // onto itself changes nothing.
  const std::vector<Move> moves{
      {2, 4, {"/s1.mp3 1", "/s2.mp3 4", "/s3.mp3 2", "/s4.mp3 3", "/s5.mp3 5"}},
      {4, 2, {"/s1.mp3 1", "/s2.mp3 3", "/s3.mp3 4", "/s4.mp3 2", "/s5.mp3 5"}},
      {3, 3, {"/s1.mp3 1", "/s2.mp3 2", "/s3.mp3 3", "/s4.mp3 4", "/s5.mp3 5"}},
  };
  int index = 0;
  for (const Move& move : moves) {
    SCOPED_TRACE(QStringLiteral("%1 to %2").arg(move.from).arg(move.to).toStdString());
    // Every case gets a playlist of its own. The five songs are the same rows each time, so a move
    // that forgot to limit itself to one folder would also disturb the playlists of other cases.
    const FolderPtr playlist = folder(QStringLiteral("/PlayLists/%1").arg(++index));
    songsIn(playlist, 5);
    {
      const DatabaseEnginePtr engine = database.createEngine();
      ASSERT_TRUE(engine->moveSongPosition(static_cast<int>(playlist->id()), move.from, move.to));
      ASSERT_TRUE(engine->commit());
    }
    EXPECT_EQ(positions(playlist), move.expected);
  }
}

TEST_F(SongDatabaseEngine, AppendedSongsFollowTheHighestPosition) {
  const FolderPtr playlist = folder("/PlayLists/P");
  songsIn(playlist, 1, "first");
  EXPECT_EQ(positions(playlist), QStringList{"/first1.mp3 1"});
  // Makes a gap between the number of songs and the highest position. Counting songs would put the
  // next one at 2; taking the highest gives 8 and 9.
  ASSERT_TRUE(run("update Relations set position = 7"));
  songsIn(playlist, 2, "next");
  EXPECT_EQ(positions(playlist), (QStringList{"/first1.mp3 7", "/next1.mp3 8", "/next2.mp3 9"}));
}

TEST_F(SongDatabaseEngine, ReadsPageByPage) {
  const FolderPtr crate = folder("/Crates/A");
  const QVector<SongPtr> stored = songsIn(crate, 25);
  const DatabaseEnginePtr engine = database.createEngine();
  QVector<SongPtr> read;
  SongPtr start;
  QVector<int> pages;
  for (int page = 0; page < 4; ++page) {
    // readSongs appends to the vector it is given, so the size of a page is the growth since the
    // size before the call.
    const int before = read.size();
    ASSERT_TRUE(engine->readSongs(crate, start, 10, read));
    pages << read.size() - before;
    if (!read.isEmpty())
      start = read.last();
  }
  EXPECT_EQ(pages, (QVector<int>{10, 10, 5, 0}));
  ASSERT_EQ(read.size(), 25);
  for (int index = 0; index < 25; ++index)
    EXPECT_EQ(read[index]->id(), stored[index]->id());

  struct Edge {
    const char* name;
    SongPtr start;
    int count;
  };
  // Has an id, but one the folder does not hold. The unsaved song in the list below covers a start
  // that never got an id from the database. Both must give an empty page and the answer true, not
  // start again from the first song.
  const SongPtr elsewhere = fileSong("/elsewhere.mp3");
  elsewhere->setId(999);
  for (const Edge& edge :
       {Edge{"count 0", SongPtr(), 0}, Edge{"start not in the folder", elsewhere, 10},
        Edge{"start never stored", fileSong("/new.mp3"), 10}, Edge{"last as start", stored.last(), 10}}) {
    SCOPED_TRACE(edge.name);
    QVector<SongPtr> none;
    EXPECT_TRUE(engine->readSongs(crate, edge.start, edge.count, none));
    EXPECT_TRUE(none.isEmpty());
  }
  QVector<SongPtr> none;
  // A missing folder is a failure, unlike an empty page: the read answers false and the count -1,
  // which cannot be mistaken for an empty folder.
  EXPECT_FALSE(engine->readSongs(FolderPtr(), SongPtr(), 10, none));
  EXPECT_EQ(engine->songCount(FolderPtr()), -1);
  EXPECT_EQ(engine->songCount(crate), 25);
}

TEST_F(SongDatabaseEngine, PagesOfADamagedFileEndWithEveryRowOnceAndTheCountAgrees) {
  struct Damage {
    const char* name;
    QStringList statements;
    // Songs the folder holds a second time.
    QStringList twice;
  };
  // The tenth song ends the first page of ten.
  const QString song10 = "(select idSong from Songs where path = '/s10.mp3')";
  // Statements run in the order given. The relation gets id 0 before the song does, since the
  // subquery finds the relation through the song's old id. In the second case s9 to s12 all stand
  // at 9, so the page of ten ends in the middle of the tie. In the last, s10 appears at 10 and
  // again at 20, with s20 moved to 21. That case replaces the Relations table for good, so a case
  // added after it would run without the constraint.
  const std::vector<Damage> damages{
      {"a song with id 0 at a page's end",
       {"update Relations set idSong = 0 where idSong = " + song10,
        "update Songs set idSong = 0 where path = '/s10.mp3'"}},
      {"four songs at one position across a page's end",
       {"update Relations set position = 9 where idSong in (select idSong from Songs where path in ('/s10.mp3', "
        "'/s11.mp3', '/s12.mp3'))"}},
      {"relations to songs that are not stored",
       {"insert into Relations (idFolder, idSong, position, provider) select idFolder, 9999, 3, '/FileSystem/' from "
        "Folders where path = '/Crates/A'",
        "insert into Relations (idFolder, idSong, position, provider) select idFolder, 9998, 40, '/FileSystem/' from "
        "Folders where path = '/Crates/A'"}},
      // A table without the constraint that keeps a song once per folder.
      {"a song held twice, each time at a page's end",
       {"create table Copy (idFolder INTEGER, idSong INTEGER, position INTEGER, provider VARCHAR)",
        "insert into Copy select idFolder, idSong, position, provider from Relations", "drop table Relations",
        "alter table Copy rename to Relations",
        "insert into Relations select idFolder, idSong, 20, provider from Relations where idSong = " + song10,
        "update Relations set position = 21 where position = 20 and idSong <> " + song10},
       {"/s10.mp3"}},
  };
  for (const Damage& damaged : damages) {
    SCOPED_TRACE(damaged.name);
    // Relations go first because they refer to both songs and folders. Clearing all three lets
    // every case start at position 1 with the same paths.
    ASSERT_TRUE(run("delete from Relations") && run("delete from Songs") && run("delete from Folders"));
    const FolderPtr crate = folder("/Crates/A");
    const QStringList stored = pathsOf(songsIn(crate, 25));
    ASSERT_TRUE(damageDatabase(path(), damaged.statements));
    const QVector<SongPtr> read = readInPages(crate, 10);
    QStringList paths = pathsOf(read);
    // 25 songs, or 26 where s10 is held twice. Relations without a song add nothing, neither to
    // the pages nor to the count below.
    QStringList expected = stored + damaged.twice;
    EXPECT_EQ(paths.size(), expected.size());
    // Both lists are sorted because songs at one position have no order this test insists on.
    // Duplicates survive the sorting, so a song read twice or left out still shows.
    paths.sort();
    expected.sort();
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(database.createEngine()->songCount(crate), expected.size())
        << "no blank rows for relations without a song";
  }
}

TEST_F(SongDatabaseEngine, SongsAppendAfterTheLargestPositionADamagedFileHolds) {
  // The largest 32-bit position, then the two largest 64-bit ones. After 9223372036854775806 only
  // one more number fits, and after 9223372036854775807 none, so simply adding one for each of the
  // two appended songs would overflow.
  for (const qint64 largest : {qint64(2147483647), qint64(9223372036854775806), qint64(9223372036854775807)}) {
    SCOPED_TRACE(largest);
    const FolderPtr playlist = folder(QStringLiteral("/PlayLists/%1").arg(largest));
    songsIn(playlist, 1, QStringLiteral("first%1_").arg(largest));
    ASSERT_TRUE(run("update Relations set position = ? where idFolder = ?", {largest, playlist->id()}));
    songsIn(playlist, 2, QStringLiteral("next%1_").arg(largest));
    QVector<SongPtr> read;
    ASSERT_TRUE(database.createEngine()->readAllSongs(playlist, read));
    // Only the reading order is checked, not the positions, so the engine is free to choose how it
    // makes room as long as the new songs follow the old one in the order given.
    EXPECT_EQ(pathsOf(read),
              (QStringList{QStringLiteral("/first%1_1.mp3").arg(largest), QStringLiteral("/next%1_1.mp3").arg(largest),
                           QStringLiteral("/next%1_2.mp3").arg(largest)}));
  }
}

TEST_F(SongDatabaseEngine, CleanUpDeletesOnlySongsOlderThanTwoDaysThatNoFolderHolds) {
  const FolderPtr crate = folder("/Crates/A");
  songsIn(crate, 1, "held");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    engine->insertSongs({fileSong("/old.mp3"), fileSong("/recent.mp3"), fileSong("/touched.mp3")});
    ASSERT_TRUE(engine->commit());
  }
  // Three songs are old enough to go, but held1 is in a crate and touched is renewed below, which
  // leaves old.mp3 as the only one to delete.
  ASSERT_TRUE(
      run("update Songs set timestamp = datetime('now','-3 days') where path in ('/old.mp3', '/held1.mp3', "
          "'/touched.mp3')"));
  ASSERT_TRUE(run("update Songs set timestamp = datetime('now','-1 days') where path = '/recent.mp3'"));
  WarningCapture capture;
  {
    const DatabaseEnginePtr engine = database.createEngine();
    const SongPtr touched = engine->songByPath("/FileSystem/", "/touched.mp3");
    EXPECT_TRUE(engine->touchSongs({}));
    // Has to come before the clean-up, which judges by the timestamp in the row. An empty list, as
    // in the line above, is accepted as success.
    EXPECT_TRUE(engine->touchSongs({touched}));
    EXPECT_TRUE(engine->cleanUpSongs());
    ASSERT_TRUE(engine->commit());
  }
  EXPECT_EQ(column("select path from Songs order by path"), (QStringList{"/held1.mp3", "/recent.mp3", "/touched.mp3"}));
  // The full text is compared, so a change to the engine's wording has to be made here and in the
  // test of the narrower sweep as well.
  EXPECT_EQ(capture.warnings(), QStringList{"DatabaseEngine::cleanUpSongs(). Affected 1 songs(s)"});
}

// The sweep an edit runs over the songs it took out: of those, the ones the whole sweep would delete,
// and no other song, however orphaned.
TEST_F(SongDatabaseEngine, TheSweepOfAnEditsSongsDeletesOnlyThoseOfThemNoFolderHoldsThatAreOlderThanTwoDays) {
  const FolderPtr crate = folder("/Crates/A");
  songsIn(crate, 1, "held");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    engine->insertSongs({fileSong("/old.mp3"), fileSong("/otherOld.mp3"), fileSong("/recent.mp3")});
    ASSERT_TRUE(engine->commit());
  }
  ASSERT_TRUE(
      run("update Songs set timestamp = datetime('now','-3 days') where path in ('/old.mp3', '/otherOld.mp3', "
          "'/held1.mp3')"));
  ASSERT_TRUE(run("update Songs set timestamp = datetime('now','-1 days') where path = '/recent.mp3'"));
  WarningCapture capture;
  {
    const DatabaseEnginePtr engine = database.createEngine();
    // The list starts with a null song, which the sweep has to pass over without failing.
    QVector<SongPtr> edited{SongPtr()};
    for (const char* path : {"/old.mp3", "/held1.mp3", "/recent.mp3"})
      edited.append(engine->songByPath("/FileSystem/", path));
    // An empty list means no songs, not all of them. If it ran the whole sweep, otherOld.mp3 would
    // be gone and a second warning would appear.
    EXPECT_TRUE(engine->cleanUpSongs(QVector<SongPtr>{}));
    EXPECT_TRUE(engine->cleanUpSongs(edited));
    ASSERT_TRUE(engine->commit());
  }
  EXPECT_EQ(column("select path from Songs order by path"),
            (QStringList{"/held1.mp3", "/otherOld.mp3", "/recent.mp3"}));
  EXPECT_EQ(capture.warnings(), QStringList{"DatabaseEngine::cleanUpSongs(). Affected 1 songs(s)"});
}

TEST_F(SongDatabaseEngine, UpdatingASongRewritesItsFieldsAndRenewsItsTimestamp) {
  const SongPtr song = fileSong("/a.mp3");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    engine->insertSong(song);
    ASSERT_TRUE(engine->commit());
  }
  // Sets the time back so that the renewal can be seen; a freshly inserted row would pass the
  // check even if the update left the timestamp alone.
  ASSERT_TRUE(run("update Songs set timestamp = datetime('now','-3 days')"));
  song->setBpm("128");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    EXPECT_TRUE(engine->updateSong(song));
    // Updating a song that is not stored succeeds but must not add it: the query below expects a
    // single row.
    EXPECT_TRUE(engine->updateSong(fileSong("/not-stored.mp3")));
    ASSERT_TRUE(engine->commit());
  }
  // The difference is in days, so 0.01 allows a little over 14 minutes between the update and the
  // check.
  EXPECT_EQ(column("select bpm || ' ' || (julianday('now') - julianday(timestamp) < 0.01) from Songs"),
            QStringList{"128 1"});
}

TEST_F(SongDatabaseEngine, RemovingAFolderKeepsTheRootsSongsASiblingHolds) {
  const FolderPtr root = folder("/Database/");
  const FolderPtr first = folder("/Database/First", static_cast<int>(root->id()));
  const FolderPtr second = folder("/Database/Second", static_cast<int>(root->id()));
  const QVector<SongPtr> only = songsIn(first, 2, "only");
  const QVector<SongPtr> shared = songsIn(first, 1, "shared");
  songsIn(second, 1, "shared");
  // The root now holds what its children hold: only1 and only2 at positions 1 and 2, shared1 at 3.
  // Root rows are real relations, so removing a child has to take its songs out of the root too,
  // except those a sibling still holds.
  songsIn(root, 2, "only");
  songsIn(root, 1, "shared");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    ASSERT_TRUE(engine->removeFolderSongs(static_cast<int>(root->id()), static_cast<int>(first->id())));
    ASSERT_TRUE(engine->commit());
  }
  EXPECT_TRUE(positions(first).isEmpty());
  // The remaining song keeps position 3; the removal does not close the gap.
  EXPECT_EQ(positions(root), QStringList{"/shared1.mp3 3"});
  EXPECT_EQ(positions(second), QStringList{"/shared1.mp3 1"});
}

TEST_F(SongDatabaseEngine, TwoRemovalsFromARootInOneMillisecondBothWorkAndLeaveNoTable) {
  const FolderPtr root = folder("/Database/");
  const FolderPtr child = folder("/Database/Child", static_cast<int>(root->id()));
  const QVector<SongPtr> songs = songsIn(child, 4);
  songsIn(root, 4);
  {
    const DatabaseEnginePtr engine = database.createEngine();
    // Two removals in one unit, close enough together that any helper table named after the clock
    // would clash. Both have to work, and each also takes its songs out of the child folder, not
    // only out of the root.
    EXPECT_TRUE(engine->removeSongsFromRoot(static_cast<int>(root->id()), {songs[0], songs[1]}));
    EXPECT_TRUE(engine->removeSongsFromRoot(static_cast<int>(root->id()), {songs[2]}));
    ASSERT_TRUE(engine->commit());
  }
  EXPECT_EQ(positions(child), QStringList{"/s4.mp3 4"});
  EXPECT_EQ(positions(root), QStringList{"/s4.mp3 4"});
  // Counts what is left among the temporary tables, which SQLite lists separately from the
  // ordinary schema.
  EXPECT_EQ(column("select count(*) from sqlite_temp_master"), QStringList{"0"});
}

TEST_F(SongDatabaseEngine, HostileTextIsStoredAndReadBackByteForByte) {
  // The whole schema is kept as text and compared at the end, so a name that got executed as SQL
  // would show as a dropped or altered table.
  const QStringList schema = column("select sql from sqlite_master order by name");
  // A quote that would end a string literal, a double quote, the LIKE wildcards % and _, a
  // backslash, a character outside the 16-bit range and a very long name. None holds a '/', which
  // the rename below would refuse.
  const QStringList names{
      "x'); DROP TABLE Songs;--",     "a\"b", "100%_done", "back\\slash", QString::fromUtf8("\xF0\x9F\x8E\xA7 set"),
      QString(4096, QLatin1Char('n'))};
  for (const QString& name : names) {
    SCOPED_TRACE(name.left(40).toStdString());
    const QString crate = "/Crates/" + name;
    const SongPtr song = fileSong("/" + name + ".mp3");
    song->setTitle(name);
    {
      const DatabaseEnginePtr engine = database.createEngine();
      ASSERT_TRUE(engine->insertFolder(crate, 0));
      ASSERT_TRUE(engine->insertSong(song));
      const FolderPtr stored = engine->folderByPath(crate);
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->path(), crate);
      ASSERT_TRUE(engine->addSongToFolder(static_cast<int>(stored->id()), song, 1));
      // Renaming sends the same text through another statement, one that also has to match paths
      // below the folder, where wildcards in the name could do harm.
      ASSERT_TRUE(engine->updateFolderPath(static_cast<int>(stored->id()), crate + "!"));
      ASSERT_TRUE(engine->commit());
    }
    const DatabaseEnginePtr engine = database.createEngine();
    const FolderPtr renamed = engine->folderByPath(crate + "!");
    ASSERT_TRUE(renamed);
    QVector<SongPtr> read;
    ASSERT_TRUE(engine->readAllSongs(renamed, read));
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read[0]->path(), song->path());
    EXPECT_EQ(read[0]->title(), name);
    EXPECT_EQ(engine->songIdByPath(song->path()), read[0]->id());
  }
  EXPECT_EQ(column("select sql from sqlite_master order by name"), schema);
}

TEST_F(SongDatabaseEngine, RenamingACrateMovesItsSubCratesAndNothingElse) {
  // C is stored without a parent id, so it can only be found as a sub-crate by its path. The
  // others are traps: "A%" if the percent sign acted as a wildcard, "AB" if the prefix were
  // compared without its slash, and "a/B" if case were ignored.
  const FolderPtr a = folder("/Crates/A");
  folder("/Crates/A/B", static_cast<int>(a->id()));
  folder("/Crates/A/B/C");
  const FolderPtr wild = folder("/Crates/A%");
  folder("/Crates/AB");
  folder("/Crates/a/B");
  {
    const DatabaseEnginePtr engine = database.createEngine();
    ASSERT_TRUE(engine->updateFolderPath(static_cast<int>(a->id()), "/Crates/Z"));
    ASSERT_TRUE(engine->updateFolderPath(static_cast<int>(wild->id()), "/Crates/W"));
    // Both refusals leave the unit usable: the insert and the commit after them still succeed, and
    // the earlier renames are kept.
    EXPECT_FALSE(engine->updateFolderPath(static_cast<int>(a->id()), "/Crates/x/y")) << "a '/' fakes nesting";
    EXPECT_FALSE(engine->updateFolderPath(static_cast<int>(a->id()), "/Crates/AB")) << "taken";
    ASSERT_TRUE(engine->insertFolder("/Crates/A", 0)) << "the old name is free again";
    ASSERT_TRUE(engine->commit());
  }
  EXPECT_EQ(column("select path from Folders order by path"),
            (QStringList{"/Crates/A", "/Crates/AB", "/Crates/W", "/Crates/Z", "/Crates/Z/B", "/Crates/Z/B/C",
                         "/Crates/a/B"}));
}

TEST_F(SongDatabaseEngine, TheFolderTreeComesInOneReadAsTheLevelByLevelWalkGivesIt) {
  const FolderPtr root = folder("/Crates/");
  const FolderPtr rock = folder("/Crates/Rock", static_cast<int>(root->id()));
  folder("/Crates/Jazz", static_cast<int>(root->id()));
  const FolderPtr indie = folder("/Crates/Rock/Indie", static_cast<int>(rock->id()));
  folder("/Crates/Rock/Indie/Lo-Fi", static_cast<int>(indie->id()));
  // Sorted by path alone it would come between Rock and Rock's sub-crates.
  folder("/Crates/Rock and Roll", static_cast<int>(root->id()));
  // Outside the root that is read, so it must not appear in the result; neither does the root
  // itself.
  folder("/PlayLists/", 0);

  const DatabaseEnginePtr engine = database.createEngine();
  QVector<FolderPtr> tree;
  ASSERT_TRUE(engine->readFolderTree(static_cast<int>(root->id()), tree));
  QStringList paths;
  for (const FolderPtr& read : tree) {
    paths << read->path();
    // As each read of a level gives it.
    QVector<FolderPtr> below;
    ASSERT_TRUE(engine->readSubfolders(static_cast<int>(read->id()), below));
    EXPECT_EQ(read->hasChildren(), !below.isEmpty()) << read->path().toStdString();
    EXPECT_EQ(read->id(), engine->folderByPath(read->path())->id());
    EXPECT_EQ(read->parentId(), engine->folderByPath(read->path())->parentId());
  }
  // Each folder is followed at once by everything below it, and siblings are sorted by name, which
  // is why Jazz comes first though stored after Rock. In plain text order a space sorts before
  // '/', so "Rock and Roll" would cut in ahead of "Rock/Indie".
  EXPECT_EQ(paths, QStringList({"/Crates/Jazz", "/Crates/Rock", "/Crates/Rock/Indie", "/Crates/Rock/Indie/Lo-Fi",
                                "/Crates/Rock and Roll"}));
}

TEST_F(SongDatabaseEngine, StoredSongsAreLookedUpOnceAndAppendedAfterTheHighestPosition) {
  const FolderPtr crate = folder("/Crates/A");
  const QVector<SongPtr> before = songsIn(crate, 1);
  // One song the crate already holds, then a new path given twice through separate objects, so the
  // match has to be made by path.
  const QVector<SongPtr> songs{fileSong("/s1.mp3"), fileSong("/new.mp3"), fileSong("/new.mp3")};
  {
    const DatabaseEnginePtr engine = database.createEngine();
    // The ids line up with the songs by index, duplicates included, and appendStoredSongs takes
    // both lists together.
    const QVector<int> ids = engine->storeSongs(songs);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0], before[0]->id()) << "a stored song keeps its row";
    EXPECT_NE(ids[1], -1);
    EXPECT_EQ(ids[2], ids[1]) << "a path given twice is stored once";
    // s1 stays at 1 and is not moved to the end. new.mp3 lands at 3, not 2, because the place that
    // s1 has in the list is left unfilled; its second mention adds nothing.
    engine->appendStoredSongs(crate, songs, ids);
    ASSERT_TRUE(engine->commit());
  }
  // The crate held s1 already, and holds new.mp3 once.
  EXPECT_EQ(positions(crate), QStringList({"/new.mp3 3", "/s1.mp3 1"}));
  EXPECT_EQ(column("select count(*) from Songs"), QStringList{"2"});
}

}  // namespace DatabaseEngineTestLocal
