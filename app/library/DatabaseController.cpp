#include "app/library/DatabaseController.h"

#include "app/library/SongsTable.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The columns the statements key on, per table: a table of that name lacking one is not ours.
struct KeyColumns {
  const char* table;
  QStringList columns;
};

// The index is not checked, so callers stay within 0 to 2. A table added here also needs the loop
// bound and the comparison with 3 in _checkFile changed.
const KeyColumns& keyColumns(int index) {
  static const KeyColumns tables[] = {
      {"Folders", {"idFolder", "path", "idParent"}},
      {"Songs", {"idSong", "path", "timestamp"}},
      {"Relations", {"idFolder", "idSong", "position", "provider"}},
  };
  return tables[index];
}

// Everything before the first line break, or the whole text when there is none, so that a long
// report from SQLite fits in one log line.
QString firstLine(const QString& text) {
  return text.section(QLatin1Char('\n'), 0, 0);
}

}  // namespace

DatabaseController::DatabaseController() = default;

DatabaseController::~DatabaseController() {
  if (_database.isOpen())
    _database.close();
  // Let the default connection go, so that a later controller of this process can open one.
  _database = QSqlDatabase();
  // removeDatabase warns about a connection still in use while a QSqlDatabase refers to it, hence
  // the reset of the member first. The test covers a controller that never opened anything.
  if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

// IF NOT EXISTS leaves a Songs table that is already there untouched, so through this statement a
// field added to SongsTable reaches new files only.
QString DatabaseController::songsTableStatement() {
  QString statement = QStringLiteral(
      "CREATE TABLE IF NOT EXISTS Songs (idSong INTEGER PRIMARY KEY, path VARCHAR UNIQUE, timestamp DATETIME ");
  for (int field = 0; field < SongsTable::TextFieldCount; ++field)
    statement += QStringLiteral(", ") + QLatin1String(SongsTable::nameOf(field)) + QStringLiteral(" VARCHAR");
  return statement + QLatin1Char(')');
}

bool DatabaseController::openAt(const QString& folder) {
  // Held until the opening ends. The mutex is not recursive, so execute and the helpers called
  // from here must not lock it themselves.
  QMutexLocker lock(&_mutex);
  // The results of an earlier opening are cleared before the first check, so the getters describe
  // this attempt alone.
  _refusalReason.clear();
  _refusedCopy.clear();
  _replaceable = false;
  _folder = folder;
  const QString path = QDir(folder).filePath(QStringLiteral("Velk.db"));
  // Qt drops a connection already registered under this name, which is the case when
  // startNewLibrary opens a second time.
  _database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(QSqlDatabase::defaultConnection));
  _database.setDatabaseName(path);
  qDebug() << "DatabaseController. Open database: " << _database.databaseName();
  // A pipe or a device would be opened, and read, as if it were the file: such a place is told
  // about and left alone.
  _refusalReason = _checkPlace(path);
  // _replaceable stays false here and after a failed open: the content was not examined, so
  // startNewLibrary may not move anything.
  if (!_refusalReason.isEmpty()) {
    qCritical().noquote() << QStringLiteral("Browser database. %1 cannot be opened: %2.").arg(path, _refusalReason);
    return false;
  }
  // SQLite reports a file that is no database when it is first queried, so success here says
  // nothing about the content. That is left to _checkFile.
  if (!_database.open()) {
    _refusalReason = QStringLiteral("it cannot be opened");
    qCritical().noquote()
        << QStringLiteral("Browser database. %1 cannot be opened: %2.").arg(path, _database.lastError().text());
    return false;
  }

  QString detail;
  const QString reason = _checkFile(path, detail);
  if (!reason.isEmpty()) {
    _refuse(path, reason, detail);
    return false;
  }
  // Switching to write-ahead logging writes to the file's header, so it must wait until the
  // content has been accepted. It also has to happen outside a transaction, before any engine
  // begins one.
  if (!_setJournal(path))
    return false;
  // Statement journals stay in memory: in files, each statement that may write several rows wrote
  // every page it changed to a file of its own, which made large additions several times slower.
  if (!execute(QStringLiteral("PRAGMA temp_store=MEMORY"), QStringLiteral("Keep temporary storage in memory")))
    return false;
  return _createSchema();
}

