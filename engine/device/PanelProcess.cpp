#include "engine/device/PanelProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "engine/device/CReWireEngine.h"
#include "platform/rewire/ReWire.h"

namespace {
const char* const kProgramName = "Velk";
const char* const kWithoutSplashScreen = "-noSplashScreen";
}  // namespace

PanelProcess::PanelProcess(CReWireEngine* device, QObject* parent) : QProcess(parent), _device(device) {
  connect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &PanelProcess::panelClosed);
  // The panel's output is never read; without this it would pile up in the process buffers for as
  // long as the panel runs.
  connect(this, &QProcess::readyReadStandardOutput, this, &PanelProcess::_discardOutput);
  connect(this, &QProcess::readyReadStandardError, this, &PanelProcess::_discardOutput);
}

PanelProcess::~PanelProcess() {
  _stopReporting();
  if (state() != QProcess::NotRunning) {
    kill();
    waitForFinished(-1);
  }
}

void PanelProcess::panelClosed(int exitCode, QProcess::ExitStatus exitStatus) {
  Q_UNUSED(exitCode);
  Q_UNUSED(exitStatus);
  _device->releaseAudioDeviceManager();
}

void PanelProcess::end(int timeoutMs) {
  _stopReporting();
  if (state() == QProcess::NotRunning)
    return;
  terminate();
  if (!waitForFinished(timeoutMs)) {
    kill();
    waitForFinished(-1);
  }
}

void PanelProcess::_stopReporting() {
  disconnect(this, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, &PanelProcess::panelClosed);
}

void PanelProcess::_discardOutput() {
  readAllStandardOutput();
  readAllStandardError();
}

int PanelProcess::launch(CReWireEngine* device, bool withoutSplashScreen, PanelProcess*& panel) {
  qDebug("RWDEFLaunchPanelApp fct called");
  const QString folder = QSettings("Corvane", "Velk").value("ApplicationPath").toString();
  QString path = folder + QDir::separator();
  qDebug("Path to Panel: %s", qUtf8Printable(path));
  // An absent setting would otherwise name the root folder.
  if (folder.isEmpty() || !QFileInfo::exists(path)) {
    qDebug("The Panel Application could not be found.");
    return kRWPanelNotFound;
  }
  path += kProgramName;

  if (panel) {
    panel->_stopReporting();
    delete panel;  // kills and reaps the running panel
    panel = nullptr;
  }

  path = QDir::cleanPath(path);
  qDebug("Starting app: %s", qUtf8Printable(path));
  panel = new PanelProcess(device);
  panel->setProcessChannelMode(QProcess::SeparateChannels);
  const QStringList arguments = withoutSplashScreen ? QStringList{kWithoutSplashScreen} : QStringList{};
  panel->start(path, arguments, QIODevice::ReadWrite);
  if (!panel->waitForStarted(kStartTimeoutMs)) {
    qDebug("The GUI Application did not start. Error Code: %d", int(panel->error()));
    // No panel will ever connect: the host is told so instead of waiting for one.
    delete panel;
    panel = nullptr;
    return kRWPanelNotFound;
  }
  qDebug("Survived GUI launch");
  return kRWOK;
}
