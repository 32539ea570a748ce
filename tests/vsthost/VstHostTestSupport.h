#pragma once
// Helpers of the plug-in host tests: the test plug-ins' paths and script, a plug-in hosted in this
// process against the fake engine, the host program as a real second process, and a test signal.

#include "common/vstexchange/VstIpcManager.h"
#include "fakes/FakeVstEngine.h"
#include "support/ScopedEnvironment.h"
#include "support/WaitUntil.h"
#include "vsthost/Plugin.h"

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

}  // namespace VstHostTest
