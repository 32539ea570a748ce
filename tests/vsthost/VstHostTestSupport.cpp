/*
 * Runs the test plug-ins in three ways: loaded into the test process against a fake engine, by the
 * host program as a child process, and by that program under the engine's own Velk::VstHost. The
 * plug-in takes its orders from VELK_TEST_PLUGIN and answers through a log file, which logLines()
 * reads back. runSine() drives a started host and measures how far its output is from its input.
 */
#include "VstHostTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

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
  // _position goes on counting across calls: after a block of 64 frames the next one starts at
  // sample 64, so the phase does not jump.
  for (int i = 0; i < frames; ++i, ++_position)
    samples[i] = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * double(_position) / 44100.0));
}

InProcessHost::InProcessHost(const char* variant, const QByteArray& script, bool startThread,
                             const QString& sessionPreset)
    : InProcessHost(pluginPath(variant), script, startThread, sessionPreset) {}

InProcessHost::InProcessHost(const QString& pluginFile, const QByteArray& script, bool startThread,
                             const QString& sessionPreset) {
  // Each early return leaves _ok false. The pointer behind plugin() may still be null then, so
  // tests check ok() first.
  if (!_engine.isValid())
    return;
  _ipc.reset(Velk::VstIpcManager::attach(_engine.uuid()));
  if (!_ipc)
    return;
  _plugin = std::make_unique<Velk::Plugin>(pluginFile, _ipc.get());
  QByteArray fullScript = "log=" + logPath().toUtf8();
  if (!script.isEmpty())
    fullScript += ";" + script;
  // The plug-in reads its script while it is being made, so the variable has to be set before
  // load() and instantiate().
  ScopedEnvironment environment("VELK_TEST_PLUGIN", fullScript);
  if (!_plugin->load() || !_plugin->instantiate())
    return;
  _plugin->start(sessionPreset);
  if (startThread)
    _plugin->startThread();
  _ok = true;
}

InProcessHost::~InProcessHost() {
  // The plug-in was given a bare pointer to the exchange manager, so it has to go first.
  _plugin.reset();
  _ipc.reset();
}

HostProcess::HostProcess(const QString& argument, const QByteArray& script) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Unlike InProcessHost, this adds no log item: a test that wants the log names the file in its
  // script.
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
  // Also false for a process that is not running, so a program that never started gives -1000 too.
  // Both negative results lie outside the exit codes 0 to 255.
  if (!_process.waitForFinished(timeoutMs))
    return -1000;
  if (_process.exitStatus() == QProcess::CrashExit)
    return -2000;
  return _process.exitCode();
}

EngineHost::EngineHost(const QString& presetFolder) : _host(QFileInfo(hostProgram()).absolutePath(), presetFolder) {}

EngineHost::~EngineHost() {
  _host.kill();
  // The exchange goes on the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool EngineHost::waitStopped(int timeoutMs) {
  return waitUntil([&] { return _host.state() == Velk::VstHost::Stopped; }, timeoutMs);
}

bool EngineHost::start(const QString& pluginPath, int deck, int timeoutMs) {
  // One deadline covers both waits: if reaching Running takes 12 of 30 seconds, the audio has 18
  // left.
  const QDeadlineTimer deadline(timeoutMs);
  _host.setPluginPath(pluginPath);
  _host.setDeck(deck);
  _host.start();
  // Stopped ends the wait as well, so a run that fails is reported at once and not after the whole
  // timeout.
  if (!waitUntil([&] { return _host.state() == Velk::VstHost::Running || _host.state() == Velk::VstHost::Stopped; },
                 int(deadline.remainingTime())) ||
      _host.state() != Velk::VstHost::Running)
    return false;
  _host.setEnabled(true);
  // Silence until the program's audio cycle has begun.
  std::vector<double> silence(64, 0.0);
  return waitUntil(
      [&] {
        _host.process(silence.data(), silence.data(), silence.data(), silence.data(), 64);
        return _host.isAudioStarted();
      },
      int(deadline.remainingTime()));
}

bool EngineHost::check(const QString& pluginPath, bool shouldLoadEffect, int timeoutMs) {
  _host.setPluginPath(pluginPath);
  _host.setCheckOnly(true);
  _host.setShouldLoadEffect(shouldLoadEffect);
  _host.start();
  _host.stop();
  return waitStopped(timeoutMs) && _host.exitReason() == Velk::VstHost::Quit;
}

bool EngineHost::stop(int timeoutMs) {
  _host.stop();
  return waitStopped(timeoutMs) && _host.exitReason() == Velk::VstHost::Quit;
}

SineRun runSine(Velk::VstHost& host, int blocks, int frames, double gain) {
  SineRun run;
  Sine sine;
  const auto size = static_cast<std::size_t>(frames);
  std::vector<float> samples(size);
  std::vector<double> left(size), right(size), outLeft(size), outRight(size);
  for (int block = 0; block < blocks; ++block) {
    sine.fill(samples.data(), frames);
    for (std::size_t i = 0; i < size; ++i) {
      left[i] = samples[i];
      right[i] = -0.6 * samples[i];
    }
    host.process(left.data(), right.data(), outLeft.data(), outRight.data(), frames);
    for (std::size_t i = 0; i < size; ++i) {
      // std::max keeps the earlier figure when compared with NaN, so a NaN would not show in the
      // two maxima below; this flag catches it.
      run.finite = run.finite && std::isfinite(outLeft[i]) && std::isfinite(outRight[i]);
      // With gain 0.5, an input of 0.4 returned as 0.2 gives an error of 0 and a change of 0.2;
      // returned untouched, it gives an error of 0.2 and a change of 0.
      run.worstError =
          std::max({run.worstError, std::fabs(outLeft[i] - gain * left[i]), std::fabs(outRight[i] - gain * right[i])});
      run.largestChange =
          std::max({run.largestChange, std::fabs(outLeft[i] - left[i]), std::fabs(outRight[i] - right[i])});
    }
  }
  return run;
}

}  // namespace VstHostTest
