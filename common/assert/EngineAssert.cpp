#include "common/assert/EngineAssert.h"

#include <QFile>
#include <QString>
#include <QtGlobal>
#include <csignal>

namespace Velk {

namespace {
void report(const char* expression, const char* file, int line, const char* note) noexcept {
  try {
    QString text = QStringLiteral("Assertion failed(") + QString::fromUtf8(expression) + QStringLiteral(") ") +
                   QString::fromUtf8(file) + QLatin1Char('(') + QString::number(line) + QLatin1Char(')');
    if (note)
      text += QLatin1Char(' ') + QString::fromUtf8(note);
    qCritical("%s", qUtf8Printable(text));
  } catch (...) {
    // The message could not be built or written (out of memory, a throwing log handler): say
    // that much, and never let the check itself take the engine down.
    try {
      qCritical("Exception thrown in an assertion");
    } catch (...) {
    }
  }
}
}  // namespace

void engineAssertFailed(const char* expression, const char* file, int line) noexcept {
  report(expression, file, line, nullptr);
  // Without a debugger SIGTRAP would end the process, so the break happens only under one.
  if (debuggerAttached())
    std::raise(SIGTRAP);
}

void engineAssertLog(const char* expression, const char* file, int line, const char* note) noexcept {
  report(expression, file, line, note);
}

int tracerPid(const QByteArray& status) {
  static const QByteArray kKey = QByteArrayLiteral("TracerPid:");
  for (const QByteArray& line : status.split('\n')) {
    if (line.startsWith(kKey))
      return line.mid(kKey.size()).trimmed().toInt();
  }
  return 0;
}

bool debuggerAttached() {
  // Read once: a debugger attached later is not seen, which spares every check a file read.
  static const bool attached = [] {
    QFile status(QStringLiteral("/proc/self/status"));
    return status.open(QIODevice::ReadOnly) && tracerPid(status.readAll()) != 0;
  }();
  return attached;
}

}  // namespace Velk
