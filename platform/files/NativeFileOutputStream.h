#pragma once
// A juce::OutputStream into a file created by its bytes (JuceFileNames.h), for the writers that
// take a stream: juce::FileOutputStream creates the path's text, which for a name or folder that is
// no valid UTF-8 is another place. A file of that name is replaced. Writes are buffered as
// juce::FileOutputStream's are; the first failure is kept in getStatus and fails every later
// write.
//
// Threads: one thread at a time, like every juce::OutputStream.

#include <juce_core/juce_core.h>

#include <vector>

namespace Velk {

class NativeFileOutputStream : public juce::OutputStream {
public:
  /// Creates (or empties) the file for writing; see openedOk.
  explicit NativeFileOutputStream(const juce::File& file, size_t bufferSize = 16384);
  /// Writes what is buffered and closes the file.
  ~NativeFileOutputStream() override;
  NativeFileOutputStream(const NativeFileOutputStream&) = delete;
  NativeFileOutputStream& operator=(const NativeFileOutputStream&) = delete;

  bool openedOk() const { return _descriptor >= 0; }
  /// Ok until opening or a write failed; then why.
  const juce::Result& getStatus() const { return _status; }

  void flush() override;
  bool setPosition(juce::int64 position) override;
  juce::int64 getPosition() override { return _position; }
  bool write(const void* data, size_t bytes) override;

private:
  bool _flushBuffer();
  bool _writeAll(const char* data, size_t bytes);
  bool _fail();

  int _descriptor = -1;
  std::vector<char> _buffer;
  size_t _buffered = 0;
  juce::int64 _position = 0;
  juce::Result _status = juce::Result::ok();
};

}  // namespace Velk
