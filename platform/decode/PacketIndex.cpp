#include "platform/decode/PacketIndex.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <QtGlobal>
#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/decode/FfmpegInput.h"

namespace Velk {

namespace {

// A file counts as unchanged while its size and modification time are.
struct FileKey {
  std::string path;
  int64_t size;
  int64_t modified;
  bool operator<(const FileKey& other) const {
    return std::tie(path, size, modified) < std::tie(other.path, other.size, other.modified);
  }
};

// The shared indexes; any thread that opens or seeks a reader. Entries only watch their index:
// the last reader to let go frees it.
std::mutex cacheLock;
std::map<FileKey, std::weak_ptr<const PacketIndex>> cache;

}  // namespace

std::shared_ptr<const PacketIndex> PacketIndex::of(const std::string& path, const char* formatWhitelist) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return nullptr;
  const FileKey key{path + '\n' + formatWhitelist, status.st_size,
                    int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
  {
    std::lock_guard<std::mutex> guard(cacheLock);
    if (auto index = cache[key].lock())
      return index;
  }
  // Scanned outside the lock: two readers of one file may both scan once, never wait on each other.
  std::shared_ptr<const PacketIndex> index = _scan(path, formatWhitelist);
  std::lock_guard<std::mutex> guard(cacheLock);
  for (auto it = cache.begin(); it != cache.end();)
    it = it->second.expired() ? cache.erase(it) : std::next(it);
  if (index)
    cache[key] = index;
  return index;
}

std::shared_ptr<PacketIndex> PacketIndex::_scan(const std::string& path, const char* formatWhitelist) {
  Ffmpeg::Input input = Ffmpeg::openInput(path, formatWhitelist);
  if (!input)
    return nullptr;
  const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream < 0)
    return nullptr;
  for (unsigned i = 0; i < input->nb_streams; ++i)
    input->streams[i]->discard = i == unsigned(stream) ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  const AVRational timeBase = input->streams[stream]->time_base;
  const AVRational sampleBase{1, input->streams[stream]->codecpar->sample_rate};
  auto index = std::make_shared<PacketIndex>();
  // The packets of a file lie apart in it, so together they hold no more bytes than the file. Sample
  // tables that point many packets at the same bytes (a crafted MP4) claim more: counting them
  // would go on as long as the tables say, so the file is refused as soon as its packets do.
  const int64_t fileBytes = avio_size(input->pb);
  int64_t packetBytes = 0;
  Ffmpeg::Packet packet(av_packet_alloc());
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == stream && packet->pos >= 0) {
      packetBytes += packet->size;
      if (fileBytes > 0 && packetBytes > fileBytes) {
        qWarning("FFmpeg: %s: its packets claim more bytes than the file's %lld; they are not counted", path.c_str(),
                 static_cast<long long>(fileBytes));
        return nullptr;
      }
      index->_entries.push_back({packet->pos, index->_total});
      index->_total += av_rescale_q(packet->duration, timeBase, sampleBase);
    }
    av_packet_unref(packet.get());
  }
  return index;
}

const PacketIndex::Entry& PacketIndex::atOrBefore(int64_t sample) const {
  auto it = std::upper_bound(_entries.begin(), _entries.end(), sample,
                             [](int64_t value, const Entry& entry) { return value < entry.sample; });
  return it == _entries.begin() ? *it : *std::prev(it);
}

const PacketIndex::Entry* PacketIndex::atPosition(int64_t position) const {
  auto it = std::lower_bound(_entries.begin(), _entries.end(), position,
                             [](const Entry& entry, int64_t value) { return entry.position < value; });
  return it != _entries.end() && it->position == position ? &*it : nullptr;
}

}  // namespace Velk
