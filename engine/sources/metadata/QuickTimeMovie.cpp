/*
 * A single open of the input answers three questions: whether FFmpeg takes the file as "mov" or
 * "aac", what bit rate the container has and which prefixed metadata entries it holds. A failed
 * open returns the defaults.
 */
#include "engine/sources/metadata/QuickTimeMovie.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>

#include "platform/decode/FfmpegInput.h"

QuickTimeMovie readQuickTimeMovie(const QString& path) {
  QuickTimeMovie movie;
  const Velk::Ffmpeg::Input input = Velk::Ffmpeg::openInput(QFile::encodeName(path).toStdString(), "mov,aac");
  if (!input)
    return movie;
  // Set before the keys are looked at, so a file without them still counts as opened.
  movie.opened = true;
  movie.bitRate = input->bit_rate;
  static const QByteArray kPrefix = QByteArrayLiteral("com.apple.quicktime.");
  const AVDictionaryEntry* entry = nullptr;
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
