/*
 * Runs the library's SQL as one unit of work: construction takes the controller's mutex and begins
 * a transaction, the methods work inside it, and destruction rolls back whatever commit did not
 * settle. Statements with a fixed text are mostly prepared at first use and kept in slots for the
 * engine's life, while those that name a temporary table are made for one call. Shared helpers
 * turn rows into songs and folders. A folder's songs come from Relations joined with Songs, in the
 * order of position and then rowid, and paging, counting and appending all depend on that order.
 */
#include "app/library/DatabaseEngine.h"

#include "app/library/DatabaseController.h"
#include "app/library/SongsTable.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <atomic>
#include <limits>

namespace {

// SQLite's primary code of a constraint violation (UNIQUE, foreign key); extended codes keep it in
// their low byte.
constexpr int constraintViolation = 19;

// The low byte carries the primary code: 2067 and 787 both give 19 after the mask.
bool isConstraintViolation(const QSqlError& error) {
  return (error.nativeErrorCode().toInt() & 0xff) == constraintViolation;
}

// The column indexes of a song row, looked up once per execution.
struct SongColumns {
  // indexOf gives -1 for a column the result does not have. songFromRow passes over such text
  // fields, so a Songs table with fewer columns can still be read.
  explicit SongColumns(const QSqlRecord& record)
      : path(record.indexOf(QStringLiteral("path"))),
        provider(record.indexOf(QStringLiteral("provider"))),
        id(record.indexOf(QStringLiteral("idSong"))),
        timestamp(record.indexOf(QStringLiteral("timestamp"))) {
    for (int field = 0; field < SongsTable::TextFieldCount; ++field)
      fields[field] = record.indexOf(SongsTable::columnName(field));
  }
  int path;
  int provider;
  int id;
  int timestamp;
  std::array<int, SongsTable::TextFieldCount> fields{};
};

/// The digits of text from at on, count of them; false when one is not an ASCII digit.
bool readDigits(const QString& text, int at, int count, int* value) {
  *value = 0;
  // The caller makes sure that text reaches to at + count. Code units are compared because
  // QChar::isDigit would also accept the digits of other scripts. "47" is read as 4, then 4 * 10 +
  // 7.
  for (int i = at; i < at + count; ++i) {
    const ushort unit = text.at(i).unicode();
    if (unit < '0' || unit > '9')
      return false;
    *value = *value * 10 + (unit - '0');
  }
  return true;
}

/// The timestamp column, "yyyy-MM-dd HH:mm:ss" in UTC as SQLite's datetime('now') writes it, as a
/// local time. QDateTime's parser consults the time zone for every text, which made it most of the
/// cost of reading a folder; the written form is read here digit by digit, and rows stored in one
/// unit of work share their text, so the last conversion is kept. Any other text goes through the
/// parser.
class TimestampReader {
public:
  // A reader holds the last conversion without any lock, so each reading method makes its own.
  QDateTime read(const QString& text) {
    // _hasLast tells the first call from a repeat: an empty first text would otherwise equal the
    // initial _lastText and count as already converted.
    if (!_hasLast || text != _lastText) {
      _hasLast = true;
      _lastText = text;
      _last = _convert(text);
    }
    return _last;
  }

private:
  static QDateTime _convert(const QString& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length is tested first, which keeps every at() and readDigits within the text: 10
    // characters of date, a space and 8 of time make 19.
    const bool written =
        text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-') &&
        text.at(10) == QLatin1Char(' ') && text.at(13) == QLatin1Char(':') && text.at(16) == QLatin1Char(':') &&
        readDigits(text, 0, 4, &year) && readDigits(text, 5, 2, &month) && readDigits(text, 8, 2, &day) &&
        readDigits(text, 11, 2, &hour) && readDigits(text, 14, 2, &minute) && readDigits(text, 17, 2, &second);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // Digits in the right places can still name month 13 or hour 25. Such a text goes on to the
    // parser as well.
    if (written && date.isValid() && time.isValid())
      return QDateTime(date, time, Qt::UTC).toLocalTime();
    QDateTime stamp = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The parser takes the text for local time. setTimeSpec keeps the clock reading and changes
    // only its meaning, so 12:00 becomes 12:00 UTC, and toLocalTime then makes 13:00 of it in a
    // zone one hour ahead.
    stamp.setTimeSpec(Qt::UTC);
    return stamp.toLocalTime();
  }

