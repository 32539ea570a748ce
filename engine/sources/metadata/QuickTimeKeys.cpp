/*
 * Opens the file with FFmpeg's "mov" format and copies the container-level metadata entries that
 * carry the QuickTime prefix into items, cutting long values; a file that does not open gives an
 * empty list.
 */
#include "engine/sources/metadata/QuickTimeKeys.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QFile>

#include "platform/decode/FfmpegInput.h"

std::vector<Mp4Item> readQuickTimeKeys(const QString& path) {
  std::vector<Mp4Item> items;
  const Velk::Ffmpeg::Input input = Velk::Ffmpeg::openInput(QFile::encodeName(path).toStdString(), "mov");
  if (!input)
    return items;
  static const QByteArray kPrefix = QByteArrayLiteral("com.apple.quicktime.");
  const AVDictionaryEntry* entry = nullptr;
  // The empty key with the ignore-suffix flag matches every entry, so handing the previous one
  // back walks the whole dictionary.
  while ((entry = av_dict_get(input->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    const QByteArray key(entry->key);
    if (!key.startsWith(kPrefix))
      continue;
    Mp4Item item;
    item.key = key;
    item.dataType = 1;
    item.value = QByteArray(entry->value).left(kMaxMp4ValueBytes);
    items.push_back(std::move(item));
  }
  return items;
}
