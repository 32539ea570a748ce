/*
 * Collects small writes in a buffer and sends larger ones directly to the descriptor. The position
 * seen by callers counts buffered bytes too, so it can run ahead of the descriptor's offset until
 * a flush. Failures go through one function that records the first reason, and the recorded status
 * then stops later writes and flushes.
 */
#include "platform/files/NativeFileOutputStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/JuceFileNames.h"

namespace Velk {

NativeFileOutputStream::NativeFileOutputStream(const juce::File& file, size_t bufferSize)
    : _descriptor(::open(nativePath(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)),
      _buffer(std::max<size_t>(bufferSize, 1)) {
  if (_descriptor < 0)
    _fail();
}

NativeFileOutputStream::~NativeFileOutputStream() {
  if (_descriptor < 0)
    return;
  _flushBuffer();
  ::close(_descriptor);
}

void NativeFileOutputStream::flush() {
  _flushBuffer();
}

bool NativeFileOutputStream::setPosition(juce::int64 position) {
  if (position == _position)
    return true;
  // Buffered bytes belong at the old position, so they must be written before the offset moves.
  if (!_flushBuffer() || position < 0)
    return false;
  if (::lseek(_descriptor, off_t(position), SEEK_SET) < 0)
    return _fail();
  _position = position;
  return true;
}

bool NativeFileOutputStream::write(const void* data, size_t bytes) {
  if (_descriptor < 0 || _status.failed())
    return false;
  const char* from = static_cast<const char*>(data);
  // With a 16384-byte buffer holding 16000, a write of 500 would make 16500, so the buffer is
  // flushed first and then holds just the 500.
  if (_buffered + bytes > _buffer.size() && !_flushBuffer())
    return false;
  // The buffer is empty whenever this branch is taken, since any pending bytes would have forced
  // the flush above; the order of the data is kept.
  if (bytes >= _buffer.size()) {
    if (!_writeAll(from, bytes))
      return false;
  } else {
    std::memcpy(_buffer.data() + _buffered, from, bytes);
    _buffered += bytes;
  }
  _position += juce::int64(bytes);
  return true;
}

bool NativeFileOutputStream::_flushBuffer() {
  if (_descriptor < 0 || _status.failed())
    return false;
  const size_t pending = _buffered;
  // Emptied before the write, so bytes of a failed flush are not sent a second time.
  _buffered = 0;
  return _writeAll(_buffer.data(), pending);
}

bool NativeFileOutputStream::_writeAll(const char* data, size_t bytes) {
  while (bytes > 0) {
    const ssize_t written = ::write(_descriptor, data, bytes);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return _fail();
    data += written;
    bytes -= size_t(written);
  }
  return true;
}

bool NativeFileOutputStream::_fail() {
  // Call this right after the failing system call, while errno still belongs to it.
  if (_status.wasOk())
    _status = juce::Result::fail(std::strerror(errno));
  return false;
}

}  // namespace Velk