// A path with nothing at it passes, since opening creates the file. QFileInfo follows links, so a
// link to a regular file passes too.
QString DatabaseController::_checkPlace(const QString& path) {
  const QFileInfo file(path);
  if (!file.dir().exists())
    return QStringLiteral("its folder does not exist");
  if (file.isDir())
    return QStringLiteral("it is a folder, not a file");
  if (file.exists() && !file.isFile())
    return QStringLiteral("it is not a regular file");
  return QString();
}

// The tests build on one another: signature, integrity, tables and columns, folder tree, write
// permission. The queries are local, so none is left when the caller passes the reason to _refuse
// and the connection is closed.
QString DatabaseController::_checkFile(const QString& path, QString& detail) {
  QFile file(path);
  // The size is 0 both for an absent file and for one just created, and neither has a signature to
  // compare.
  if (file.size() > 0) {
    // The length is given because the zero byte belongs to the signature: 15 characters and the
    // zero make 16 bytes, and without the length the array would end at the zero.
    static const QByteArray magic("SQLite format 3\0", 16);
    if (!file.open(QIODevice::ReadOnly) || file.read(magic.size()) != magic)
      return QStringLiteral("it is not a song library file");
  }
  {
    QSqlQuery check(_database);
    if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
      detail = firstLine(check.lastError().text());
      return QStringLiteral("the file is damaged");
    }
    QStringList answer;
    while (check.next())
      answer << check.value(0).toString();
    // A sound file answers with the single row "ok", a damaged one with a row per problem, so the
    // whole list is compared. The first row is enough for the log.
    if (answer != QStringList{QStringLiteral("ok")}) {
      detail = firstLine(answer.value(0));
      return QStringLiteral("the file is damaged");
    }
  }
  QStringList missing;
  for (int index = 0; index < 3; ++index) {
    const KeyColumns& table = keyColumns(index);
    // The table name is one of the three fixed names above, never outside text.
    QSqlQuery info(_database);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table.table)))) {
      detail = firstLine(info.lastError().text());
      return QStringLiteral("the file is damaged");
    }
    QStringList columns;
    while (info.next())
      columns << info.value(QStringLiteral("name")).toString();
    // table_info gives no rows, and no error, for a table that does not exist. Absent tables are
    // collected, since the verdict depends on how many there are.
    if (columns.isEmpty()) {
      missing << QLatin1String(table.table);
      continue;
    }
    for (const QString& column : table.columns) {
      if (!columns.contains(column)) {
        detail = QStringLiteral("the table %1 has no column %2").arg(QLatin1String(table.table), column);
        return QStringLiteral("it belongs to another program");
      }
    }
  }
  // All three missing means a new or a foreign file, one or two missing an incomplete library,
  // none missing a library whose folder tree can be checked.
  if (missing.size() == 3) {
    // A new file gets its tables; a file with tables of its own is another program's.
    QSqlQuery tables(_database);
    if (!tables.exec(QStringLiteral("select name from sqlite_master where type = 'table'"))) {
      detail = firstLine(tables.lastError().text());
      return QStringLiteral("the file is damaged");
    }
    if (tables.next()) {
      detail = QStringLiteral("it holds the table %1 and none of the library's").arg(tables.value(0).toString());
      return QStringLiteral("it belongs to another program");
    }
  } else if (!missing.isEmpty()) {
    // Made anew, the missing part would leave a library that looks empty, or loses what the rest
    // refers to.
    detail = QStringLiteral("no table %1").arg(missing.join(QStringLiteral(", ")));
    return QStringLiteral("part of the library is missing from it");
  }
  // The tree is read from the Folders table, which a new file does not have yet.
  const QString tree = missing.isEmpty() ? _checkFolderTree() : QString();
  if (!tree.isEmpty()) {
    detail = tree;
    return QStringLiteral("its folders lie inside one another in a loop");
  }
  // This looks at the owner's write flag before anything is written. A file that passes but that
  // SQLite can only read is caught in _setJournal.
  if (file.exists() && !(QFile::permissions(path) & QFileDevice::WriteOwner))
    return QStringLiteral("it cannot be written");
  return QString();
}

