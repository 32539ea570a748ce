/*
 * Collects an MP4-family file's metadata items and its bit rate, reading the file afresh on each
 * call. Items pass through one helper that labels and shortens them, TagLib's list first and the
 * movie's own keys second. The bit rate is the movie's own figure, with TagLib's average as the
 * fallback.
 */
#include "app/library/QTMovieMetadata.h"

#include <taglib/mp4file.h>

#include <algorithm>
#include <limits>

#include "app/library/QuickTime.h"
#include "platform/decode/Mp4Items.h"
#include "platform/decode/QuickTimeMovie.h"
#include "platform/files/NativeNames.h"

namespace {

void append(const std::vector<Velk::Mp4Item>& from, uint32_t keyFormat, std::vector<QTMetadataItem>& items) {
  for (const Velk::Mp4Item& item : from) {
    // Only the iTunes-style list is split this way; a key from the other source keeps its format
    // even if it starts with "----".
    const uint32_t format = keyFormat == fourCC("itsk") && item.key.startsWith("----") ? fourCC("itlk") : keyFormat;
    items.push_back({item.key.left(QTMovieMetadata::kMaxBytes), format, item.dataType,
                     item.value.left(QTMovieMetadata::kMaxBytes)});
  }
}

}  // namespace

bool QTMovieMetadata::readItems(const QString& path, std::vector<QTMetadataItem>& items) const {
  items.clear();
  const Velk::QuickTimeMovie movie = Velk::readQuickTimeMovie(path);
  if (!movie.opened)
    return false;
  // Raw AAC has no box tree and so no items, but it opens.
  TagLib::MP4::File file(Velk::encodeFileName(path).constData(), false);
  if (file.isValid())
    append(Velk::readMp4Items(file), fourCC("itsk"), items);
  append(movie.keys, fourCC("mdta"), items);
  return true;
}

int32_t QTMovieMetadata::readBitRate(const QString& path) const {
  const Velk::QuickTimeMovie movie = Velk::readQuickTimeMovie(path);
  if (!movie.opened)
    return 0;
  if (!movie.hasAudio)
    return -1;
  int64_t bitRate = movie.bitRate;
  if (bitRate <= 0) {
    // TagLib counts in kbit/s, so 128 becomes 128000.
    TagLib::MP4::File file(Velk::encodeFileName(path).constData(), true, TagLib::AudioProperties::Average);
    if (file.isValid() && file.audioProperties())
      bitRate = int64_t(file.audioProperties()->bitrate()) * 1000;
  }
  // Negative figures become 0 here, which leaves −1 to mean "no sound" alone.
  return static_cast<int32_t>(std::clamp<int64_t>(bitRate, 0, std::numeric_limits<int32_t>::max()));
}