  bool _hasLast = false;
  QString _lastText;
  QDateTime _last;
};

// The query must stand on a row, and columns must come from the record of the same query, since
// values are fetched by index.
SongPtr songFromRow(const QSqlQuery& query, const SongColumns& columns, TimestampReader& timestamps) {
  const SongPtr song = SongPtr::create(query.value(columns.provider).toString(), query.value(columns.path).toString());
  song->setId(query.value(columns.id).toLongLong());
  song->setTimestamp(timestamps.read(query.value(columns.timestamp).toString()));
  bool anyText = false;
  for (int field = 0; field < SongsTable::TextFieldCount; ++field) {
    if (columns.fields[field] < 0)
      continue;
    const QString text = query.value(columns.fields[field]).toString();
    SongsTable::songSetValue(*song, field, text);
    anyText = anyText || !text.isEmpty();
  }
  // A song whose text columns are all empty keeps the state it was created with, so an empty
  // record does not pass for metadata that was read.
  if (anyText)
    song->setMetainfoState(Song::ReadFromDatabase);
  return song;
}

// The parent part of a folder path: everything before its last '/'.
QString parentOf(const QString& path) {
  // "/Rock/Live" gives "/Rock", and "/Rock" gives an empty text.
  return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// Numbers the temporary tables of this process, so that two made in one millisecond differ.
std::atomic<quint64> tempTableCount{0};

}  // namespace

// The member is a second handle on the controller's connection, not a new connection, since copies
// of a QSqlDatabase share it.
DatabaseEngine::DatabaseEngine(DatabaseController& controller)
    : _controller(controller), _database(controller._database) {
  // Locked before the transaction begins, because the connection can have only one transaction at
  // a time and it belongs to this engine.
  _controller._mutex.lock();
  if (!_database.transaction())
    qCritical() << "Browser database. Can't start transaction.";
}

// The order matters. The statements go first, so that none is active during the rollback and none
// is destroyed after the unlock, as members otherwise would be. The mutex is released last, since
// another thread may use the connection from then on.
DatabaseEngine::~DatabaseEngine() {
  _deleteStatements();
  if (!_finished && !_database.rollback())
    qCritical() << "Browser database. Can't rollback changed from database.";
  _controller._mutex.unlock();
}

void DatabaseEngine::_deleteStatements() {
  for (std::unique_ptr<QSqlQuery>& statement : _statements)
    statement.reset();
}

// No new transaction is begun afterwards, so commit belongs at the end of the work. The mutex
// stays held until the engine is destroyed.
bool DatabaseEngine::commit() {
  // A statement still stepping would hold the transaction open.
  for (std::unique_ptr<QSqlQuery>& statement : _statements) {
    // finish resets a statement but keeps it prepared.
    if (statement)
      statement->finish();
  }
  // Set before the outcome is known: a failed commit is rolled back below, and the destructor must
  // not try it a second time.
  _finished = true;
  if (_database.commit())
    return true;
  qCritical().noquote() << QStringLiteral("Browser database. Can't commit changes to database. ") +
                               _database.lastError().text();
  if (!_database.rollback())
    qCritical() << "Browser database. Can't rollback changed from database.";
  return false;
}

// The names come in field order from the same table that _bindSongFields uses, so the placeholders
// built from them match the values bound later.
QStringList DatabaseEngine::columnNames() {
  QStringList names;
  for (int field = 0; field < SongsTable::TextFieldCount; ++field)
    names << SongsTable::columnName(field);
  return names;
}

// The text counts only at the first use of a slot and is ignored afterwards, so a slot must stand
// for one fixed statement. The engine owns the result, and callers must not delete it or keep it
// beyond the engine's life.
QSqlQuery* DatabaseEngine::_prepared(Slot slot, const QString& text) {
  std::unique_ptr<QSqlQuery>& statement = _statements[slot];
  if (statement)
    return statement.get();
  auto query = std::make_unique<QSqlQuery>(_database);
  if (!query->prepare(text)) {
    qCritical().noquote()
        << QStringLiteral("DatabaseEngine. Can't prepare \"%1\": %2").arg(text, query->lastError().text());
    // The slot stays empty after a failure, so the next call prepares again.
    return nullptr;
  }
  statement = std::move(query);
  return statement.get();
}

// A constraint violation returns false without a log entry, because callers run into it in
// ordinary work, such as inserting a path that is already stored.
bool DatabaseEngine::_exec(QSqlQuery& query) {
  if (query.exec())
    return true;
  if (!isConstraintViolation(query.lastError()))
    qCritical().noquote() << QStringLiteral("DatabaseEngine. Statement failed: ") + query.lastError().text();
  return false;
}

// Every text field is bound each time, since a kept statement still holds the values of the song
// before.
void DatabaseEngine::_bindSongFields(QSqlQuery& query, const Song& song) {
  for (int field = 0; field < SongsTable::TextFieldCount; ++field)
    query.bindValue(QLatin1Char(':') + SongsTable::columnName(field), SongsTable::songGetValue(song, field));
}

// ---- Songs ----------------------------------------------------------------------------------------

bool DatabaseEngine::insertSong(const SongPtr& song) {
  // The slot is looked at before the text is put together, so the loops over the columns run once
  // per engine and not once per song.
  QSqlQuery* query = _statements[InsertSong].get();
  if (!query) {
    // With two fields a and b this becomes: insert into Songs (a, b, path, timestamp) select :a as
    // a, :b as b, :path as path, datetime('now') as timestamp.
    QString text = QStringLiteral("insert into Songs (");
    for (const QString& column : columnNames())
      text += column + QStringLiteral(", ");
    text += QStringLiteral("path, timestamp) select ");
    for (const QString& column : columnNames())
      text += QStringLiteral(":%1 as %2, ").arg(column, column);
    text += QStringLiteral(":path as path, datetime('now') as timestamp");
    query = _prepared(InsertSong, text);
  }
  if (!query)
    return false;
  _bindSongFields(*query, *song);
  query->bindValue(QStringLiteral(":path"), song->path());
  // The path is unique in Songs, so a song already stored is turned down with false and its record
  // stays unchanged.
  return _exec(*query);
}

bool DatabaseEngine::updateSong(const SongPtr& song) {
  // The record is found by path, not by the song's id. A path that is not stored changes no row
  // and still returns true. The new timestamp also puts off removal by cleanUpSongs.
  QSqlQuery* query = _statements[UpdateSong].get();
  if (!query) {
    QStringList items;
    for (const QString& column : columnNames())
      items << column + QStringLiteral(" = :") + column;
    query = _prepared(UpdateSong, QStringLiteral("update Songs set timestamp = datetime('now'), ") +
                                      items.join(QStringLiteral(", ")) + QStringLiteral(" where path = :path"));
  }
  if (!query)
    return false;
  _bindSongFields(*query, *song);
  query->bindValue(QStringLiteral(":path"), song->path());
  return _exec(*query);
}

SongPtr DatabaseEngine::songByPath(const QString& providerRoot, const QString& path) {
  // Songs has no provider column, so the caller's value is selected as one. That way songFromRow
  // finds the same columns here as in a folder's listing.
  QSqlQuery* query =
      _prepared(SongByPath, QStringLiteral("select *, :provider as provider from Songs where path = :path"));
  if (!query)
    return SongPtr();
  query->bindValue(QStringLiteral(":provider"), providerRoot);
  query->bindValue(QStringLiteral(":path"), path);
  // A null result stands for both an unknown path and a failed statement.
  if (!_exec(*query) || !query->next())
    return SongPtr();
  TimestampReader timestamps;
  const SongPtr song = songFromRow(*query, SongColumns(query->record()), timestamps);
  // The statement stays in its slot, so it is finished here to end the read before other
  // statements run.
  query->finish();
  return song;
}

// Returns -1 for an unknown path as well as for a failure, which storeSongs takes as the sign to
// try an insertion.
int DatabaseEngine::songIdByPath(const QString& path) {
  QSqlQuery* query = _prepared(SongIdByPath, QStringLiteral("select idSong from Songs where path = :path"));
  if (!query)
    return -1;
  query->bindValue(QStringLiteral(":path"), path);
  return static_cast<int>(_firstNumber(*query, QStringLiteral("idSong")));
}

// Renews the time that cleanUpSongs measures from, so songs in no folder are kept for another two
// days. The first failure ends the run, and the songs before it keep their new time until the
// transaction is settled.
bool DatabaseEngine::touchSongs(const QVector<SongPtr>& songs) {
  if (songs.isEmpty())
    return true;
  QSqlQuery query(_database);
  if (!query.prepare(QStringLiteral("update Songs set timestamp = datetime('now') where idSong = :idSong"))) {
    qCritical().noquote() << QStringLiteral("DatabaseEngine::touchSongs(). ") + query.lastError().text();
    return false;
  }
  for (const SongPtr& song : songs) {
    query.bindValue(QStringLiteral(":idSong"), song->id());
    if (!_exec(query))
      return false;
  }
  return true;
}

// Results are ignored on purpose of the loop: a song whose path is already stored is turned down,
// and the rest still go in.
void DatabaseEngine::insertSongs(const QVector<SongPtr>& songs) {
  for (const SongPtr& song : songs)
    insertSong(song);
}

void DatabaseEngine::updateSongs(const QVector<SongPtr>& songs) {
  for (const SongPtr& song : songs)
    updateSong(song);
}

// Replaces entries of the vector in place, so other holders of the old song objects keep those. A
// song that had to be inserted stays the same object, and the id of its new row is not written
// back to it.
void DatabaseEngine::resolveSongs(QVector<SongPtr>& songs) {
  for (SongPtr& song : songs) {
    if (const SongPtr stored = songByPath(song->providerRoot(), song->path())) {
      // The stored record takes the song's place in the listing it came from.
      stored->setListIndex(song->listIndex());
      song = stored;
    } else
      insertSong(song);
  }
}

// The result runs parallel to songs, with -1 where a song could not be stored, which is the form
// appendStoredSongs expects. A path that occurs twice gets the same id twice, because the second
// lookup finds the first insertion.
QVector<int> DatabaseEngine::storeSongs(const QVector<SongPtr>& songs) {
  QVector<int> ids;
  ids.reserve(songs.size());
  for (const SongPtr& song : songs) {
    int id = songIdByPath(song->path());
    if (id == -1 && insertSong(song))
      id = songIdByPath(song->path());
    ids.append(id);
  }
  return ids;
}

// Removes songs that no folder holds. julianday counts in days, so a difference above 2 spares
// songs stored or touched within the last 48 hours, such as those not yet put in a folder.
bool DatabaseEngine::cleanUpSongs() {
  QSqlQuery* query =
      _prepared(CleanUpSongs, QStringLiteral("delete from Songs where idSong not in (select idSong from "
                                             "Relations) and julianday('now') - julianday(timestamp) > 2"));
  if (!query || !_exec(*query))
    return false;
  const int affected = query->numRowsAffected();
  if (affected > 0)
    qWarning() << "DatabaseEngine::cleanUpSongs(). Affected" << affected << "songs(s)";
  return true;
}

// The same rule for given songs alone. The relations are looked up per song, which the index on
// idSong answers without collecting the ids of all relations.
bool DatabaseEngine::cleanUpSongs(const QVector<SongPtr>& songs) {
  QSqlQuery* query = _prepared(
      CleanUpSong,
      QStringLiteral("delete from Songs where idSong = :idSong and not exists (select 1 from Relations "
                     "where Relations.idSong = Songs.idSong) and julianday('now') - julianday(timestamp) > 2"));
  if (!query)
    return false;
  int affected = 0;
  for (const SongPtr& song : songs) {
    if (!song)
      continue;
    query->bindValue(QStringLiteral(":idSong"), static_cast<int>(song->id()));
    if (!_exec(*query))
      return false;
    // numRowsAffected can be -1 when the number is not known, and that must not lower the sum.
    affected += std::max(query->numRowsAffected(), 0);
  }
  if (affected > 0)
    qWarning() << "DatabaseEngine::cleanUpSongs(). Affected" << affected << "songs(s)";
  return true;
}

// ---- Songs of a folder ----------------------------------------------------------------------------

bool DatabaseEngine::readSongs(const FolderPtr& folder, const SongPtr& start, int count, QVector<SongPtr>& songs) {
  // A null start reads from the beginning, otherwise the page begins after start. Songs are
  // appended, so what the vector already holds stays in front.
  if (!folder)
    return false;
  // A page goes on after the relation of its start song, where the folder holds that song once: as
  // it stands now, since songs may have moved since it was read. A song a damaged file holds twice
  // goes on from the place it was read from. The order is by position, then by relation, so that
  // neither two songs at one position nor an id such as 0 sends the reading back to an earlier place.
  bool keyed = false;
  // A page is placed in one of two ways: after the pair of position and relation when keyed is
  // set, or by leaving out skip rows. The values of the way not used stay 0 and have no effect.
  qint64 position = 0;
  qint64 relation = 0;
  qint64 skip = 0;
  // The place of the first song of the page in the folder's order; -1 while not known.
  qint64 firstPlace = 0;
  if (start) {
    QSqlQuery* find =
        _prepared(StartRelation, QStringLiteral("select Relations.position, Relations.rowid from Relations inner join "
                                                "Songs on Relations.idSong = Songs.idSong where Relations.idFolder = "
                                                ":idFolder and Relations.idSong = :idSong limit 2"));
    if (!find)
      return false;
    find->bindValue(QStringLiteral(":idFolder"), folder->id());
    find->bindValue(QStringLiteral(":idSong"), start->id());
    if (!_exec(*find))
      return false;
    // Two rows are enough to tell a song held once from one held more often, hence the limit in
    // the statement. The pair left by the loop is used only when exactly one row was found.
    int found = 0;
    while (find->next()) {
      ++found;
      position = find->value(0).toLongLong();
      relation = find->value(1).toLongLong();
    }
    find->finish();
    if (found == 1) {
      keyed = true;
      // A start song at list index 49 puts the first song of this page at 50. Without an index the
      // place is counted in the table.
      firstPlace = start->listIndex() >= 0 ? start->listIndex() + 1 : _placeAfter(folder, position, relation);
    } else if (start->listIndex() >= 0) {
      // This also serves a start song that has left the folder. From list index 99 on, 100 rows
      // are passed over and the page begins at place 100.
      skip = start->listIndex() + 1;
      firstPlace = skip;
    } else {
      // Nothing tells where to go on, so the page is empty and that counts as success.
      return true;
    }
  }
  QSqlQuery* query = _statements[ReadSongs].get();
  if (!query) {
    QString text = QStringLiteral("select Songs.idSong, Songs.timestamp, ");
    for (const QString& column : columnNames())
      text += QStringLiteral("Songs.") + column + QStringLiteral(", ");
    text += QStringLiteral(
        "Songs.path, Relations.provider from Relations inner join Songs on Relations.idSong = Songs.idSong where "
        "Relations.idFolder = :idFolder and (:keyed = 0 or Relations.position > :position1 or Relations.position = "
        ":position2 and Relations.rowid > :relation) order by Relations.position, Relations.rowid limit :count "
        "offset :skip");
    query = _prepared(ReadSongs, text);
  }
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idFolder"), folder->id());
  // With 0 the first condition is true for every row and the position is not looked at. With 1 and
  // a start at position 5, relation 12, the rows (5, 13) and (6, 3) follow while (5, 9) does not,
  // because AND binds tighter than OR.
  query->bindValue(QStringLiteral(":keyed"), keyed ? 1 : 0);
  query->bindValue(QStringLiteral(":position1"), position);
  query->bindValue(QStringLiteral(":position2"), position);
  query->bindValue(QStringLiteral(":relation"), relation);
  query->bindValue(QStringLiteral(":count"), count);
  query->bindValue(QStringLiteral(":skip"), skip);
  if (!_exec(*query))
    return false;
  if (query->next()) {
    // Taken after the first row was reached and used for the whole page, so names are looked up
    // once and equal timestamps converted once.
    const SongColumns columns(query->record());
    TimestampReader timestamps;
    qint64 place = firstPlace;
    do {
      const SongPtr song = songFromRow(*query, columns, timestamps);
      // Places count up from the first one, as in 50, 51, 52. An unknown place stays -1 for the
      // whole page.
      song->setListIndex(place < 0 ? -1 : place++);
      songs.append(song);
    } while (query->next());
  }
  query->finish();
  return true;
}

// Counts the folder's rows up to and including the given one, with the join and order of
// readSongs. If that row is the third, the result is 3, the zero-based place of the song after it.
qint64 DatabaseEngine::_placeAfter(const FolderPtr& folder, qint64 position, qint64 relation) {
  QSqlQuery count(_database);
  if (!count.prepare(QStringLiteral(
          "select count(*) from Relations inner join Songs on Relations.idSong = Songs.idSong where "
          "Relations.idFolder = :idFolder and (Relations.position < :position1 or Relations.position = :position2 and "
          "Relations.rowid <= :relation)"))) {
    qCritical().noquote() << QStringLiteral("DatabaseEngine::readSongs(). ") + count.lastError().text();
    // An unknown place does not stop the reading: readSongs still returns the songs, with list
    // index -1.
    return -1;
  }
  count.bindValue(QStringLiteral(":idFolder"), folder->id());
  count.bindValue(QStringLiteral(":position1"), position);
  count.bindValue(QStringLiteral(":position2"), position);
  count.bindValue(QStringLiteral(":relation"), relation);
  if (!_exec(count) || !count.next())
    return -1;
  return count.value(0).toLongLong();
}

bool DatabaseEngine::readAllSongs(const FolderPtr& folder, QVector<SongPtr>& songs) {
  // The largest int serves as the limit, so the folder is read in one page.
  return readSongs(folder, SongPtr(), 2147483647, songs);
}

// The join leaves out relations without a song, so the number agrees with what readSongs lists.
int DatabaseEngine::songCount(const FolderPtr& folder) {
  if (!folder)
    return -1;
  QSqlQuery* query =
      _prepared(SongCount, QStringLiteral("select count(1) as count from Relations inner join Songs on "
                                          "Relations.idSong = Songs.idSong where Relations.idFolder = :idFolder"));
  if (!query)
    return -1;
  query->bindValue(QStringLiteral(":idFolder"), folder->id());
  return static_cast<int>(_firstNumber(*query, QStringLiteral("count")));
}

// max over no rows gives one row holding null, which is read as 0. An empty folder therefore gives
// 0 and a failure -1. The folder must not be null.
qint64 DatabaseEngine::maxPosition(const FolderPtr& folder) {
  QSqlQuery* query = _prepared(
      MaxPosition, QStringLiteral("select max(position) as position from Relations where idFolder = :idFolder"));
  if (!query)
    return -1;
  query->bindValue(QStringLiteral(":idFolder"), folder->id());
  return _firstNumber(*query, QStringLiteral("position"));
}

// Returns -1 when the folder does not hold the song and also when the statement fails.
qint64 DatabaseEngine::songPosition(int idFolder, int idSong) {
  QSqlQuery* query = _prepared(
      SongPosition, QStringLiteral("select position from Relations where idSong = :idSong and idFolder = :idFolder"));
  if (!query)
    return -1;
  query->bindValue(QStringLiteral(":idSong"), idSong);
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  return _firstNumber(*query, QStringLiteral("position"));
}

// ---- Folders --------------------------------------------------------------------------------------

QString DatabaseEngine::_folderSelectSql(const QString& condition) {
  // The condition becomes part of the SQL text, so it must be fixed text with placeholders and the
  // values are bound by the caller. The inner count looks for folders whose parent is the row of
  // A.
  return QStringLiteral(
             "select idFolder, path, idParent, (select count(*) from Folders where idParent = A.idFolder) "
             "as childrenCount from Folders A where ") +
         condition + QStringLiteral(" order by path");
}

FolderPtr DatabaseEngine::_folderFromRow(const QSqlQuery& query) {
  const FolderPtr folder = FolderPtr::create(query.value(QStringLiteral("path")).toString());
  folder->setId(static_cast<qint32>(query.value(QStringLiteral("idFolder")).toLongLong()));
  folder->setParentId(query.value(QStringLiteral("idParent")).toInt());
  // Queries without this column give -1, and the folder is then marked as having no children.
  // readFolderTree sets the mark afterwards from what it has read.
  const int children = query.record().indexOf(QStringLiteral("childrenCount"));
  folder->setHasChildren(children >= 0 && query.value(children).toInt() > 0);
  return folder;
}

// The placeholders must be bound before the call. A null value becomes 0, while -1 stands for a
// failure or for no row at all.
qint64 DatabaseEngine::_firstNumber(QSqlQuery& query, const QString& column) {
  if (!_exec(query) || !query.next())
    return -1;
  const qint64 value = query.value(column).toLongLong();
  // The value is taken before this, because finishing the statement gives up its row.
  query.finish();
  return value;
}

// Accepts a null statement, so that callers can hand on what _prepared gave them without a second
// failure path.
FolderPtr DatabaseEngine::_firstFolder(QSqlQuery* query) {
  if (!query || !_exec(*query) || !query->next())
    return FolderPtr();
  const FolderPtr folder = _folderFromRow(*query);
  query->finish();
  return folder;
}

// Paths are unique through FolderPathIndex: one already taken returns false without a log entry.
// Whether idParent exists is not checked, since the table has no foreign key on it.
bool DatabaseEngine::insertFolder(const QString& path, int idParent) {
  QSqlQuery* query =
      _prepared(InsertFolder, QStringLiteral("insert into Folders (path, idParent) values(:path, :idParent)"));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":path"), path);
  query->bindValue(QStringLiteral(":idParent"), idParent);
  return _exec(*query);
}

