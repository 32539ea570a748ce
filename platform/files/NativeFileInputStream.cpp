/*
 * Reads straight from a descriptor opened by the file's native bytes. The stream keeps its own
 * position in step with the descriptor's offset, so asking for the position needs no system call.
 * When the open fails, the descriptor stays negative and each operation checks for that.
 */
#include "platform/files/NativeFileInputStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/JuceFileNames.h"

namespace Velk {

NativeFileInputStream::NativeFileInputStream(const juce::File& file)
    : _file(file), _descriptor(::open(nativePath(file).constData(), O_RDONLY | O_CLOEXEC)) {}

NativeFileInputStream::~NativeFileInputStream() {
  if (_descriptor >= 0)
    ::close(_descriptor);
}

juce::int64 NativeFileInputStream::getTotalLength() {
  struct stat info {};
  return _descriptor >= 0 && ::fstat(_descriptor, &info) == 0 ? juce::int64(info.st_size) : -1;
}

bool NativeFileInputStream::isExhausted() {
  // Without an open file the length is -1, so position 0 already counts as exhausted and reading
  // loops end.
  return _position >= getTotalLength();
}

int NativeFileInputStream::read(void* destination, int maxBytesToRead) {
  if (_descriptor < 0 || maxBytesToRead <= 0)
    return 0;
  char* out = static_cast<char*>(destination);
  int done = 0;
  // A single read may return less than asked, so the loop goes on until the request is filled, the
  // file ends or an error comes.
  while (done < maxBytesToRead) {
    const ssize_t got = ::read(_descriptor, out + done, size_t(maxBytesToRead - done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;  // the end of the file, or an error: what was read stands
    done += int(got);
  }
  _position += done;
  return done;
}

bool NativeFileInputStream::setPosition(juce::int64 position) {
  if (_descriptor < 0 || position < 0)
    return false;
  // Seeking to the current position is skipped; that is sound only while _position equals the
  // descriptor's offset.
  if (position != _position) {
    const off_t reached = ::lseek(_descriptor, off_t(position), SEEK_SET);
    if (reached < 0)
      return false;
    _position = reached;
  }
  return true;
}

}  // namespace Velk
