#pragma once
// The main program's debug log window: every Qt message of the process as a numbered, coloured
// line in a list and in a log file.

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <memory>

#include "ui_MixerDebugWindow.h"

/// The debug log window, created once per process when the setting "ShowDebugWindows" is true. It
/// installs itself as the process's Qt message handler; each message that passes the filter list of
/// the setting "PanelDebugWindowFilters" becomes one line "[n] Type: text", appended to the list
/// (the last 201 lines are kept) and written as UTF-8 to the log file, flushed per line.
///
/// Threads: the handler may be called on any thread. Only the window's own thread touches the
/// list, the file, the line count and the pending lines; another thread only emits newMessage,
/// which Qt queues to the window's thread (the line then carries the prefix "Thread(id): "). The
/// handler's target is published atomically; each call counts itself in while it uses the target,
/// and the destructor uninstalls the handler, clears the target and waits for the calls still
/// running (one message each at most), so no thread ever reaches a destroyed window.
class MixerDebugWindow : public QWidget, public Ui_MixerDebugWindow {
  Q_OBJECT
public:
  /// Builds the window, opens the log file and becomes the process's message handler.
  explicit MixerDebugWindow(const QString& logFilePath, QWidget* parent = nullptr);
  /// Puts the previous handler back (when this window's is still installed), then closes the file.
  ~MixerDebugWindow() override;

  /// Titles the window "<name> Debug Window".
  void setWindowName(const QString& name);
  /// Switches the log file: opened write-only and emptied, unless it is the file already open; an
  /// empty path changes nothing, and a file that cannot be opened leaves the window without one.
  /// Lines are appended at the file's end, wherever another writer has left it.
  void setLogFile(const QString& path);
  /// The path of the open log file; empty without one.
  QString logFilePath() const { return _logFile ? _logFile->fileName() : QString(); }
  /// Lines accepted so far (never reset).
  int lineCount() const { return _lineCount; }

  /// The process-wide handler, as the engine library's setDebugOutput takes it.
  static QtMessageHandler handlerFunction();
  /// The process-wide handler: passes each message to the target window, if there is one.
  static void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

  /// Writes one message: relayed when it comes from another thread, else filtered, numbered,
  /// written to the file and added to the list.
  void handleMessage(QtMsgType type, const QString& msg);
  /// Whether one of the filters of "PanelDebugWindowFilters" occurs in the text (any case).
  bool isFiltered(const QString& text) const;
  /// Shows the "Catastrophic failure" box, then aborts the process.
  [[noreturn]] void catastrophicFailure(const QString& message);

signals:
  /// A message written on another thread, on its way to the window's thread.
  void newMessage(QtMsgType type, QString msg);

public slots:
  /// Writes a message relayed from another thread, prefixed with the thread that writes it.
  void messageOutput(QtMsgType type, QString msg);

private:
  void _appendLine(const QString& text, QtMsgType type);

  std::unique_ptr<QFile> _logFile;
  int _lineCount = 0;
  bool _busy = false;
  QList<QPair<QtMsgType, QString>> _pendingLines;
  QElapsedTimer _scrollClock;
  QtMessageHandler _previousHandler = nullptr;  // the process's handler before this window's
};