FolderPtr DatabaseEngine::folderById(int idFolder) {
  QSqlQuery* query = _prepared(FolderById, _folderSelectSql(QStringLiteral("idFolder = :idFolder")));
  if (query)
    query->bindValue(QStringLiteral(":idFolder"), idFolder);
  return _firstFolder(query);
}

FolderPtr DatabaseEngine::folderByPath(const QString& path) {
  QSqlQuery* query = _prepared(FolderByPath, _folderSelectSql(QStringLiteral(":path = path")));
  if (query)
    query->bindValue(QStringLiteral(":path"), path);
  return _firstFolder(query);
}

// Gives the direct children in path order, each with its own mark for children, and appends them
// to what the vector holds.
bool DatabaseEngine::readSubfolders(int idParent, QVector<FolderPtr>& folders) {
  QSqlQuery* query = _prepared(ReadSubfolders, _folderSelectSql(QStringLiteral("idParent = :idParent")));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idParent"), idParent);
  if (!_exec(*query))
    return false;
  while (query->next())
    folders.append(_folderFromRow(*query));
  query->finish();
  return true;
}

// Reads the whole table with one statement and builds the tree in memory, instead of one query per
// folder. The folder idFolder itself is not part of the result.
bool DatabaseEngine::readFolderTree(int idFolder, QVector<FolderPtr>& folders, qint64 idLeftOut) {
  QSqlQuery* query =
      _prepared(ReadAllFolders, QStringLiteral("select idFolder, path, idParent from Folders order by path"));
  if (!query || !_exec(*query))
    return false;
  QHash<qint64, QVector<FolderPtr>> children;
  while (query->next()) {
    const FolderPtr folder = _folderFromRow(*query);
    // The rows arrive ordered by path, so each list of children is in path order without sorting.
    children[folder->parentId()].append(folder);
  }
  query->finish();
  // Depth first, from the last child backwards on a stack, so that each folder comes out before
  // the folders below it and siblings in path order. A folder is taken once, should a damaged
  // file have made a parent of its own child.
  QSet<qint64> taken{idFolder, idLeftOut};
  QVector<FolderPtr> stack(children.value(idFolder).crbegin(), children.value(idFolder).crend());
  while (!stack.isEmpty()) {
    const FolderPtr folder = stack.takeLast();
    if (taken.contains(folder->id()))
      continue;
    taken.insert(folder->id());
    const QVector<FolderPtr> below = children.value(folder->id());
    folder->setHasChildren(!below.isEmpty());
    folders.append(folder);
    // Pushed in reverse because the stack gives back the last entry first. With A and B at the top
    // and A1 below A, the stack holds B, A; A comes out, A1 goes on top, and the result is A, A1,
    // B.
    for (auto child = below.crbegin(); child != below.crend(); ++child)
      stack.append(*child);
  }
  return true;
}

