#pragma once
// The engine log "VelkEngine.log": with the setting "EngineDebugOutput" on, the engine installs
// EngineLog::messageHandler as Qt's message handler and every message becomes one line of the log in
// the log folder, ended by "\r\n" and flushed at once; with the setting off it installs
// EngineLog::discardingHandler. The file is opened at the first message and stays open (and is never
// truncated) for the life of the process, so a second engine object of the same process goes on
// writing to the file the first one opened.
//
// A log file that cannot be opened is reported once on stderr; messages are then dropped, until a
// later engine object names another folder.
//
// One writer per file: a host that logs the process's messages itself (the main program's debug
// window, whose file in the engine-host role is also "VelkEngine.log") hands its handler to the
// device before the engine object exists; with the setting on, the engine object then installs that
// handler instead of this log, which is never opened. The window's file has the host's lines and the
// engine's, written by the window alone.
//
// Threads: a message may come from any thread (the engine thread, the audio thread, decoders,
// workers). Opening and writing are serialised by the file's mutex, so lines never interleave and
// the file is opened once; a writer holds the mutex only for one line and its flush.

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <mutex>

class EngineLogFile {
public:
  /// The file name in the log folder.
  static constexpr const char* kFileName = "VelkEngine.log";

  EngineLogFile() = default;
  ~EngineLogFile();
  EngineLogFile(const EngineLogFile&) = delete;
  EngineLogFile& operator=(const EngineLogFile&) = delete;

  /// The process's log, which the message handler writes.
  static EngineLogFile& process();

  /// Names the log folder; used by the first message, or by the next one after a failed open in
  /// another folder. An open file stays as it is.
  void setFolder(const QString& folder);
  /// Appends one line: the text and "\r\n" (opening the file first when needed).
  void writeLine(const QByteArray& text);
  /// The log file's path, once it is open; empty before.
  QString openedPath() const;

private:
  bool _open();

  mutable std::mutex _lock;  // guards everything below
  QString _folder;
  QString _path;
  std::FILE* _file = nullptr;
  bool _openFailed = false;
};

namespace EngineLog {
/// Qt message handler: one line of the process's log per message (the type is not used).
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
/// Qt message handler that discards every message.
void discardingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);
}  // namespace EngineLog
