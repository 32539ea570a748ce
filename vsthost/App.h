#pragma once

#include "vsthost/HostCommandLine.h"
#include "vsthost/WaitUi.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

namespace Velk {

class KeyboardHandler;
class MainWindow;
class Plugin;
class VstIpcManager;
class WaitDialog;

// The host program: reads its command line, attaches to the engine's exchange, loads and starts
// the plug-in, builds its window, and runs the event loop until the engine (or a failure) ends it.
// It runs the wait dialog for the plug-in's watchdog. One per process; main thread.
class App : public QObject, public WaitUi {
  Q_OBJECT

public:
  // Exit codes.
  static constexpr int kOk = 0;
  static constexpr int kFailed = 1;
  static constexpr int kInstrument = 2;
  // start()'s answer when the program is up and its event loop is to run.
  static constexpr int kStarted = -1;

  explicit App(QObject* parent = nullptr);
  ~App() override;

  // The start-up road; the exit code, or the event loop's result once it ran.
  int exec();
  // The start-up road up to the event loop, for the engine's one argument: an exit code, or
  // kStarted when the plug-in runs with its window.
  int start(const QString& argument);

  // ---- The wait dialog (WaitUi): made on first use, as a child of the plug-in window
  bool showWaitDialog() override;
  void acceptWaitDialog() override;
  WaitDialog* waitDialog() const { return _waitDialog; }

  Plugin* plugin() const { return _plugin; }
  MainWindow* mainWindow() const { return _mainWindow; }
  KeyboardHandler* keyboard() const { return _keyboard; }

  const QString& sessionPresetPath() const { return _commandLine.sessionPresetPath; }
  const QString& fileDialogDirKey() const { return _commandLine.fileDialogDirKey; }
  bool settingsNamed() const { return _settingsNamed; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  HostCommandLine _commandLine;
  bool _settingsNamed = false;
  QString _baseName;                     // the plug-in file's name up to its first dot
  VstIpcManager* _ipcManager = nullptr;  // child
  Plugin* _plugin = nullptr;             // deleted after the window
  std::unique_ptr<QWidget> _windowParent;
  MainWindow* _mainWindow = nullptr;     // child of _windowParent
  WaitDialog* _waitDialog = nullptr;     // child of _mainWindow
  KeyboardHandler* _keyboard = nullptr;  // child
  bool _applicationActive = false;
};

}  // namespace Velk
