/*
 * Turns Qt messages into lines of one shared file that is opened on demand. The handler converts a
 * message to UTF-8 and calls writeLine, which takes the mutex and asks _open for the file; a
 * refusal drops the line. The folder has to be named before the first message, because the path is
 * built only once an open is tried.
 */
#include "engine/object/EngineLog.h"

#include <QFile>
#include <cerrno>
#include <cstring>

EngineLogFile::~EngineLogFile() {
  if (_file)
    std::fclose(_file);
}

EngineLogFile& EngineLogFile::process() {
  // Never destroyed: messages may still come from other threads while the process ends.
  static EngineLogFile* const log = new EngineLogFile;
  return *log;
}

void EngineLogFile::setFolder(const QString& folder) {
  std::lock_guard<std::mutex> guard(_lock);
  // Only a different folder clears the failure mark; naming the same one again does not cause
  // another attempt.
  if (folder != _folder)
    _openFailed = false;
  _folder = folder;
}

// The caller must hold _lock. A failed attempt is remembered, so later messages neither retry nor
// report it again.
bool EngineLogFile::_open() {
  if (_file)
    return true;
  if (_openFailed)
    return false;
  const QString path = _folder + "/" + kFileName;
  // Appended, never truncated; not inherited by the panel or plug-in hosts the engine starts.
  _file = std::fopen(QFile::encodeName(path).constData(), "abe");
  if (!_file) {
    _openFailed = true;
    std::fprintf(stderr, "Velk engine: cannot open the log file %s (%s); engine messages are dropped\n",
                 QFile::encodeName(path).constData(), std::strerror(errno));
    return false;
  }
  _path = path;
  return true;
}

void EngineLogFile::writeLine(const QByteArray& text) {
  std::lock_guard<std::mutex> guard(_lock);
  if (!_open())
    return;
  std::fprintf(_file, "%s\r\n", text.constData());
  std::fflush(_file);
}

QString EngineLogFile::openedPath() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _path;
}

void EngineLog::messageHandler(QtMsgType, const QMessageLogContext&, const QString& text) {
  EngineLogFile::process().writeLine(text.toUtf8());
}

void EngineLog::discardingHandler(QtMsgType, const QMessageLogContext&, const QString&) {}
