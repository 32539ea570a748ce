#pragma once
// Reads a track's decoded cache file: interleaved float32 pairs, left then right, 8 bytes a frame,
// no header, little-endian. Each calling thread gets its own read-only file handle, so the
// streaming thread and the loader never share a file position.

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/sources/AudioSource.h"

class QFile;

class RawAudioSource : public AudioSource {
public:
  /// Opens the file once to check it; throws std::runtime_error("Couldn't open file!") when it
  /// cannot be opened.
  explicit RawAudioSource(const QString& path);
  ~RawAudioSource() override;

  /// Throws std::runtime_error("Couldn't open file!") when this thread's handle cannot be opened.
  void read(int32_t startFrame, int32_t numFrames, float* left, float* right) override;

private:
  QFile* _handle();

  const QString _path;
  std::mutex _handlesLock;  // guards _handles: any reading thread adds its own entry
  std::map<std::thread::id, std::unique_ptr<QFile>> _handles;
};
