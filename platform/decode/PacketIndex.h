#pragma once
// Where each compressed packet of a file lies and which decoded sample it starts with, from one
// pass over the packets (no decoding). Demuxers whose own seeking only estimates the position (MP3,
// ADTS AAC) are seeked through it by byte position, so that every seek lands sample-accurately;
// the pass also gives the exact length of files whose header does not. One index serves every
// reader of the same unchanged file (the track loader opens two per track).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Velk {

class PacketIndex {
public:
  struct Entry {
    int64_t position;  // byte offset of the packet in the file
    int64_t sample;    // first sample the packet decodes to, counted from the first packet
  };

  /// The index of the file at path (UTF-8), read with one of the demuxers of formatWhitelist;
  /// shared while some reader holds it. Null when the file cannot be read.
  static std::shared_ptr<const PacketIndex> of(const std::string& path, const char* formatWhitelist);

  /// The last packet that starts at or before sample (the first one for earlier samples).
  const Entry& atOrBefore(int64_t sample) const;
  /// The packet that starts at byte position, or null.
  const Entry* atPosition(int64_t position) const;
  /// Samples of all packets together.
  int64_t totalSamples() const { return _total; }
  bool empty() const { return _entries.empty(); }

private:
  static std::shared_ptr<PacketIndex> _scan(const std::string& path, const char* formatWhitelist);

  std::vector<Entry> _entries;  // in file order: both fields increase
  int64_t _total = 0;
};

}  // namespace Velk
