#include "app/shell/MixerDebugWindow.h"

#include <QColor>
#include <QCoreApplication>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QMetaType>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kKeptLines = 200;  // the list holds at most this many plus the newest
constexpr qint64 kScrollIntervalMs = 500;

// The window that receives the process's messages, or null. Published by the window's
// constructor and cleared by its destructor on the window's thread; read by the handler on any
// thread. A handler call counts itself in s_handlerCalls before it reads the target, so the
// destructor, which clears the target and then waits for the count to drop, never frees a window a
// call still uses. Both sequentially consistent: either the call sees null or the destructor sees
// the call.
std::atomic<MixerDebugWindow*> s_target{nullptr};
std::atomic<int> s_handlerCalls{0};

struct LineStyle {
  const char* prefix;
  QColor colour;
};

LineStyle styleOf(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return {"Debug: ", QColor(200, 255, 200)};
    case QtWarningMsg:
      return {"Warning: ", QColor(255, 225, 74)};
    case QtCriticalMsg:
      return {"Critical: ", QColor(220, 59, 62)};
    case QtFatalMsg:
      return {"Fatal: ", QColor(Qt::red)};
    default:
      return {"", QColor(Qt::white)};
  }
}

}  // namespace

MixerDebugWindow::MixerDebugWindow(const QString& logFilePath, QWidget* parent) : QWidget(parent) {
  setupUi(this);
  _scrollClock.start();
  setLogFile(logFilePath);
  qRegisterMetaType<QtMsgType>("QtMsgType");
  connect(this, &MixerDebugWindow::newMessage, this, &MixerDebugWindow::messageOutput, Qt::QueuedConnection);
  debugOutput->clear();
  s_target.store(this, std::memory_order_seq_cst);
  _previousHandler = qInstallMessageHandler(&MixerDebugWindow::messageHandler);
}

MixerDebugWindow::~MixerDebugWindow() {
  // Only this window's own handler goes (the one before it comes back): a handler installed after
  // it (the engine's) stays.
  const QtMessageHandler current = qInstallMessageHandler(_previousHandler);
  if (current != &MixerDebugWindow::messageHandler)
    qInstallMessageHandler(current);
  MixerDebugWindow* expected = this;
  s_target.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
  while (s_handlerCalls.load(std::memory_order_seq_cst) != 0)
    std::this_thread::yield();
  // Lines other threads handed over just before the event loop ended (the host's last words as it
  // releases the sound card) still wait in the queue: they go into the file before it closes.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  _logFile.reset();
  _pendingLines.clear();
}

void MixerDebugWindow::setWindowName(const QString& name) {
  setWindowTitle(tr("%1 Debug Window").arg(name));
}

void MixerDebugWindow::setLogFile(const QString& path) {
  if (path.isEmpty())
    return;
  // Reopening the file the window already writes would empty it and lose the lines written so far
  // (the panel role names its file again once the role is known).
  if (_logFile && _logFile->fileName() == path)
    return;
  _logFile.reset(new QFile(path));
  // Emptied, then every line goes to the end of the file: should anyone else still write into it (an
  // engine that opened its own log before it learned of this window), no line overwrites another.
  if (!_logFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Append))
    _logFile.reset();
}

QtMessageHandler MixerDebugWindow::handlerFunction() {
  return &MixerDebugWindow::messageHandler;
}

void MixerDebugWindow::messageHandler(QtMsgType type, const QMessageLogContext&, const QString& text) {
  s_handlerCalls.fetch_add(1, std::memory_order_seq_cst);
  if (MixerDebugWindow* target = s_target.load(std::memory_order_seq_cst))
    target->handleMessage(type, text);
  s_handlerCalls.fetch_sub(1, std::memory_order_release);
}

void MixerDebugWindow::handleMessage(QtMsgType type, const QString& msg) {
  if (QThread::currentThread() != thread()) {
    emit newMessage(type, msg);
    return;
  }
  if (isFiltered(msg))
    return;

  ++_lineCount;
  const QString line = QStringLiteral("[%1] ").arg(_lineCount) + QLatin1String(styleOf(type).prefix) + msg;
  if (_logFile) {
    _logFile->write(line.toUtf8());
    _logFile->write("\n");
    _logFile->flush();
  }

  if (_busy) {
    if (type == QtFatalMsg)
      catastrophicFailure(msg);
    _pendingLines.append(qMakePair(type, line));
    return;
  }

  _busy = true;
  QPointer<MixerDebugWindow> alive(this);
  _appendLine(line, type);
  while (alive) {
    if (_pendingLines.isEmpty()) {
      _busy = false;
      return;
    }
    const QPair<QtMsgType, QString> pending = _pendingLines.takeFirst();
    _appendLine(pending.second, pending.first);
  }
}

void MixerDebugWindow::messageOutput(QtMsgType type, QString msg) {
  // The id of the thread that writes the line: this window's own, as in every relayed line.
  const long threadId = static_cast<long>(::syscall(SYS_gettid));
  handleMessage(type, QStringLiteral("Thread(%1): ").arg(threadId) + msg);
}

bool MixerDebugWindow::isFiltered(const QString& text) const {
  const QString filters = QSettings("Corvane", "Velk").value("PanelDebugWindowFilters").toString().toLower();
  for (const QString& filter : filters.split(QLatin1Char(','), Qt::SkipEmptyParts))
    if (text.contains(filter, Qt::CaseInsensitive))
      return true;
  return false;
}

void MixerDebugWindow::catastrophicFailure(const QString& message) {
  QMessageBox::critical(
      nullptr, "Catastrophic failure",
      QStringLiteral("An unrecoverable error has occured, the application will exit now. The error message is: %1")
          .arg(message),
      QMessageBox::Ok);
  std::abort();
}

void MixerDebugWindow::_appendLine(const QString& text, QtMsgType type) {
  auto* item = new QListWidgetItem(text);
  item->setBackground(QBrush(styleOf(type).colour, Qt::SolidPattern));
  if (debugOutput->count() > kKeptLines)
    delete debugOutput->takeItem(0);
  debugOutput->addItem(item);
  if (_scrollClock.elapsed() > kScrollIntervalMs) {
    _scrollClock.restart();
    debugOutput->scrollToItem(item, QAbstractItemView::PositionAtBottom);
  }
}