// Walks upwards from every folder without recursion, so a deep tree costs no stack. With 5 below 7
// and 7 below 5, the walk from 5 marks both and arrives at 5 again while it is still on the chain,
// which is reported.
QString DatabaseController::_checkFolderTree() {
  QSqlQuery rows(_database);
  if (!rows.exec(QStringLiteral("select idFolder, idParent from Folders")))
    return firstLine(rows.lastError().text());
  QHash<qint64, qint64> parentOf;
  while (rows.next())
    parentOf.insert(rows.value(0).toLongLong(), rows.value(1).toLongLong());
  // Each folder's chain of parents is walked once: a folder met again on the chain being walked
  // closes a loop; a folder whose chain was walked before ends the walk.
  enum { OnChain = 1, Walked = 2 };
  QHash<qint64, int> state;
  QVector<qint64> chain;
  for (auto folder = parentOf.cbegin(); folder != parentOf.cend(); ++folder) {
    chain.clear();
    qint64 id = folder.key();
    while (parentOf.contains(id) && !state.contains(id)) {
      state.insert(id, OnChain);
      chain.append(id);
      id = parentOf.value(id);
    }
    // A parent that is not in the table has no state, and value gives 0 for it, which is neither
    // mark. That is how a chain ends at the top.
    if (state.value(id) == OnChain)
      return QStringLiteral("the folder %1 lies below itself").arg(id);
    // The marks change only once the chain has ended; changed earlier, a loop would look like a
    // chain walked before.
    for (const qint64 walked : qAsConst(chain))
      state.insert(walked, Walked);
  }
  return QString();
}

// SQLite answers with the mode now in force, which need not be the one asked for. The synchronous
// setting is chosen by that answer, not by the request.
bool DatabaseController::_setJournal(const QString& path) {
  QString mode;
  {
    QSqlQuery journal(_database);
    if (!journal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !journal.next()) {
      const QSqlError error = journal.lastError();
      // Finished before _refuse closes the connection, so that no active statement stands in its
      // way.
      journal.finish();
      // SQLITE_READONLY and its extended codes: the file opened, but for reading only.
      if ((error.nativeErrorCode().toInt() & 0xff) == 8) {
        _refuse(path, QStringLiteral("it cannot be written"));
        return false;
      }
      qCritical().noquote() << QStringLiteral("Use write-ahead log error: ") + error.text();
      return false;
    }
    mode = journal.value(0).toString();
  }
  // With a write-ahead log NORMAL can lose the latest commits in a power cut but keeps the file
  // consistent. The rollback journal needs FULL for the same assurance.
  if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
    return execute(QStringLiteral("PRAGMA synchronous=NORMAL"), QStringLiteral("Set synchronous mode"));
  qWarning().noquote() << "DatabaseController::openAt(). No write-ahead log on this file system (journal mode"
                       << mode + QStringLiteral("); the rollback journal is synced in full.");
  return execute(QStringLiteral("PRAGMA synchronous=FULL"), QStringLiteral("Set synchronous mode"));
}

