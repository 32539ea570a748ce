/*
 * Runs the host from start-up to exit code, in one of two ways. A check-only run loads the
 * library, makes the effect if asked, and returns a verdict without the exchange, a window or an
 * event loop. A full run attaches first, then starts the plug-in, gives it a window and enters the
 * event loop. Each step needs the one before it, and the destructor takes window and plug-in down
 * in that order.
 */
#include "vsthost/App.h"

#include "common/keyboard/KeyboardHandler.h"
#include "common/vstexchange/VstIpcManager.h"
#include "vsthost/BringToFrontThread.h"
#include "vsthost/KeyForwarder.h"
#include "vsthost/MainWindow.h"
#include "vsthost/Plugin.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QWidget>

#include <cstdio>

namespace Velk {

namespace {

const char kExecSignature[] = "int __thiscall Velk::App::exec(void)";

}  // namespace

App::App(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
}

App::~App() {
  // The window first, then the plug-in: its destructor stops the exchange, writes the session
  // preset and closes the effect.
  delete _mainWindow;
  _mainWindow = nullptr;
  // The window is a child of this widget, so it is deleted before it; the other way round it would
  // be deleted twice.
  _windowParent.reset();
  delete _plugin;
  _plugin = nullptr;
}

int App::exec() {
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 2)
    return kFailed;
  if (!HostCommandLine::parse(arguments.at(1), _commandLine))
    return kFailed;

  if (_commandLine.settingsNamed()) {
    _settingsNamed = true;
    QCoreApplication::setOrganizationName(_commandLine.organizationName);
    QCoreApplication::setApplicationName(_commandLine.applicationName);
  }
  if (!_commandLine.checkOnly) {
    // A check-only run skips this, so its plug-in is built with a null exchange and a missing deck
    // number does not matter.
    _ipcManager = VstIpcManager::attach(_commandLine.uuid, this);
    if (!_ipcManager) {
      qWarning() << "VST:" << kExecSignature << "Cannot attach to IPC manager";
      return kFailed;
    }
    if (!_commandLine.deckValid)
      return kFailed;
  }

  _plugin = new Plugin(_commandLine.path, _ipcManager);
  if (!_plugin->load()) {
    std::fprintf(stderr, "Error loading plugin: %s", _plugin->errorString().toLocal8Bit().constData());
    std::fflush(stderr);
    return kFailed;
  }
  if (!_commandLine.checkOnly || _commandLine.shouldLoadEffect) {
    bool instantiated = false;
    {
      // The inner scope ends this thread, and waits for it, before the result is looked at.
      BringToFrontThread bringToFront;
      instantiated = _plugin->instantiate();
    }
    if (!instantiated)
      return _plugin->instantiateResult() == Plugin::kRefusedInstrument ? kInstrument : kFailed;
  }
  if (_commandLine.checkOnly)
    return kOk;

  // Exits asked for on any thread are carried out by the event loop; the plug-in lets only the
  // first through.
  connect(
      _plugin, &Plugin::exitRequested, qApp, [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
  // Comes after the connection, so an exit asked for during the start is queued until the event
  // loop runs.
  _plugin->start(_commandLine.sessionPresetPath);

  _windowParent = std::make_unique<QWidget>();
  _mainWindow = new MainWindow(_plugin, _windowParent.get());
  _mainWindow->setWindowTitle(_commandLine.windowTitle());
  _plugin->setUi(_mainWindow);
  _plugin->startThread();

  // Keys typed in the plug-in window drive the engine's keyboard assignments as the panel's do.
  new KeyForwarder(new KeyboardHandler(this), _plugin, this);
  return QCoreApplication::exec();
}

bool App::eventFilter(QObject* watched, QEvent* event) {
  // A filter on the application object sees the events of other objects too, hence the test of
  // `watched`.
  if (watched == qApp &&
      (event->type() == QEvent::ApplicationActivate || event->type() == QEvent::ApplicationDeactivate)) {
    _applicationActive = event->type() == QEvent::ApplicationActivate;
    if (_plugin && !_commandLine.checkOnly)
      _plugin->setWindowActive(_applicationActive);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace Velk
