/*
 * Opens a file under the QuickTime layer's demuxer whitelist and copies out what its container
 * declares; no sound is decoded here.
 */
#include "platform/decode/QuickTimeMovie.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "platform/decode/FfmpegInput.h"
#include "platform/decode/QuickTimeLayer.h"
#include "platform/files/NativeNames.h"

namespace Velk {

QuickTimeMovie readQuickTimeMovie(const QString& path) {
  QuickTimeMovie movie;
  const Ffmpeg::Input input =
      Ffmpeg::openInput(Velk::encodeFileName(path).toStdString(), kQuickTimeLayer.formatWhitelist);
  // The defaults are the answer for a file that will not open: no sound, rate 0, no keys.
  if (!input)
    return movie;
  movie.opened = true;
  // The whole file's rate counts cover art and the container's boxes too: the sound's own comes
  // first.
  movie.bitRate = input->bit_rate;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodecParameters* parameters = input->streams[i]->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_AUDIO)
      continue;
    movie.hasAudio = true;
    // A stream that gives no rate leaves the whole file's rate standing.
    if (parameters->bit_rate > 0)
      movie.bitRate = parameters->bit_rate;
    break;
  }
  static const QByteArray kPrefix = QByteArrayLiteral("com.apple.quicktime.");
  const AVDictionaryEntry* entry = nullptr;
  // Passing the previous entry back makes av_dict_get go on after it; null ends the walk and keeps
  // the file's order.
  while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    const QByteArray key(entry->key);
    if (!key.startsWith(kPrefix))
      continue;
    Mp4Item item;
    item.key = key;
    item.dataType = 1;
    item.value = QByteArray(entry->value).left(kMaxMp4ValueBytes);
    movie.keys.push_back(std::move(item));
  }
  return movie;
}

}  // namespace Velk
