#pragma once
// The tag reader's first reader: the generic tag, a few ID3v2 frames and the audio properties of
// a file through TagLib. It never decodes.
//
// Threads: used only from the thread of the tag reader that owns it.

#include <taglib/fileref.h>

#include "app/library/AbstractReader.h"

namespace TagLib {
class String;
}

class TagLibReaderImpl : public AbstractReader {
public:
  /// Opens regular files only, so that a FIFO or a device never blocks the reader.
  bool open(const QString& path) override;
  void close() override;
  QString tag(int number) override;
  /// TagLib tags are not read by name here: empty.
  QString tagByName(const QString& name, int index) override;
  QStringList tagNames() override;
  bool openForDecoding() override;
  int readData(float* left, float* right, int bytes) override;
  int channels() override;
  int lengthMs() override;
  int64_t lengthBytes() override;
  int64_t lengthFrames() override;
  /// TagLib's bit rate: the tag reader never decodes through this reader.
  int bitsPerSample() override;
  int sampleRate() override;

  /// A TagLib string as text; one TagLib marks as Latin-1 is read as UTF-8 when its bytes are valid
  /// UTF-8, else as Windows-1252.
  static QString toQString(const TagLib::String& text);

private:
  QString _currentPath;
  TagLib::FileRef _file;
};
