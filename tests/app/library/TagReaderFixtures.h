#pragma once
// Files for the tag reader tests: a folder of audio files made with the tools users' files come
// from (or written sample by sample where the values matter), analysis files built byte by byte,
// and the bytes of a file as they are on disk.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "common/analysis/AnalysisFileWriter.h"
#include "engine/sources/AudioFixtures.h"

namespace TagReaderFixtures {

inline QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// A 16-bit WAV of frames, sample(channel, frame) giving the values.
inline bool wav16(const QString& path, int frames, int channels, const std::function<float(int, int)>& sample) {
  return Fixtures::write(juce::File(juce::String::fromUTF8(path.toUtf8().constData())), frames, channels, 44100.0, 16,
                         sample);
}

/// A folder for one test: files by name, made in sub-folders as needed.
class Folder {
public:
  QString path(const QString& name) const {
    const QString full = _folder.path() + '/' + name;
    QDir().mkpath(full.left(full.lastIndexOf('/')));
    return full;
  }
  bool write(const QString& name, const AnalysisFileWriter& writer) const {
    return writeBytes(path(name), writer.data());
  }

private:
  QTemporaryDir _folder;
};

}  // namespace TagReaderFixtures
