/*
 * Queues bytes in a list of chunks and lets QIODevice read them without consuming them. Appending
 * fills the last chunk, discard() drops bytes from the front, and position 0 is the oldest byte
 * still held. The read cursor is kept both as a position and as a chunk index with an offset;
 * index -1 means that no byte lies at the cursor.
 */
#include "common/state/messaging/RingBuffer.h"

#include <cstring>
#include <limits>

namespace Velk {

RingBuffer::RingBuffer(QObject* parent) : QIODevice(parent) {}

// Being random access makes QIODevice compute bytesAvailable() as size() less pos(), which the
// protocols compare with a frame's announced length.
bool RingBuffer::isSequential() const {
  return false;
}

bool RingBuffer::open(OpenMode mode) {
  if (mode & ReadOnly)
    _positionAt(0);
  return QIODevice::open(mode);
}

qint64 RingBuffer::size() const {
  return _size;
}

bool RingBuffer::seek(qint64 position) {
  // Past the end there is no chunk to stand in, and nothing could ever be read from there.
  if (position > _size)
    return false;
  if (!QIODevice::seek(position))
    return false;
  _positionAt(position);
  return true;
}

void RingBuffer::appendData(const char* data, int length) {
  if (length <= 0)
    return;
  int remaining = length;
  while (remaining > 0) {
    if (_chunks.isEmpty() || _chunks.last().size() == _chunks.last().capacity()) {
      _chunks.append(QByteArray());
      _chunks.last().reserve(qMax(remaining, ChunkSize));
    }
    QByteArray& chunk = _chunks.last();
    // Only spare capacity is filled, so the chunk is not reallocated: with 10 bytes free, an
    // append of 50 puts 10 here and 40 in a new chunk.
    const int count = qMin(chunk.capacity() - chunk.size(), remaining);
    chunk.append(data, count);
    data += count;
    remaining -= count;
  }
  _size += length;
  // A cursor that stood at the end now stands before the new bytes.
  if (_chunkIndex < 0 && _position < _size)
    _positionAt(_position);
}

void RingBuffer::discard(qint64 n) {
  n = qBound<qint64>(0, n, _size);
  qint64 remaining = n;
  while (remaining > 0) {
    const qint64 inFirst = _chunks.first().size() - _headOffset;
    const qint64 count = qMin(remaining, inFirst);
    // A used-up chunk is removed at once, which keeps _headOffset below the first chunk's size.
    if (count == inFirst) {
      _chunks.removeFirst();
      _headOffset = 0;
    } else {
      _headOffset += count;
    }
    remaining -= count;
  }
  _size -= n;
  // QIODevice::seek() refuses a closed device, so then only the cursor is reset.
  if (isOpen())
    seek(0);
  else
    _positionAt(0);
}

qint64 RingBuffer::readData(char* data, qint64 maxSize) {
  if (_chunkIndex < 0 || maxSize <= 0 || _position == _size)
    return 0;
  qint64 done = 0;
  while (done < maxSize && _chunkIndex >= 0) {
    const QByteArray& chunk = _chunks.at(_chunkIndex);
    const qint64 count = qMin(maxSize - done, chunk.size() - _chunkOffset);
    std::memcpy(data + done, chunk.constData() + _chunkOffset, static_cast<size_t>(count));
    done += count;
    _position += count;
    _chunkOffset += count;
    if (_chunkOffset == chunk.size()) {
      _chunkOffset = 0;
      _chunkIndex = _chunkIndex + 1 < _chunks.size() ? _chunkIndex + 1 : -1;
    }
  }
  return done;
}

qint64 RingBuffer::writeData(const char* data, qint64 length) {
  qint64 done = 0;
  while (done < length) {
    const int count = static_cast<int>(qMin<qint64>(length - done, std::numeric_limits<int>::max()));
    appendData(data + done, count);
    done += count;
  }
  return length;
}

void RingBuffer::_positionAt(qint64 position) {
  _position = position;
  if (_size == 0 || position >= _size) {
    _chunkIndex = -1;
    _chunkOffset = 0;
    return;
  }
  // Discarded bytes still occupy the first chunk and must be counted. With chunks of 100 and 50
  // bytes and a _headOffset of 30, position 80 becomes 110, which is offset 10 in chunk 1.
  qint64 offset = position + _headOffset;
  int index = 0;
  while (offset >= _chunks.at(index).size()) {
    offset -= _chunks.at(index).size();
    ++index;
  }
  _chunkIndex = index;
  _chunkOffset = offset;
}

}  // namespace Velk
