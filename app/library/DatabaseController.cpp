#include "app/library/DatabaseController.h"

#include "app/library/SongsTable.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The columns the statements key on, per table: a table of that name lacking one is not ours.
struct KeyColumns {
  const char* table;
  QStringList columns;
};

const KeyColumns& keyColumns(int index) {
  static const KeyColumns tables[] = {
      {"Folders", {"idFolder", "path", "idParent"}},
      {"Songs", {"idSong", "path", "timestamp"}},
      {"Relations", {"idFolder", "idSong", "position", "provider"}},
  };
  return tables[index];
}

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
  if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

QString DatabaseController::songsTableStatement() {
  QString statement = QStringLiteral(
      "CREATE TABLE IF NOT EXISTS Songs (idSong INTEGER PRIMARY KEY, path VARCHAR UNIQUE, timestamp DATETIME ");
  for (int field = 0; field < SongsTable::TextFieldCount; ++field)
    statement += QStringLiteral(", ") + QLatin1String(SongsTable::nameOf(field)) + QStringLiteral(" VARCHAR");
  return statement + QLatin1Char(')');
}

bool DatabaseController::openAt(const QString& folder) {
  QMutexLocker lock(&_mutex);
  _refusalReason.clear();
  const QString path = QDir(folder).filePath(QStringLiteral("Velk.db"));
  _database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(QSqlDatabase::defaultConnection));
  _database.setDatabaseName(path);
  qDebug() << "DatabaseController. Open database: " << _database.databaseName();
  if (!_database.open())
    return false;

  const QString reason = _checkFile(path);
  if (!reason.isEmpty()) {
    _refuse(path, reason);
    return false;
  }
  if (!_setJournal(path))
    return false;
  // Statement journals stay in memory: in files, each statement that may write several rows wrote
  // every page it changed to a file of its own, which made large additions several times slower.
  if (!execute(QStringLiteral("PRAGMA temp_store=MEMORY"), QStringLiteral("Keep temporary storage in memory")))
    return false;
  return _createSchema();
}

QString DatabaseController::_checkFile(const QString& path) {
  QFile file(path);
  if (file.size() > 0) {
    static const QByteArray magic("SQLite format 3\0", 16);
    if (!file.open(QIODevice::ReadOnly) || file.read(magic.size()) != magic)
      return QStringLiteral("not an SQLite database");
  }
  {
    QSqlQuery check(_database);
    if (!check.exec(QStringLiteral("PRAGMA quick_check")))
      return QStringLiteral("damaged (%1)").arg(firstLine(check.lastError().text()));
    QStringList answer;
    while (check.next())
      answer << check.value(0).toString();
    if (answer != QStringList{QStringLiteral("ok")})
      return QStringLiteral("damaged (%1)").arg(firstLine(answer.value(0)));
  }
  for (int index = 0; index < 3; ++index) {
    const KeyColumns& table = keyColumns(index);
    // The table name is one of the three fixed names above, never outside text.
    QSqlQuery info(_database);
    if (!info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table.table)))) {
      qCritical().noquote() << QStringLiteral("Check database file error: ") + info.lastError().text();
      return QStringLiteral("damaged (%1)").arg(firstLine(info.lastError().text()));
    }
    QStringList columns;
    while (info.next())
      columns << info.value(QStringLiteral("name")).toString();
    if (columns.isEmpty())
      continue;  // Not there yet: the schema adds it.
    for (const QString& column : table.columns) {
      if (!columns.contains(column))
        return QStringLiteral("not a Velk song database");
    }
  }
  if (file.exists() && !(QFile::permissions(path) & QFileDevice::WriteOwner))
    return QStringLiteral("cannot be written");
  return QString();
}

bool DatabaseController::_setJournal(const QString& path) {
  QString mode;
  {
    QSqlQuery journal(_database);
    if (!journal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !journal.next()) {
      const QSqlError error = journal.lastError();
      journal.finish();
      // SQLITE_READONLY and its extended codes: the file opened, but for reading only.
      if ((error.nativeErrorCode().toInt() & 0xff) == 8) {
        _refuse(path, QStringLiteral("cannot be written"));
        return false;
      }
      qCritical().noquote() << QStringLiteral("Use write-ahead log error: ") + error.text();
      return false;
    }
    mode = journal.value(0).toString();
  }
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

void DatabaseController::_refuse(const QString& path, const QString& reason) {
  _refusalReason = reason;
  qCritical().noquote()
      << QStringLiteral("Browser database. %1 is refused: %2. The file is left as it is.").arg(path, reason);
  _database.close();
}

bool DatabaseController::execute(const QString& statement, const QString& description) {
  QSqlQuery query(_database);
  if (query.exec(statement))
    return true;
  qCritical().noquote() << description + QStringLiteral(" error: ") + query.lastError().text();
  return false;
}

DatabaseEnginePtr DatabaseController::createEngine() {
  return DatabaseEnginePtr(new DatabaseEngine(*this));
}
