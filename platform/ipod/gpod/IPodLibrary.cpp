// libgpod and GLib come before Qt: GLib names members after Qt's keywords.
#include <gpod/itdb.h>

#include "platform/ipod/gpod/IPodLibrary.h"

#include "platform/ipod/gpod/IPodRecordStream.h"

#include <unistd.h>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QString>
#include <algorithm>
#include <unordered_map>

namespace Velk {

namespace Gpod {

/// A database's records as the reader sent them, with the indexes made once per reading. Fixed
/// once the reading is done, before the database is shared.
struct Database {
  bool read = false;
  DatabaseRecords records;
  std::unordered_map<unsigned, unsigned> indexById;
  std::unordered_map<std::string, unsigned> indexByPath;
};

namespace {

/// The most a reader may write: far above the stream of the largest iPod.
constexpr int kMaxStreamBytes = 512 << 20;
/// The most of a reader's standard error that is kept for the log.
constexpr int kMaxLogBytes = 64 << 10;

QString fromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), int(text.size()));
}

/// How often a running reader's memory is looked at.
constexpr int kMemoryLookMs = 100;

/// The resident memory of the process pid, from its statm; -1 when it cannot be read.
qint64 residentBytes(qint64 pid) {
  QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!statm.open(QIODevice::ReadOnly))
    return -1;
  const QList<QByteArray> fields = statm.readLine().split(' ');
  bool ok = false;
  const qint64 pages = fields.value(1).toLongLong(&ok);
  static const long pageSize = ::sysconf(_SC_PAGESIZE);
  return ok ? pages * pageSize : -1;
}

/// Runs the reader on mountPath and collects its stream; false, with why, when it could not be
/// started, ran past its time limit, wrote too much, crashed or ended with an error status. Its
/// standard error goes to the log, line by line.
bool runReader(const IPodReader& reader, const std::string& mountPath, std::string& stream, QString& why) {
  QProcess process;
  process.setProgram(fromUtf8(reader.program));
  process.setArguments({fromUtf8(mountPath)});
  process.setStandardInputFile(QProcess::nullDevice());
  // libgpod reads the whole database into fresh memory; on huge pages its page faults, which
  // otherwise cost more than the parse itself, drop to a few.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  const QString tunables = environment.value(QStringLiteral("GLIBC_TUNABLES"));
  environment.insert(QStringLiteral("GLIBC_TUNABLES"), (tunables.isEmpty() ? QString() : tunables + QLatin1Char(':')) +
                                                           QStringLiteral("glibc.malloc.hugetlb=1"));
  process.setProcessEnvironment(environment);
  QElapsedTimer timer;
  timer.start();
  process.start(QIODevice::ReadOnly);
  if (!process.waitForStarted(reader.timeLimitMs)) {
    why = QStringLiteral("the reader %1 cannot be started (%2)").arg(process.program(), process.errorString());
    return false;
  }
  QByteArray output;
  QByteArray errors;
  auto collect = [&] {
    output += process.readAllStandardOutput();
    errors += process.readAllStandardError();
    errors.truncate(kMaxLogBytes);
  };
  bool finished = true;
  bool tooBig = false;
  while (process.state() != QProcess::NotRunning) {
    const qint64 left = reader.timeLimitMs - timer.elapsed();
    // A database that names an endless file (a device such as /dev/zero, through a link) makes the
    // reader grow without end long before its time is up.
    tooBig = residentBytes(process.processId()) > reader.memoryLimitBytes;
    if (left <= 0 || output.size() > kMaxStreamBytes || tooBig) {
      finished = false;
      process.kill();
      process.waitForFinished(-1);
      break;
    }
    process.waitForReadyRead(int(qMin<qint64>(left, kMemoryLookMs)));
    collect();
  }
  collect();
  for (const QByteArray& line : errors.split('\n'))
    if (!line.trimmed().isEmpty())
      qWarning().noquote() << QStringLiteral("iPod database reader (%1):").arg(fromUtf8(mountPath))
                           << QString::fromUtf8(line).trimmed();
  if (!finished) {
    if (output.size() > kMaxStreamBytes)
      why = QStringLiteral("the reader wrote more than %1 MB and was ended").arg(kMaxStreamBytes >> 20);
    else if (tooBig)
      why =
          QStringLiteral("the reader took more than %1 MB of memory and was ended").arg(reader.memoryLimitBytes >> 20);
    else
      why = QStringLiteral("the reader did not finish within %1 s and was ended").arg(reader.timeLimitMs / 1000.0);
    return false;
  }
  if (process.exitStatus() == QProcess::CrashExit) {
    why = QStringLiteral("the reader crashed");
    return false;
  }
  if (process.exitCode() != 0) {
    why = QStringLiteral("the reader ended with status %1").arg(process.exitCode());
    return false;
  }
  stream.assign(output.constData(), size_t(output.size()));
  return true;
}

/// Whether path names a file below mountPath once its "." and ".." are resolved.
bool liesBelow(const std::string& path, const std::string& mountPath) {
  const QString mount = QDir::cleanPath(fromUtf8(mountPath)) + QLatin1Char('/');
  return QDir::cleanPath(fromUtf8(path)).startsWith(mount);
}

}  // namespace
}  // namespace Gpod

// ---- IPodReader ----------------------------------------------------------------------------------

IPodReader IPodReader::ofProcess() {
  const QString folder = QDir::cleanPath(QSettings("Corvane", "Velk").value("ApplicationPath").toString());
  IPodReader reader;
  reader.program = QDir(folder).filePath(QStringLiteral("VelkGpodParse")).toStdString();
  return reader;
}

