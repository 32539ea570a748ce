#pragma once
// Files and folders named by raw bytes, for the tests of names that are no valid UTF-8: Qt's own
// file classes cannot make them.

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace TestSupport {

/// A new temporary folder, removed with all it holds whatever the names' bytes: QTemporaryDir
/// leaves behind the entries Qt cannot list.
class RawFolder {
public:
  /// In parent, which must exist (another file system than the temporary folder's, say).
  explicit RawFolder(const QString& parent = QDir::tempPath()) {
    QByteArray pattern = QFile::encodeName(parent) + "/velk-raw-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
      _path = pattern;
  }
  ~RawFolder() {
    if (!_path.isEmpty())
      ::nftw(_path.constData(), &RawFolder::_remove, 16, FTW_DEPTH | FTW_PHYS);
  }
  RawFolder(const RawFolder&) = delete;
  RawFolder& operator=(const RawFolder&) = delete;

  bool isValid() const { return !_path.isEmpty(); }
  /// The folder's path (its own name is plain ASCII).
  QString path() const { return QFile::decodeName(_path); }
  QString filePath(const QString& name) const { return path() + '/' + name; }

private:
  static int _remove(const char* path, const struct stat*, int, FTW*) { return ::remove(path); }

  QByteArray _path;
};

/// The native bytes of a folder Qt can name, joined with a raw name.
inline QByteArray rawPath(const QString& folder, const QByteArray& name) {
  return QFile::encodeName(folder) + '/' + name;
}

/// Makes the folder at path.
inline bool makeRawFolder(const QByteArray& path) {
  return ::mkdir(path.constData(), 0755) == 0;
}

/// Writes content into a new file at path.
inline bool writeRawFile(const QByteArray& path, const QByteArray& content) {
  const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0)
    return false;
  const bool written = ::write(descriptor, content.constData(), size_t(content.size())) == content.size();
  return ::close(descriptor) == 0 && written;
}

/// Copies the file Qt can name to a new file at path.
inline bool copyToRaw(const QString& from, const QByteArray& path) {
  QFile source(from);
  return source.open(QIODevice::ReadOnly) && writeRawFile(path, source.readAll());
}

/// The content of the file at path; empty when it cannot be read.
inline QByteArray readRawFile(const QByteArray& path) {
  QByteArray content;
  const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0)
    return content;
  char buffer[4096];
  for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
    content.append(buffer, int(got));
  ::close(descriptor);
  return content;
}

}  // namespace TestSupport
