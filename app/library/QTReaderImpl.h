#pragma once
// The tag reader's last resort for AAC, MP4 and M4A files: their metadata items through
// QTMovieMetadata and their sound, as 16-bit stereo, through QTAudioSession.
//
// Threads: used only from the thread of the tag reader that owns it.

#include <memory>
#include <vector>

#include "app/library/AbstractReader.h"
#include "app/library/QTAudioSession.h"
#include "app/library/QTMovieMetadata.h"
#include "app/library/QuickTime.h"

class QTReaderImpl : public AbstractReader {
public:
  /// Without QuickTime present every open fails, as the tag reader's last resort expects.
  explicit QTReaderImpl(bool quickTimePresent = isQuickTimePresent());
  ~QTReaderImpl() override;

  /// Opens regular files only, so that a FIFO or a device never blocks the reader.
  bool open(const QString& path) override;
  void close() override;
  QString tag(int number) override;
  /// The first non-empty value of an item whose lower-cased key is name; index is not used.
  QString tagByName(const QString& name, int index) override;
  QStringList tagNames() override;
  bool openForDecoding() override;
  /// Delivers at most the bytes left before the end.
  int readData(float* left, float* right, int bytes) override;
  int channels() override;
  /// 0 when the sound's rate is 0.
  int lengthMs() override;
  int64_t lengthBytes() override;
  int64_t lengthFrames() override;
  int bitsPerSample() override;
  int sampleRate() override;

  /// An item's value as text by its data type; an empty text for a value shorter than its type
  /// needs and for the binary items other than "gnre" and "trkn".
  static QString valueText(const QTMetadataItem& item);

private:
  const bool _quickTimePresent;
  std::unique_ptr<QTAudioSession> _extractor;
  std::unique_ptr<QTMovieMetadata> _metadata;
  std::vector<QTMetadataItem> _items;
  QString _currentPath;
  int64_t _readPosition = 0;  // bytes of decoded data delivered since decoding began
  int _bitrate = 0;           // kbit/s of the sound, 0 when the file reports none
  // One read's samples as the extractor delivers them, before they become floats.
  std::vector<int32_t> _left;
  std::vector<int32_t> _right;
};
