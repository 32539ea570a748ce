#include "engine/sources/RawAudioSource.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace {
constexpr qint64 kBytesPerFrame = 8;
// Frames deinterleaved per file read: a bounded stack buffer, no allocation per read.
constexpr int32_t kChunkFrames = 4096;

std::unique_ptr<QFile> openReadOnly(const QString& path) {
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::ReadOnly))
    throw std::runtime_error("Couldn't open file!");
  return file;
}
}  // namespace

RawAudioSource::RawAudioSource(const QString& path) : _path(path) {
  openReadOnly(path);
}

RawAudioSource::~RawAudioSource() = default;

QFile* RawAudioSource::_handle() {
  std::lock_guard<std::mutex> guard(_handlesLock);
  std::unique_ptr<QFile>& handle = _handles[std::this_thread::get_id()];
  if (!handle)
    handle = openReadOnly(_path);
  return handle.get();
}

void RawAudioSource::read(int32_t startFrame, int32_t numFrames, float* left, float* right) {
  if (numFrames <= 0)
    return;
  int32_t done = 0;
  if (startFrame >= 0) {
    QFile* file = _handle();
    if (file->pos() != startFrame * kBytesPerFrame)
      file->seek(startFrame * kBytesPerFrame);
    float chunk[kChunkFrames * 2];
    while (done < numFrames) {
      const int32_t want = std::min(kChunkFrames, numFrames - done);
      const qint64 bytes = file->read(reinterpret_cast<char*>(chunk), want * kBytesPerFrame);
      const int32_t frames = bytes > 0 ? static_cast<int32_t>(bytes / kBytesPerFrame) : 0;
      for (int32_t i = 0; i < frames; ++i) {
        left[done + i] = chunk[2 * i];
        right[done + i] = chunk[2 * i + 1];
      }
      done += frames;
      if (frames < want) {
        // A partial frame at the end stays unread; the next read seeks to its own start.
        file->seek(startFrame * kBytesPerFrame + done * kBytesPerFrame);
        break;
      }
    }
  }
  std::fill(left + done, left + numFrames, 0.0f);
  std::fill(right + done, right + numFrames, 0.0f);
}
