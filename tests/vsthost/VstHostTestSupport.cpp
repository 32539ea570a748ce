#include "VstHostTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <cmath>

namespace VstHostTest {

QString pluginPath(const char* variant) {
  return QStringLiteral(VELK_TEST_PLUGIN_DIR "/%1.so").arg(QLatin1String(variant));
}

QString hostProgram() {
  return QStringLiteral(VELK_VSTHOST);
}

QStringList logLines(const QString& logPath) {
  QFile file(logPath);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void Sine::fill(float* samples, int frames) {
  for (int i = 0; i < frames; ++i, ++_position)
    samples[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(_position) / 44100.0));
}

InProcessHost::InProcessHost(const char* variant, const QByteArray& script, bool startThread,
                             const QString& sessionPreset) {
  if (!_engine.isValid())
    return;
  _ipc.reset(Velk::VstIpcManager::attach(_engine.uuid()));
  if (!_ipc)
    return;
  _plugin = std::make_unique<Velk::Plugin>(pluginPath(variant), _ipc.get());
  QByteArray fullScript = "log=" + logPath().toUtf8();
  if (!script.isEmpty())
    fullScript += ";" + script;
  ScopedEnvironment environment("VELK_TEST_PLUGIN", fullScript);
  if (!_plugin->load() || !_plugin->instantiate())
    return;
  _plugin->start(sessionPreset);
  if (startThread)
    _plugin->startThread();
  _ok = true;
}

InProcessHost::~InProcessHost() {
  _plugin.reset();
  _ipc.reset();
}

HostProcess::HostProcess(const QString& argument, const QByteArray& script) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("VELK_TEST_PLUGIN", QString::fromUtf8(script));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  // Third-party plug-ins keep memory to the end of the process, as they may; a plug-in that
  // crashes must crash the host, not end in a sanitizer's report.
  environment.insert("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0");
  const QString tsan = environment.value("TSAN_OPTIONS");
  environment.insert("TSAN_OPTIONS", (tsan.isEmpty() ? QString() : tsan + ":") + "handle_segv=0");
  _process.setProcessEnvironment(environment);
  QStringList arguments;
  if (!argument.isNull())
    arguments << argument;
  _process.start(hostProgram(), arguments);
  _process.waitForStarted(10000);
}

HostProcess::~HostProcess() {
  if (_process.state() != QProcess::NotRunning) {
    _process.kill();
    _process.waitForFinished(10000);
  }
}

int HostProcess::waitForExit(int timeoutMs) {
  if (!_process.waitForFinished(timeoutMs))
    return -1000;
  if (_process.exitStatus() == QProcess::CrashExit)
    return -2000;
  return _process.exitCode();
}

}  // namespace VstHostTest
