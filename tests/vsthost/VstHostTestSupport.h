#pragma once
// Helpers of the plug-in host tests: the test plug-ins' paths and script, a plug-in hosted in this
// process against the fake engine, the host program as a real second process, and a test signal.

#include "common/vstexchange/VstIpcManager.h"
#include "engine/effects/vst/VstHost.h"
#include "fakes/FakeVstEngine.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"
#include "vsthost/Plugin.h"
#include "vsthost/WatchdogClock.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace VstHostTest {

// The test plug-in of a variant ("gain", "accum", ...).
QString pluginPath(const char* variant);
// The host program.
QString hostProgram();

// Waits, handling the main thread's events, until `condition` holds; false after timeoutMs.
using TestSupport::waitUntil;

// The lines the test plug-in logged.
QStringList logLines(const QString& logPath);

// The watchdog's clock, moved by the test: the time since the engine last answered.
class ManualClock : public Velk::WatchdogClock {
public:
  explicit ManualClock(qint64* elapsed) : _elapsed(elapsed) {}
  void restart() override { *_elapsed = 0; }
  qint64 elapsedMs() const override { return *_elapsed; }

private:
  qint64* _elapsed;
};

// A sine of amplitude 0.5 continuing across blocks.
class Sine {
public:
  void fill(float* samples, int frames);

private:
  long _position = 0;
};

// A test plug-in loaded, instantiated and started in this process against a fake engine, its
// exchange thread running unless asked otherwise.
class InProcessHost {
public:
  InProcessHost(const char* variant, const QByteArray& script = {}, bool startThread = true,
                const QString& sessionPreset = {});
  // The same for a plug-in library given by its path.
  InProcessHost(const QString& pluginFile, const QByteArray& script, bool startThread,
                const QString& sessionPreset = {});
  ~InProcessHost();

  bool ok() const { return _ok; }
  Velk::Plugin& plugin() { return *_plugin; }
  FakeVstEngine& engine() { return _engine; }
  QString logPath() const { return _folder.filePath("plugin.log"); }
  QString folder() const { return _folder.path(); }

private:
  QTemporaryDir _folder;
  FakeVstEngine _engine;
  std::unique_ptr<Velk::VstIpcManager> _ipc;
  std::unique_ptr<Velk::Plugin> _plugin;
  bool _ok = false;
};

// The host program run by the fake engine as a second process.
class HostProcess {
public:
  // Starts the program with `argument` (none when null); VELK_TEST_PLUGIN carries `script`.
  explicit HostProcess(const QString& argument, const QByteArray& script = {});
  ~HostProcess();

  QProcess& process() { return _process; }
  // The exit code once it ended by itself within timeoutMs; -1000 when it did not, -2000 when it
  // crashed.
  int waitForExit(int timeoutMs = 15000);
  QByteArray standardError() { return _process.readAllStandardError(); }

private:
  QProcess _process;
};

// The program run by the engine's own host (Velk::VstHost), for the runs that script no fault.
class EngineHost {
public:
  explicit EngineHost(const QString& presetFolder = QStringLiteral("/nonexistent"));
  ~EngineHost();
  Velk::VstHost& host() { return _host; }
  // Starts the plug-in on a deck (-1: none) and waits until its audio has begun; false when the
  // run ended instead or took longer than timeoutMs.
  bool start(const QString& pluginPath, int deck, int timeoutMs = 30000);
  // A check run of the plug-in; true when the program ended cleanly within timeoutMs.
  bool check(const QString& pluginPath, bool shouldLoadEffect, int timeoutMs = 30000);
  // Asks the program to quit; true when it quit on request within timeoutMs.
  bool stop(int timeoutMs = 30000);
  // Waits, serving events, until the host has stopped; false after timeoutMs.
  bool waitStopped(int timeoutMs);

private:
  Velk::VstHost _host;
};

// Blocks of a 0.5 sine (the right side -0.6 times the left) through a started host.
struct SineRun {
  bool finite = true;
  double worstError = 0.0;     // against in x gain
  double largestChange = 0.0;  // |out - in|
};
SineRun runSine(Velk::VstHost& host, int blocks, int frames, double gain);

}  // namespace VstHostTest
