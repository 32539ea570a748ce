#include "app/program/VelkProgram.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "app/panel/EventLog.h"
#include "app/shell/JuceMessageThread.h"
#include "app/shell/MixerDebugWindow.h"
#include "app/shell/Startup.h"
#include "app/shell/TerminationSignals.h"
#include "app/shell/VelkAudioDeviceManager.h"
#include "app/shell/VelkDSPDriver.h"
#include "app/shell/panel/PanelRole.h"

namespace Velk {

namespace {

const char* const kVersion = "2.0.0.13994";

// The process's handler while no debug window exists: nothing is written anywhere.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

bool hasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
    return true;  // offscreen, minimal, vnc, ... need no display server
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Written to stderr as well: with no debug window the Qt messages go nowhere.
void reportFailure(const char* text) {
  std::fprintf(stderr, "Velk: %s\n", text);
  qCritical("%s", text);
}

/// The engine-host role: this process is its own ReWire mixer, loads the engine library and drives
/// it from the sound card until the engine releases the audio.
int runEngineHost(const CommandLineOptions& options, MixerDebugWindow* window) {
  VelkDSPDriver dsp;
  if (!dsp.isMixerOpen())
    return 1;  // the driver has shown why

  auto* manager = new VelkAudioDeviceManager;
  if (!manager->hasOpenDevice()) {
    reportFailure(
        "no sound card could be opened. Start a JACK server (for example: jackd -d dummy -r 44100 -p 512) or "
        "connect an ALSA sound card, then start Velk again.");
    delete manager;
    return 1;
  }

  if (window) {
    window->setWindowName(QCoreApplication::translate("MixerDebugWindow", "Engine"));
    window->setLogFile(logFolderPath() + "/VelkEngine.log");
    window->show();
  }

  if (!dsp.loadEngine(engineLibraryPath(), options.engine)) {
    qWarning("Couldn't open VelkEngine!");
    std::fprintf(stderr, "Velk: the engine library %s could not be loaded\n", qUtf8Printable(engineLibraryPath()));
    // The audio thread must be gone before the driver and the library.
    delete manager;
    return 1;
  }

  if (VelkSetAudioDeviceManagerProc setManager = dsp.setAudioDeviceManagerEntry())
    setManager(manager);
  // The device keeps the window's handler: the engine object, made once the panel connects, logs
  // through the window (with "EngineDebugOutput" on) instead of writing "VelkEngine.log" beside it,
  // so the window's file keeps a single writer.
  if (window && dsp.setDebugOutputEntry())
    dsp.setDebugOutputEntry()(MixerDebugWindow::handlerFunction());
  manager->setDSP(&dsp);

  // A termination signal ends the audio the way the engine's own end does.
  TerminationSignals terminations;
  QObject::connect(&terminations, &TerminationSignals::received, manager, &AudioDeviceManager::releaseAudio);

  const int result = QApplication::exec();

  if (VelkSetAudioDeviceManagerProc setManager = dsp.setAudioDeviceManagerEntry())
    setManager(nullptr);
  delete manager;
  return result;
}

}  // namespace

int runProgram(int argc, char** argv) {
  if (!hasDisplay()) {
    std::fprintf(stderr,
                 "Velk: no display (DISPLAY is not set). Run it under a virtual X server, for example: "
                 "xvfb-run -a scripts/run.sh\n");
    return 1;
  }

  JuceMessageThread audioLibrary;
  QApplication application(argc, argv);
  application.setQuitOnLastWindowClosed(false);
  QCoreApplication::setOrganizationName("Corvane");
  QCoreApplication::setApplicationName("Velk");
  QCoreApplication::setApplicationVersion(kVersion);
  EventLog::instance();
  QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + "/plugins");

  QSettings settings("Corvane", "Velk");
  settings.setValue("ApplicationPath", applicationPath());
  QTranslator translator;
  if (translator.load(translationFilePath()))
    application.installTranslator(&translator);

  const CommandLineOptions options = CommandLineOptions::parse(QCoreApplication::arguments());

  QPointer<MixerDebugWindow> window;
  if (settings.value("ShowDebugWindows", false).toBool()) {
    window = new MixerDebugWindow(logFolderPath() + "/PanelLog.log");
    QObject::connect(&application, &QCoreApplication::aboutToQuit, window.data(), &QObject::deleteLater);
  } else {
    qInstallMessageHandler(&discardMessage);
  }

  qWarning("Velk is starting ...");
  qDebug("&QCoreApplication::postEvent %p", reinterpret_cast<void*>(&QCoreApplication::postEvent));

  int result = 0;
  bool engineHost = false;
  if (!options.gui) {
    ReWireSession session;
    if (!session.opened) {
      delete window.data();
      return 1;
    }
    registerEngineDevice();
    engineHost = !isReWireMixerRunning();
  }
  result = engineHost ? runEngineHost(options, window.data()) : runPanelRole(options, window.data());

  delete window.data();  // still there when the role ended without an event loop
  return result;
}

}  // namespace Velk