// Both the id and the provider root must match, so a relation made under another provider is not
// reported. The child count is not queried, so the folders come back marked as having no children.
bool DatabaseEngine::foldersOfSong(const SongPtr& song, QVector<FolderPtr>& folders) {
  QSqlQuery* query =
      _prepared(FoldersOfSong,
                QStringLiteral("select Folders.idFolder, Folders.path, Folders.idParent from Relations join Folders "
                               "on Relations.idFolder = Folders.idFolder where Relations.idSong = :idSong and "
                               "Relations.provider = :provider "));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idSong"), song->id());
  query->bindValue(QStringLiteral(":provider"), song->providerRoot());
  if (!_exec(*query))
    return false;
  while (query->next())
    folders.append(_folderFromRow(*query));
  query->finish();
  return true;
}

// With "/Rock" renamed to "/Pop", "/Rock/Live" keeps its text from character 6 on and becomes
// "/Pop/Live". "/Rockabilly" stays, since its first six characters are not "/Rock/". A resulting
// path that is already taken violates the unique index, and then no folder changes.
bool DatabaseEngine::updateFolderPath(int idFolder, const QString& path) {
  const FolderPtr folder = folderById(idFolder);
  if (!folder)
    return false;
  // The old path comes from the table and not from the caller, so the prefix compared below is the
  // one stored.
  const QString oldPath = folder->path();
  // A '/' in a new name would fake a level of nesting the tree does not have.
  if (parentOf(path) != parentOf(oldPath)) {
    qWarning().noquote()
        << QStringLiteral("DatabaseEngine::updateFolderPath(). %1 cannot become %2: another parent").arg(oldPath, path);
    return false;
  }
  // The folder and every folder below it take the new prefix. Prefixes are compared with substr on
  // bound values: LIKE ignores case here and would read '%' and '_' in names as wildcards.
  QSqlQuery* query =
      _prepared(UpdateFolderPath,
                QStringLiteral(
                    "update Folders set path = :path || substr(path, length(:oldPath1) + 1) where idFolder = :idFolder "
                    "or substr(path, 1, length(:oldPath2) + 1) = :oldPath3 || '/'"));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":path"), path);
  query->bindValue(QStringLiteral(":oldPath1"), oldPath);
  query->bindValue(QStringLiteral(":oldPath2"), oldPath);
  query->bindValue(QStringLiteral(":oldPath3"), oldPath);
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  return _exec(*query);
}

