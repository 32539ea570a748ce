#pragma once
// A real song database for the library tests: "Velk.db" in a folder of its own, opened by a
// DatabaseController, and a probe engine that runs a test's own statements (to look at the file or
// to set it up) inside a unit of work like any other.

#include "app/library/DatabaseController.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

/// A unit of work that runs raw statements.
class ProbeEngine : public DatabaseEngine {
public:
  explicit ProbeEngine(DatabaseController& controller) : DatabaseEngine(controller) {}

  /// Runs the statement with the values bound in order; false when it failed.
  bool run(const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(connection());
    return _run(query, statement, values);
  }
  /// The first column of every row the statement answers.
  QStringList column(const QString& statement, const QVariantList& values = {}) {
    QSqlQuery query(connection());
    QStringList rows;
    if (_run(query, statement, values)) {
      while (query.next())
        rows << query.value(0).toString();
    }
    return rows;
  }
  /// The paths of the songs that the folder at path holds, in position order.
  QStringList songsIn(const QString& folder) {
    return column(
        "select Songs.path from Relations join Songs on Relations.idSong = Songs.idSong join Folders on "
        "Relations.idFolder = Folders.idFolder where Folders.path = ? order by Relations.position",
        {folder});
  }

private:
  static bool _run(QSqlQuery& query, const QString& statement, const QVariantList& values) {
    if (!query.prepare(statement))
      return false;
    for (const QVariant& value : values)
      query.addBindValue(value);
    return query.exec();
  }
};

/// Runs the statements on the file through a connection of their own, without the foreign keys
/// that the controller's connection enforces: the damage another program, or a crash, leaves.
inline bool damageDatabase(const QString& file, const QStringList& statements) {
  bool done = true;
  {
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("damage"));
    other.setDatabaseName(file);
    done = other.open();
    for (const QString& statement : statements) {
      QSqlQuery query(other);
      if (done && !query.exec(statement)) {
        ADD_FAILURE() << statement.toStdString() << ": " << query.lastError().text().toStdString();
        done = false;
      }
    }
    other.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("damage"));
  return done;
}

class SongDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(database.openAt(dir.path()));
  }

  /// The first column of every row, from a unit of work of its own.
  QStringList column(const QString& statement, const QVariantList& values = {}) {
    ProbeEngine probe(database);
    return probe.column(statement, values);
  }
  /// Runs and commits a statement in a unit of work of its own.
  bool run(const QString& statement, const QVariantList& values = {}) {
    ProbeEngine probe(database);
    return probe.run(statement, values) && probe.commit();
  }
  QString path() const { return dir.filePath(QStringLiteral("Velk.db")); }

  QTemporaryDir dir;
  DatabaseController database;
};
