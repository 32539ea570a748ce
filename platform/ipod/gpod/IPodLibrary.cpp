// libgpod and GLib come before Qt: GLib names members after Qt's keywords.
#include <gpod/itdb.h>

#include "platform/ipod/gpod/IPodLibrary.h"

#include <QDebug>
#include <QString>
#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace Velk {

namespace Gpod {

/// A database as libgpod read it, with the lists and indexes made once per reading.
struct Database {
  ~Database() {
    if (itdb)
      itdb_free(itdb);
  }

  // libgpod keeps state behind its structures (the device's information is read on demand), so
  // every call into it and every read of its structures holds this lock, whichever thread asks.
  std::mutex lock;
  // Written once by the reading, which finishes before the database is shared; read under lock.
  Itdb_iTunesDB* itdb = nullptr;
  std::vector<Itdb_Track*> tracks;
  std::vector<Itdb_Playlist*> playlists;
  // The rest is fixed by the reading and only read afterwards: it needs no lock.
  std::vector<std::string> trackPaths;
  std::vector<std::vector<unsigned>> playlistTrackIds;
  std::unordered_map<unsigned, unsigned> indexById;
  std::unordered_map<std::string, unsigned> indexByPath;
};

namespace {

/// libgpod warns through GLib, without a log domain of its own; its lines go to Qt's log.
void logToQt(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  const QString text = QStringLiteral("libgpod: %1%2")
                           .arg(domain ? QString::fromUtf8(domain) + QStringLiteral(": ") : QString(),
                                QString::fromUtf8(message).trimmed());
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    qWarning().noquote() << text;
  else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    qInfo().noquote() << text;
  else
    qDebug().noquote() << text;
}

void routeGLibLog() {
  static std::once_flag routed;
  std::call_once(routed, [] {
    const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
    g_log_set_handler(nullptr, levels, logToQt, nullptr);
    g_log_set_handler("libgpod", levels, logToQt, nullptr);
  });
}

std::string text(const gchar* value) {
  return value ? std::string(value) : std::string();
}

/// Text 3000: the file on the iPod; when it is missing, where the database places it.
std::string trackPath(Itdb_Track* track, const std::string& mountPath) {
  if (gchar* onIPod = itdb_filename_on_ipod(track)) {
    std::string path(onIPod);
    g_free(onIPod);
    return path;
  }
  std::string location = text(track->ipod_path);
  std::replace(location.begin(), location.end(), ':', '/');
  return mountPath + location;
}

}  // namespace
}  // namespace Gpod

// ---- IPod ----------------------------------------------------------------------------------------

int IPod::Discover(std::vector<std::string>& mountPaths, const std::vector<std::string>& drives) {
  Gpod::routeGLibLog();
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

IPod::IPod(const std::string& mountPath) : _path(mountPath), _database(std::make_shared<Gpod::Database>()) {
  Gpod::routeGLibLog();
  Gpod::Database& database = *_database;
  std::lock_guard<std::mutex> guard(database.lock);
  GError* error = nullptr;
  database.itdb = itdb_parse(mountPath.c_str(), &error);
  if (!database.itdb) {
    qWarning().noquote() << "iPod database at" << QString::fromStdString(mountPath) << "cannot be read:"
                         << (error ? QString::fromUtf8(error->message) : QStringLiteral("no database"));
    if (error)
      g_error_free(error);
    return;
  }
  if (error)
    g_error_free(error);
  for (GList* item = database.itdb->tracks; item; item = item->next) {
    auto* track = static_cast<Itdb_Track*>(item->data);
    const auto index = unsigned(database.tracks.size());
    database.tracks.push_back(track);
    database.trackPaths.push_back(Gpod::trackPath(track, mountPath));
    database.indexById.emplace(track->id, index);
    database.indexByPath.emplace(database.trackPaths.back(), index);
  }
  for (GList* item = database.itdb->playlists; item; item = item->next) {
    auto* playlist = static_cast<Itdb_Playlist*>(item->data);
    database.playlists.push_back(playlist);
    std::vector<unsigned> ids;
    for (GList* member = playlist->members; member; member = member->next)
      ids.push_back(static_cast<Itdb_Track*>(member->data)->id);
    database.playlistTrackIds.push_back(std::move(ids));
  }
}

IPod::~IPod() = default;

bool IPod::isRead() const {
  std::lock_guard<std::mutex> guard(_database->lock);
  return _database->itdb != nullptr;
}

unsigned IPod::TrackCount() const {
  return unsigned(_database->trackPaths.size());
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
  return unsigned(_database->playlistTrackIds.size());
}

IPodPlaylist IPod::PlaylistByIndex(unsigned index) const {
  return index < PlaylistCount() ? IPodPlaylist(_database, index) : IPodPlaylist();
}

// ---- IPodTrack -----------------------------------------------------------------------------------

IPodTrack::IPodTrack(std::shared_ptr<Gpod::Database> database, unsigned index)
    : _database(std::move(database)), _index(index) {}

std::string IPodTrack::GetText(int field) const {
  if (!_database)
    return std::string();
  if (field == 3000)
    return _database->trackPaths[_index];
  std::lock_guard<std::mutex> guard(_database->lock);
  const Itdb_Track* track = _database->tracks[_index];
  switch (field) {
    case 1:
      return Gpod::text(track->title);
    case 3:
      return Gpod::text(track->album);
    case 4:
      return Gpod::text(track->artist);
    case 5:
      return Gpod::text(track->genre);
    case 6:
      return Gpod::text(track->filetype);
    default:
      return std::string();
  }
}

unsigned IPodTrack::GetAttribute(int attribute) const {
  if (!_database)
    return 0;
  std::lock_guard<std::mutex> guard(_database->lock);
  const Itdb_Track* track = _database->tracks[_index];
  switch (attribute) {
    case 2008:
      return unsigned(track->tracklen);
    case 2011:
      return unsigned(track->year);
    case 2012:
      return unsigned(track->bitrate);
    default:
      return 0;
  }
}

// ---- IPodPlaylist --------------------------------------------------------------------------------

IPodPlaylist::IPodPlaylist(std::shared_ptr<Gpod::Database> database, unsigned index)
    : _database(std::move(database)), _index(index) {}

std::string IPodPlaylist::GetText(int field) const {
  if (!_database || field != 1)
    return std::string();
  std::lock_guard<std::mutex> guard(_database->lock);
  return Gpod::text(_database->playlists[_index]->name);
}

bool IPodPlaylist::isMaster() const {
  if (!_database)
    return false;
  std::lock_guard<std::mutex> guard(_database->lock);
  return itdb_playlist_is_mpl(_database->playlists[_index]);
}

unsigned IPodPlaylist::TrackItemCount() const {
  return _database ? unsigned(_database->playlistTrackIds[_index].size()) : 0;
}

IPodTrackItem IPodPlaylist::TrackItemByIndex(unsigned index) const {
  if (index >= TrackItemCount())
    return IPodTrackItem();
  return IPodTrackItem(_database->playlistTrackIds[_index][index]);
}

// ---- IPodTrackItem -------------------------------------------------------------------------------

unsigned IPodTrackItem::GetAttribute(int attribute) const {
  return attribute == 4002 ? _trackId : 0;
}

}  // namespace Velk