// ---- IPod ----------------------------------------------------------------------------------------

int IPod::Discover(std::vector<std::string>& mountPaths, const std::vector<std::string>& drives) {
  // Only the database file is looked for: no database is read in this process.
  int found = 0;
  for (const std::string& drive : drives) {
    if (gchar* database = itdb_get_itunesdb_path(drive.c_str())) {
      g_free(database);
      mountPaths.push_back(drive);
      ++found;
    }
  }
  return found;
}

IPod::IPod(const std::string& mountPath, const IPodReader& reader) : _path(mountPath) {
  auto database = std::make_shared<Gpod::Database>();
  _database = database;
  const QString mount = Gpod::fromUtf8(mountPath);
  std::string stream;
  QString why;
  std::string malformed;
  if (!Gpod::runReader(reader, mountPath, stream, why)) {
    qWarning().noquote() << "iPod database at" << mount << "cannot be read:" << why;
    return;
  }
  Gpod::DatabaseRecords records;
  if (!Gpod::readRecords(stream, records, malformed)) {
    qWarning().noquote() << "iPod database at" << mount
                         << "cannot be read: the reader sent a malformed stream:" << Gpod::fromUtf8(malformed);
    return;
  }
  if (records.failed) {
    qWarning().noquote() << "iPod database at" << mount << "cannot be read:" << Gpod::fromUtf8(records.failure);
    return;
  }
  // A damaged database may place a file anywhere; only files on the iPod become songs.
  const size_t listed = records.tracks.size();
  records.tracks.erase(
      std::remove_if(records.tracks.begin(), records.tracks.end(),
                     [&](const Gpod::TrackRecord& track) { return !Gpod::liesBelow(track.path, mountPath); }),
      records.tracks.end());
  if (records.tracks.size() != listed)
    qWarning().noquote() << "iPod database at" << mount << "places" << listed - records.tracks.size()
                         << "tracks outside the iPod; they are left out";
  database->records = std::move(records);
  database->read = true;
  const std::vector<Gpod::TrackRecord>& tracks = database->records.tracks;
  for (unsigned index = 0; index < tracks.size(); ++index) {
    database->indexById.emplace(tracks[index].id, index);
    database->indexByPath.emplace(tracks[index].path, index);
  }
}

IPod::~IPod() = default;

bool IPod::isRead() const {
  return _database->read;
}

unsigned IPod::TrackCount() const {
  return unsigned(_database->records.tracks.size());
}

IPodTrack IPod::TrackByIndex(unsigned index) const {
  return index < TrackCount() ? IPodTrack(_database, index) : IPodTrack();
}

IPodTrack IPod::TrackByTrackID(unsigned id) const {
  const auto found = _database->indexById.find(id);
  return found == _database->indexById.end() ? IPodTrack() : IPodTrack(_database, found->second);
}

int IPod::TrackIndexByPath(const std::string& path) const {
  const auto found = _database->indexByPath.find(path);
  return found == _database->indexByPath.end() ? -1 : int(found->second);
}

unsigned IPod::PlaylistCount() const {
  return unsigned(_database->records.playlists.size());
}

IPodPlaylist IPod::PlaylistByIndex(unsigned index) const {
  return index < PlaylistCount() ? IPodPlaylist(_database, index) : IPodPlaylist();
}

// ---- IPodTrack -----------------------------------------------------------------------------------

IPodTrack::IPodTrack(std::shared_ptr<const Gpod::Database> database, unsigned index)
    : _database(std::move(database)), _index(index) {}

std::string IPodTrack::GetText(int field) const {
  if (!_database)
    return std::string();
  const Gpod::TrackRecord& track = _database->records.tracks[_index];
  switch (field) {
    case 1:
      return track.title;
    case 3:
      return track.album;
    case 4:
      return track.artist;
    case 5:
      return track.genre;
    case 6:
      return track.fileKind;
    case 3000:
      return track.path;
    default:
      return std::string();
  }
}

unsigned IPodTrack::GetAttribute(int attribute) const {
  if (!_database)
    return 0;
  const Gpod::TrackRecord& track = _database->records.tracks[_index];
  switch (attribute) {
    case 2008:
      return track.lengthMs;
    case 2011:
      return track.year;
    case 2012:
      return track.bitrate;
    default:
      return 0;
  }
}

// ---- IPodPlaylist --------------------------------------------------------------------------------

IPodPlaylist::IPodPlaylist(std::shared_ptr<const Gpod::Database> database, unsigned index)
    : _database(std::move(database)), _index(index) {}

std::string IPodPlaylist::GetText(int field) const {
  return _database && field == 1 ? _database->records.playlists[_index].name : std::string();
}

bool IPodPlaylist::isMaster() const {
  return _database && _database->records.playlists[_index].master;
}

unsigned IPodPlaylist::TrackItemCount() const {
  return _database ? unsigned(_database->records.playlists[_index].trackIds.size()) : 0;
}

IPodTrackItem IPodPlaylist::TrackItemByIndex(unsigned index) const {
  if (index >= TrackItemCount())
    return IPodTrackItem();
  return IPodTrackItem(_database->records.playlists[_index].trackIds[index]);
}

// ---- IPodTrackItem -------------------------------------------------------------------------------

unsigned IPodTrackItem::GetAttribute(int attribute) const {
  return attribute == 4002 ? _trackId : 0;
}

}  // namespace Velk
