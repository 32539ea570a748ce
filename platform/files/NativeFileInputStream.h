#pragma once
// A juce::InputStream over a file opened by its bytes (JuceFileNames.h), for the readers that take
// a stream: juce::FileInputStream opens the path's text and misses a file whose name is no valid
// UTF-8. It reads as juce::FileInputStream does (unbuffered, the length asked of the file each
// time) and keeps the juce::File it was made for, so that a reader handed the stream learns its
// file.
//
// Threads: one thread at a time, like every juce::InputStream.

#include <juce_core/juce_core.h>

namespace Velk {

class NativeFileInputStream : public juce::InputStream {
public:
  /// Opens the file for reading; see openedOk.
  explicit NativeFileInputStream(const juce::File& file);
  ~NativeFileInputStream() override;
  NativeFileInputStream(const NativeFileInputStream&) = delete;
  NativeFileInputStream& operator=(const NativeFileInputStream&) = delete;

  /// Whether the file opened; a stream that did not reads nothing.
  bool openedOk() const { return _descriptor >= 0; }
  /// The file the stream was made for.
  const juce::File& getFile() const { return _file; }

  juce::int64 getTotalLength() override;
  bool isExhausted() override;
  int read(void* destination, int maxBytesToRead) override;
  juce::int64 getPosition() override { return _position; }
  bool setPosition(juce::int64 position) override;

private:
  const juce::File _file;
  int _descriptor = -1;
  juce::int64 _position = 0;
};

}  // namespace Velk