bool DatabaseController::_createSchema() {
  const std::pair<const char*, QString> steps[] = {
      {"Turn on case insensitive", QStringLiteral("PRAGMA case_sensitive_like=OFF")},
      {"Turn on foreign keys", QStringLiteral("PRAGMA foreign_keys = ON")},
      {"Create Folders Table",
       QStringLiteral(
           "CREATE TABLE IF NOT EXISTS Folders (idFolder INTEGER PRIMARY KEY, path VARCHAR, idParent INTEGER)")},
      {"Create FolderPathIndex", QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS FolderPathIndex ON Folders (path)")},
      {"Create Songs Table", songsTableStatement()},
      {"Create index for Songs by path", QStringLiteral("CREATE INDEX IF NOT EXISTS SongsPathIndex ON Songs (path)")},
      {"Create index for Songs by id", QStringLiteral("CREATE INDEX IF NOT EXISTS SongsIdIndex ON Songs (idSong)")},
      {"Create Relations Table",
       QStringLiteral("CREATE TABLE IF NOT EXISTS Relations (idFolder INTEGER, idSong INTEGER, position INTEGER, "
                      "provider VARCHAR,FOREIGN KEY (idSong) REFERENCES Songs (idSong), FOREIGN KEY (idFolder) "
                      "REFERENCES Folders (idFolder), UNIQUE (idFolder, idSong))")},
      {"Create index for Relations",
       QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS RelationsUnique ON Relations (idFolder, idSong)")},
      {"Create index for Relations",
       QStringLiteral("CREATE INDEX IF NOT EXISTS RelationsSong ON Relations (idSong, provider)")},
      {"Create index for Relations",
       QStringLiteral("CREATE INDEX IF NOT EXISTS RelationsFolder ON Relations (idFolder)")},
  };
  for (const auto& step : steps) {
    if (!execute(step.second, QLatin1String(step.first)))
      return false;
  }
  return true;
}

// Closes the connection before the file is read and copied. A copy that cannot be made is logged
// and leaves refusedCopy empty, but the refusal stands.
void DatabaseController::_refuse(const QString& path, const QString& reason, const QString& detail) {
  _refusalReason = reason;
  _database.close();
  _replaceable = true;
  // One copy of each refused content: a file refused at every start is not copied every time.
  QString copy;
  const QFileInfo file(path);
  // The names end in date and time, so reversed name order puts the newest copy first, the
  // likeliest match for a file refused again.
  const QStringList kept =
      file.dir().entryList({file.fileName() + QStringLiteral(".refused-*")}, QDir::Files, QDir::Name | QDir::Reversed);
  const QByteArray content = [&path] {
    QFile original(path);
    return original.open(QIODevice::ReadOnly) ? original.readAll() : QByteArray();
  }();
  for (const QString& name : kept) {
    QFile candidate(file.dir().filePath(name));
    // Copies of the log are passed over, and a candidate is read only when its size matches.
    if (!name.endsWith(QLatin1String("-wal")) && candidate.size() == content.size() &&
        candidate.open(QIODevice::ReadOnly) && candidate.readAll() == content) {
      copy = candidate.fileName();
      break;
    }
  }
  if (copy.isEmpty()) {
    const QString name = _besideName(path, QStringLiteral("refused"));
    if (QFile::copy(path, name)) {
      copy = name;
      // The write-ahead log holds the latest changes of a file that was in use.
      if (QFile::exists(path + QStringLiteral("-wal")))
        QFile::copy(path + QStringLiteral("-wal"), name + QStringLiteral("-wal"));
    } else {
      qCritical().noquote() << QStringLiteral("Browser database. No copy of %1 could be made as %2.").arg(path, name);
    }
  }
  _refusedCopy = copy;
  qCritical().noquote() << QStringLiteral("Browser database. %1 is refused: %2%3. The file is left as it is%4.")
                               .arg(path, reason, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail),
                                    copy.isEmpty() ? QString() : QStringLiteral("; a copy is kept as %1").arg(copy));
}

QString DatabaseController::_besideName(const QString& path, const QString& what) {
  const QString stem = QStringLiteral("%1.%2-%3")
                           .arg(path, what, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  QString name = stem;
  // exists follows links and is false for one whose target is gone, so links are tested as well. A
  // taken name X is followed by "X-2", then "X-3".
  for (int number = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++number)
    name = QStringLiteral("%1-%2").arg(stem).arg(number);
  return name;
}

// Takes no lock, because openAt locks the mutex itself. _refuse has already closed the connection,
// so the file is not held open by it during the rename.
bool DatabaseController::startNewLibrary() {
  if (!_replaceable)
    return false;
  const QString path = QDir(_folder).filePath(QStringLiteral("Velk.db"));
  const QString aside = _besideName(path, QStringLiteral("replaced"));
  // A rename never replaces here: the name is unused, and the old file keeps its bytes.
  if (!QFile::rename(path, aside)) {
    // _replaceable stays true here, so the call can be tried again.
    _refusalReason = QStringLiteral("the refused file could not be moved aside");
    qCritical().noquote() << QStringLiteral("Browser database. %1 could not be moved aside to %2.").arg(path, aside);
    return false;
  }
  // SQLite finds these files by the database's name. Left behind, they would be taken for the
  // journals of the new file, and the old one would lose changes still in its log.
  for (const char* journal : {"-wal", "-shm", "-journal"}) {
    if (QFileInfo::exists(path + QLatin1String(journal)))
      QFile::rename(path + QLatin1String(journal), aside + QLatin1String(journal));
  }
  qWarning().noquote()
      << QStringLiteral("Browser database. %1 was moved aside to %2; a new library starts.").arg(path, aside);
  // openAt clears _replaceable first, so another call after a success does nothing.
  return openAt(_folder);
}

// Takes no mutex, since openAt calls it while holding the lock.
bool DatabaseController::execute(const QString& statement, const QString& description) {
  QSqlQuery query(_database);
  if (query.exec(statement))
    return true;
  qCritical().noquote() << description + QStringLiteral(" error: ") + query.lastError().text();
  return false;
}

// The wait for the mutex happens in the engine's constructor. The engine keeps a reference to this
// controller, which must outlive it.
DatabaseEnginePtr DatabaseController::createEngine() {
  return DatabaseEnginePtr(new DatabaseEngine(*this));
}
