#include "common/state/messaging/FrameBuffer.h"

#include <QtEndian>
#include <cstring>

namespace {

// One buffer per thread; only its own thread ever reads or writes it.
thread_local QByteArray threadBuffer;

}  // namespace

FrameBuffer::Cursor FrameBuffer::begin(int payloadSize) {
  const int needed = LengthWordSize + qMax(payloadSize, 0);
  if (threadBuffer.size() < needed)
    threadBuffer.resize(needed);
  return Cursor(&threadBuffer);
}

void FrameBuffer::release() {
  threadBuffer = QByteArray();
}

FrameBuffer::Cursor::Cursor(QByteArray* buffer) : _buffer(buffer), _write(buffer->data() + LengthWordSize) {}

void FrameBuffer::Cursor::append(const void* bytes, int count) {
  if (count <= 0)
    return;
  _reserve(count);
  std::memcpy(_write, bytes, static_cast<size_t>(count));
  _write += count;
  _count += count;
}

void FrameBuffer::Cursor::finish() {
  qToLittleEndian<qint32>(_count, _buffer->data());
}

void FrameBuffer::Cursor::_reserve(int count) {
  // A writer that appends more than it announced gets a larger buffer rather than a write past
  // the end of this one.
  const int needed = LengthWordSize + _count + count;
  if (_buffer->size() >= needed)
    return;
  _buffer->resize(needed);
  _write = _buffer->data() + LengthWordSize + _count;
}