// Removes this one row; folders below it are not touched. Relations refers to Folders with foreign
// keys on, so a folder that still holds songs is turned down with false until its relations are
// gone.
bool DatabaseEngine::deleteFolder(int idFolder) {
  QSqlQuery* query = _prepared(DeleteFolder, QStringLiteral("delete from Folders where idFolder = :idFolder"));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  return _exec(*query);
}

// ---- Relations ------------------------------------------------------------------------------------

bool DatabaseEngine::addSongToFolder(int idFolder, const SongPtr& song, qint64 position) {
  // The song's id is looked up by path inside the statement, so the object needs no valid id. A
  // path not in Songs inserts nothing and still returns true, while a song the folder already
  // holds returns false.
  QSqlQuery* query =
      _prepared(AddSongToFolder,
                QStringLiteral("insert into Relations (idFolder, position, idSong, provider) select :idFolder as "
                               "idFolder, :position as position, idSong, :provider as provider from Songs where "
                               "path = :path"));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  query->bindValue(QStringLiteral(":position"), position);
  query->bindValue(QStringLiteral(":provider"), song->providerRoot());
  query->bindValue(QStringLiteral(":path"), song->path());
  return _exec(*query);
}

// Gives the first free position for count songs: 1 in an empty folder, 8 after a highest position
// of 7. The result -1 means that nothing may be appended.
qint64 DatabaseEngine::_appendStart(const FolderPtr& folder, int count) {
  qint64 highest = maxPosition(folder);
  if (highest == -1)
    return -1;
  // Room for count more and the count after them; only a damaged file comes this high. The order
  // stays, the numbers start again from 1.
  if (highest >= std::numeric_limits<qint64>::max() - count) {
    // Positions 4, 9 and 9 become 1, 2 and 3, with equal ones in rowid order, which is also the
    // order readSongs uses.
    QSqlQuery renumber(_database);
    if (!renumber.prepare(QStringLiteral(
            "update Relations set position = numbered.place from (select rowid as row, row_number() over (order by "
            "position, rowid) as place from Relations where idFolder = :idFolder) as numbered where Relations.rowid "
            "= numbered.row"))) {
      qCritical().noquote() << QStringLiteral("DatabaseEngine. Can't renumber folder: ") + renumber.lastError().text();
      return -1;
    }
    renumber.bindValue(QStringLiteral(":idFolder"), folder->id());
    if (!_exec(renumber))
      return -1;
    // Asked for again, since the highest position is now the number of the folder's relations.
    highest = maxPosition(folder);
    if (highest == -1)
      return -1;
  }
  return highest + 1;
}

