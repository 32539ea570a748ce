#pragma once
// The tag reader's second reader and the decoder of the panel's track analysis, on our decoding
// kit (KitSound): tags by candidate names per tag number, the computed bit rate and length, the
// decoded sound as floats, and the entries of playlist files as the "FILE" tags by index.
//
// Threads: used from the thread of the tag reader that owns it; _mutex guards open, close,
// tagByName and destruction.

#include <QMutex>
#include <memory>

#include "app/library/AbstractReader.h"

namespace Velk {
class KitSound;
}

class FMODReaderImpl : public AbstractReader {
public:
  FMODReaderImpl();
  ~FMODReaderImpl() override;

  bool open(const QString& path) override;
  void close() override;
  QString tag(int number) override;
  QString tagByName(const QString& name, int index) override;
  QStringList tagNames() override;
  bool openForDecoding() override;
  /// Decodes up to bytes bytes; left takes every sample of a mono source, left and right the two
  /// channels of a stereo one.
  int readData(float* left, float* right, int bytes) override;
  int channels() override;
  int lengthMs() override;
  int64_t lengthBytes() override;
  int64_t lengthFrames() override;
  int bitsPerSample() override;
  int sampleRate() override;

  /// The text of an ID3v2 "COMM" frame's data (encoding, language, description, text) when it is
  /// UTF-16 with a byte-order mark; empty otherwise.
  static QString commentFromFrame(const QByteArray& frame);
  /// The bit rate in kbit/s of fileBytes over lengthMs, rounded; empty for a length of 0.
  static QString bitrateText(int64_t fileBytes, int64_t lengthMs);

private:
  enum Mode { ForTags = 0, ForDecoding = 1, Closed = 2 };

  bool _releaseUnlessOpenFor(const QString& path, bool forDecoding);
  bool _openForTags(const QString& path);
  bool _reopenForDecoding(const QString& path);
  QString _tagValue(const QString& name, int index);
  QString _firstTag(int number);
  /// Converts the first samples values of _buffer into left (and right) from index at; the index
  /// after the last written.
  int _convertPiece(int samples, float* left, float* right, int at) const;

  int _mode = Closed;
  std::unique_ptr<Velk::KitSound> _sound;
  QString _currentPath;
  QMutex _mutex;
  std::vector<char> _buffer;  // one piece of a read's decoded bytes
};
