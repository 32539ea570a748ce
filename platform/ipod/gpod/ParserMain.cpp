// VelkGpodParse <mount path>: reads the iPod database at the mount path with libgpod and writes its
// tracks and playlists to standard output as the record stream of IPodRecordStream.h. libgpod
// crashes on some damaged databases; here that ends only this process, and the panel leaves the
// iPod out. libgpod's log lines go to standard error, one line each, which the panel forwards to
// its log.
#include <gpod/itdb.h>

#include "platform/ipod/gpod/IPodRecordStream.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

void logLine(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer) {
  std::string line =
      std::string("libgpod: ") + (domain ? std::string(domain) + ": " : std::string()) + (message ? message : "");
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string text(const gchar* value) {
  return value ? std::string(value) : std::string();
}

/// The track's file on the iPod; when it is missing, where the database places it.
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

/// The first entry below folder (its "Music" folder of song files left out) that is neither a
/// folder nor a regular file once links are followed; empty when there is none. libgpod reads its
/// files whole: a device such as /dev/zero in their place would be read without end.
std::string firstNonRegular(const std::string& folder, int depth) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing)
    return std::string();
  std::string found;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || (depth == 0 && name == "Music"))
      continue;
    const std::string path = folder + "/" + name;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
      continue;  // A dangling link is a missing file to libgpod.
    if (S_ISDIR(status.st_mode)) {
      // Deeper than the database's own folders, nothing is read.
      found = depth < 3 ? firstNonRegular(path, depth + 1) : std::string();
    } else if (!S_ISREG(status.st_mode)) {
      found = path;
    }
    if (!found.empty())
      break;
  }
  ::closedir(listing);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: VelkGpodParse <mount path>\n");
    return 2;
  }
  const std::string mountPath = argv[1];
  const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  g_log_set_handler(nullptr, levels, logLine, nullptr);
  g_log_set_handler("libgpod", levels, logLine, nullptr);
  // One large buffer: the stream of a big iPod is written in a few system calls.
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  Velk::Gpod::RecordWriter writer(stdout);
  GError* error = nullptr;
  std::string nonRegular;
  if (gchar* control = itdb_get_control_dir(mountPath.c_str())) {
    nonRegular = firstNonRegular(control, 0);
    g_free(control);
  }
  Itdb_iTunesDB* database = nonRegular.empty() ? itdb_parse(mountPath.c_str(), &error) : nullptr;
  if (!nonRegular.empty()) {
    writer.failure(nonRegular + " is not a regular file");
  } else if (!database) {
    writer.failure(error ? text(error->message) : std::string("no database"));
  } else {
    for (GList* item = database->tracks; item; item = item->next) {
      auto* track = static_cast<Itdb_Track*>(item->data);
      Velk::Gpod::TrackRecord record;
      record.id = track->id;
      record.lengthMs = std::uint32_t(track->tracklen);
      record.year = std::uint32_t(track->year);
      record.bitrate = std::uint32_t(track->bitrate);
      record.title = text(track->title);
      record.album = text(track->album);
      record.artist = text(track->artist);
      record.genre = text(track->genre);
      record.fileKind = text(track->filetype);
      record.path = trackPath(track, mountPath);
      writer.track(record);
    }
    for (GList* item = database->playlists; item; item = item->next) {
      auto* playlist = static_cast<Itdb_Playlist*>(item->data);
      Velk::Gpod::PlaylistRecord record;
      record.master = itdb_playlist_is_mpl(playlist);
      record.name = text(playlist->name);
      for (GList* member = playlist->members; member; member = member->next)
        record.trackIds.push_back(static_cast<Itdb_Track*>(member->data)->id);
      writer.playlist(record);
    }
    writer.end();
    itdb_free(database);
  }
  if (error)
    g_error_free(error);
  return writer.ok() && std::fflush(stdout) == 0 ? 0 : 1;
}
