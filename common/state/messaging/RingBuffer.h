#pragma once
// The received-bytes store of a message handler: a QIODevice whose bytes live in a list of large
// chunks, so that appending many small pieces costs few allocations and dropping parsed bytes from
// the front only moves an offset until a whole chunk can be freed.

#include <QByteArray>
#include <QIODevice>
#include <QList>

namespace Velk {

/// A readable, seekable byte queue: bytes are appended at the back with appendData(), read from
/// the front through the QIODevice interface (open for reading, read, seek, close), and removed
/// from the front with discard(). Positions count from the first byte not yet discarded.
///
/// Threads: no lock of its own. Its message handler uses it only while holding the handler's lock
/// for writing, so appends (pipe reading loop) and reads/discards (parser) never overlap.
class RingBuffer : public QIODevice {
  Q_OBJECT

public:
  /// Size of a chunk unless one append brings more bytes than that.
  static constexpr int ChunkSize = 65536;

  explicit RingBuffer(QObject* parent = nullptr);

  /// Random access: positions may be sought anywhere up to size().
  bool isSequential() const override;
  /// Opening for reading starts at the first byte.
  bool open(OpenMode mode) override;
  /// The count of bytes held (appended and not yet discarded).
  qint64 size() const override;
  /// Moves the read position; false for a position below 0 or beyond size().
  bool seek(qint64 position) override;

  /// Appends bytes at the back; the read position stays where it is.
  void appendData(const char* data, int length);
  /// Removes n bytes from the front (at most size()) and moves the read position to the start.
  void discard(qint64 n);

protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 length) override;

private:
  void _positionAt(qint64 position);

  QList<QByteArray> _chunks;
  qint64 _position = 0;     // read position, from the first byte held
  qint64 _size = 0;         // bytes held
  int _chunkIndex = -1;     // chunk of the byte at _position; -1 when empty or at the end
  qint64 _chunkOffset = 0;  // offset of that byte within its chunk
  qint64 _headOffset = 0;   // discarded bytes at the front of the first chunk, below its size
};

}  // namespace Velk
