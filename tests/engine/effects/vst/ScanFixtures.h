#pragma once
// What the plug-in scan tests share: a host program that counts its runs, and a tree of links to
// Debian's plug-ins (two effects, an instrument and LSP's shared core without an entry point) with a
// link back to the tree's root and a second link to its sub-folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

namespace VstScanTest {

const QString kRoom = QStringLiteral("/usr/lib/lxvst/DragonflyRoomReverb-vst.so");
const QString kCompressor = QStringLiteral("/usr/lib/vst/lsp-plugins/compressor-stereo.so");
const QString kSampler = QStringLiteral("/usr/lib/vst/lsp-plugins/sampler-stereo.so");
const QString kLspCore = QStringLiteral("/usr/lib/vst/lsp-plugins/lsp-plugins-vst2-1.2.5.so");

inline QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A program folder whose "VelkVstHost" counts its runs in a file, then runs the real program.
class CountingProgram {
public:
  explicit CountingProgram(const QString& realProgram) {
    const QString script =
        QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexec '%2' \"$@\"\n").arg(_folder.filePath("runs"), realProgram);
    QFile program(_folder.filePath("VelkVstHost"));
    if (program.open(QIODevice::WriteOnly)) {
      program.write(script.toUtf8());
      program.close();
      program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
  }
  QString folder() const { return _folder.path(); }
  int runs() const { return readAll(_folder.filePath("runs")).count('\n'); }

private:
  QTemporaryDir _folder;
};

// The tree: DragonflyRoomReverb-vst.so, compressor-stereo.so, sub/sampler-stereo.so,
// sub/lsp-plugins-vst2-1.2.5.so, sub/loop -> the root, twin -> sub; and a cache folder beside it.
class DebianPluginTree {
public:
  // Empty when a plug-in is missing: the text names it.
  QString missing() const {
    for (const QString& path : {kRoom, kCompressor, kSampler, kLspCore})
      if (!QFileInfo::exists(path))
        return path + " is not installed (scripts/setup.sh installs it)";
    return QString();
  }
  bool build() const {
    const QDir dir(root());
    return QDir(_base.path()).mkpath("cache") && dir.mkpath("sub") &&
           QFile::link(kRoom, dir.filePath("DragonflyRoomReverb-vst.so")) &&
           QFile::link(kCompressor, dir.filePath("compressor-stereo.so")) &&
           QFile::link(kSampler, dir.filePath("sub/sampler-stereo.so")) &&
           QFile::link(kLspCore, dir.filePath("sub/lsp-plugins-vst2-1.2.5.so")) &&
           QFile::link(root(), dir.filePath("sub/loop")) && QFile::link(dir.filePath("sub"), dir.filePath("twin"));
  }
  QString root() const { return QDir(_base.path()).filePath("plugins"); }
  QString at(const char* name) const { return QDir(root()).filePath(name); }
  QString cache() const { return QDir(_base.path()).filePath("cache"); }

private:
  QTemporaryDir _base;
};

}  // namespace VstScanTest