// The position moves on even when a song is turned down because the folder already holds it. That
// song keeps its old place, and the gap does not matter, as positions serve only for ordering.
void DatabaseEngine::appendSongs(const FolderPtr& folder, const QVector<SongPtr>& songs) {
  qint64 position = _appendStart(folder, songs.size());
  if (position == -1)
    return;
  for (const SongPtr& song : songs)
    addSongToFolder(static_cast<int>(folder->id()), song, position++);
}

void DatabaseEngine::appendStoredSongs(const FolderPtr& folder, const QVector<SongPtr>& songs,
                                       const QVector<int>& ids) {
  // The two lists are matched by index, so lists of different length are not used at all.
  if (ids.size() != songs.size())
    return;
  qint64 position = _appendStart(folder, songs.size());
  if (position == -1)
    return;
  // One row a statement: the statement needs no journal of its own, as a statement that may insert
  // several rows does.
  QSqlQuery* query = _prepared(AddSongIdToFolder, QStringLiteral("insert into Relations (idFolder, position, idSong, "
                                                                 "provider) values (:idFolder, :position, :idSong, "
                                                                 ":provider)"));
  if (!query)
    return;
  // Ids 7, -1 and 8 starting at position 10 give positions 10 and 12: the failed song is passed
  // over but its number is used up.
  for (int i = 0; i < songs.size(); ++i, ++position) {
    if (ids.at(i) == -1)
      continue;
    query->bindValue(QStringLiteral(":idFolder"), static_cast<int>(folder->id()));
    query->bindValue(QStringLiteral(":position"), position);
    query->bindValue(QStringLiteral(":idSong"), ids.at(i));
    query->bindValue(QStringLiteral(":provider"), songs.at(i)->providerRoot());
    // The result is ignored, so a song the folder already holds does not keep the ones after it
    // from being added.
    _exec(*query);
  }
}

// The provider root is part of the condition. When no relation matches, nothing is removed and the
// result is still true.
bool DatabaseEngine::removeSongFromFolder(int idFolder, int idSong, const QString& providerRoot) {
  QSqlQuery* query = _prepared(RemoveSongFromFolder, QStringLiteral("delete from Relations where idFolder = :idFolder "
                                                                    "and idSong = :idSong and provider = :provider"));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  query->bindValue(QStringLiteral(":idSong"), idSong);
  query->bindValue(QStringLiteral(":provider"), providerRoot);
  return _exec(*query);
}

// Songs of other provider roots stay in the folder with their positions unchanged.
bool DatabaseEngine::removeProviderSongsFromFolder(int idFolder, const QString& providerRoot) {
  QSqlQuery query(_database);
  if (!query.prepare(QStringLiteral("delete from Relations where idFolder = :idFolder and provider = :provider"))) {
    qCritical().noquote() << QStringLiteral("DatabaseEngine::removeProviderSongsFromFolder(). ") +
                                 query.lastError().text();
    return false;
  }
  query.bindValue(QStringLiteral(":idFolder"), idFolder);
  query.bindValue(QStringLiteral(":provider"), providerRoot);
  return _exec(query);
}

// Only the relations go. The songs keep their records until cleanUpSongs finds them old enough and
// in no folder.
bool DatabaseEngine::clearFolder(int idFolder) {
  QSqlQuery* query = _prepared(ClearFolder, QStringLiteral("delete from Relations where idFolder = :idFolder"));
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  return _exec(*query);
}

// Removes the folder's relations, and the root's for songs that no other direct child of the root
// holds. Take root 1 with folders 2 and 3, song 10 in folder 2 and song 11 in both: removing
// folder 2 also takes song 10 out of the root, but song 11 stays there. A table name narrows this
// to the songs listed in it and to one provider root.
QString DatabaseEngine::_removeRelationsSql(const QString& songsTable) {
  return QStringLiteral(
             "delete from Relations where %1 ( idFolder = :idFolder1 or idFolder = :idRoot1 and idSong in "
             "(select idSong from Relations where idFolder = :idFolder2 except select idSong from Relations "
             "where idFolder in (select idFolder from Folders where idParent = :idRoot2 and idFolder <> "
             ":idFolder3) ) )")
      .arg(songsTable.isEmpty()
               ? QString()
               : QStringLiteral("idSong in (select data from %1) and provider = :provider and ").arg(songsTable));
}

// The two ids go under five names, because each placeholder occurs once in the statement. A
// placeholder added to _removeRelationsSql must be bound here as well.
void DatabaseEngine::_bindRootAndFolder(QSqlQuery& query, int idRoot, int idFolder) {
  query.bindValue(QStringLiteral(":idRoot1"), idRoot);
  query.bindValue(QStringLiteral(":idRoot2"), idRoot);
  query.bindValue(QStringLiteral(":idFolder1"), idFolder);
  query.bindValue(QStringLiteral(":idFolder2"), idFolder);
  query.bindValue(QStringLiteral(":idFolder3"), idFolder);
}

// Covers every song of the folder, whatever its provider. No table name goes into the text, so it
// can be kept in a slot.
bool DatabaseEngine::removeFolderSongs(int idRoot, int idFolder) {
  QSqlQuery* query = _prepared(RemoveFolderSongs, _removeRelationsSql(QString()));
  if (!query)
    return false;
  _bindRootAndFolder(*query, idRoot, idFolder);
  return _exec(*query);
}

bool DatabaseEngine::removeSongsFromFolderAndRoot(int idRoot, int idFolder, const QVector<SongPtr>& songs) {
  // One statement per provider root over a table of the songs: a statement per song would work out
  // the songs the other folders hold once for every song.
  QMap<QString, QVector<int>> idsByProvider;
  // The provider is bound once per statement, so songs of different roots cannot share one table.
  for (const SongPtr& song : songs)
    idsByProvider[song->providerRoot()].append(static_cast<int>(song->id()));
  for (auto each = idsByProvider.cbegin(); each != idsByProvider.cend(); ++each) {
    const QString table = _createTempTable(each.value());
    if (table.isEmpty())
      return false;
    bool removed = false;
    {
      // The block ends the statement before the table is dropped: SQLite refuses to drop a table
      // that a statement is still using.
      QSqlQuery remove(_database);
      if (remove.prepare(_removeRelationsSql(table))) {
        remove.bindValue(QStringLiteral(":provider"), each.key());
        _bindRootAndFolder(remove, idRoot, idFolder);
        removed = _exec(remove);
      } else {
        qCritical().noquote() << QStringLiteral("DatabaseEngine::removeSongsFromFolderAndRoot(). ") +
                                     remove.lastError().text();
      }
    }
    // Dropped after a failed removal too, so the table does not outlast its use.
    _dropTempTable(table);
    // What was removed for earlier provider roots stays in the open transaction, and the caller
    // decides whether to commit it.
    if (!removed)
      return false;
  }
  return true;
}

// The table belongs to the connection and is made within the engine's transaction. An empty name
// reports failure, which callers test before they build SQL from it.
QString DatabaseEngine::_createTempTable(const QVector<int>& ids) {
  const QString name = QStringLiteral("Temp%1_%2")
                           .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")))
                           .arg(tempTableCount.fetch_add(1, std::memory_order_relaxed));
  QSqlQuery create(_database);
  // A table name cannot be bound, so it is put into the text. It consists of letters, digits and
  // an underscore and needs no quoting.
  if (!create.exec(QStringLiteral("create temp table %1(data int)").arg(name))) {
    qCritical().noquote() << QStringLiteral("DatabaseEngine::createTempTable(). ") + create.lastError().text();
    return QString();
  }
  QSqlQuery insert(_database);
  if (!insert.prepare(QStringLiteral("insert into %1 values(:item)").arg(name))) {
    qCritical().noquote() << QStringLiteral("DatabaseEngine::createTempTable(). ") + insert.lastError().text();
    return QString();
  }
  // An id may occur more than once, since the table is only used for membership tests.
  for (const int id : ids) {
    insert.bindValue(QStringLiteral(":item"), id);
    if (!_exec(insert))
      return QString();
  }
  return name;
}

// Takes the songs out of the root and its direct children, whatever their provider. Folders deeper
// down are not reached, because the condition looks at idParent once.
bool DatabaseEngine::removeSongsFromRoot(int idRoot, const QVector<SongPtr>& songs) {
  QVector<int> ids;
  ids.reserve(songs.size());
  for (const SongPtr& song : songs)
    ids.append(static_cast<int>(song->id()));
  const QString table = _createTempTable(ids);
  if (table.isEmpty())
    return false;
  bool removed = false;
  {
    // As in removeSongsFromFolderAndRoot, the statement must be gone before the table can be
    // dropped.
    QSqlQuery remove(_database);
    if (remove.prepare(
            QStringLiteral("delete from Relations where idSong in (select * from %1) and idFolder in (select "
                           "idFolder from Folders where idParent = :idRoot1 or idFolder = :idRoot2)")
                .arg(table))) {
      remove.bindValue(QStringLiteral(":idRoot1"), idRoot);
      remove.bindValue(QStringLiteral(":idRoot2"), idRoot);
      removed = _exec(remove);
    } else {
      qCritical().noquote() << QStringLiteral("DatabaseEngine::removeSongsFromRoot(). ") + remove.lastError().text();
    }
  }
  _dropTempTable(table);
  return removed;
}

// A failure is logged and not returned, since the removal itself is already done and the next
// table gets another name.
void DatabaseEngine::_dropTempTable(const QString& table) {
  QSqlQuery drop(_database);
  if (!drop.exec(QStringLiteral("drop table %1").arg(table)))
    qCritical().noquote() << QStringLiteral("DatabaseEngine::dropTempTable(). ") + drop.lastError().text();
}

// Points every relation of the old song to the new one, keeping folder, position and provider. If
// a folder already holds the new song, the pair would occur twice, and the statement is undone as
// a whole and returns false. The old song's record stays in Songs.
bool DatabaseEngine::replaceSong(int idOld, int idNew) {
  QSqlQuery query(_database);
  if (!query.prepare(QStringLiteral("update Relations set idSong = :idNewSong WHERE idSong = :idOldSong"))) {
    qCritical().noquote() << QStringLiteral("DatabaseEngine::replaceSong(). ") + query.lastError().text();
    return false;
  }
  query.bindValue(QStringLiteral(":idNewSong"), idNew);
  query.bindValue(QStringLiteral(":idOldSong"), idOld);
  return _exec(query);
}

// Moves one song and closes the gap it leaves in a single statement, so each row is judged by its
// old position. From 2 to 4, the songs at 3 and 4 go to 2 and 3. From 4 to 2, those at 2 and 3 go
// to 3 and 4.
bool DatabaseEngine::moveSongPosition(int idFolder, qint64 from, qint64 to) {
  // Equal positions take the upward way, where the range to shift is empty and the song is set to
  // the position it already has.
  const bool down = from < to;
  // Comparison and arithmetic signs cannot be bound, so each direction has a text and a slot of
  // its own.
  QSqlQuery* query = _statements[down ? MoveSongDown : MoveSongUp].get();
  if (!query) {
    // Downwards this reads position > from and position <= to, then position - 1. Upwards it reads
    // position >= to and position < from, then position + 1.
    const QString text =
        QStringLiteral(
            "update Relations set position = case when (position %1 %2 and position %3 %4) then (position %5 "
            "1) when (position = :positionFrom2) then :positionTo2 else position end where idFolder = :idFolder")
            .arg(down ? QStringLiteral(">") : QStringLiteral(">="),
                 down ? QStringLiteral(":positionFrom1") : QStringLiteral(":positionTo1"),
                 down ? QStringLiteral("<=") : QStringLiteral("<"),
                 down ? QStringLiteral(":positionTo1") : QStringLiteral(":positionFrom1"),
                 down ? QStringLiteral("-") : QStringLiteral("+"));
    query = _prepared(down ? MoveSongDown : MoveSongUp, text);
  }
  if (!query)
    return false;
  query->bindValue(QStringLiteral(":positionFrom1"), from);
  query->bindValue(QStringLiteral(":positionFrom2"), from);
  query->bindValue(QStringLiteral(":positionTo1"), to);
  query->bindValue(QStringLiteral(":positionTo2"), to);
  query->bindValue(QStringLiteral(":idFolder"), idFolder);
  return _exec(*query);
}
