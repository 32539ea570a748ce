#pragma once

#include "vsthost/HostCommandLine.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <memory>

namespace Velk {

class MainWindow;
class Plugin;
class VstIpcManager;

// The host program: reads its command line, attaches to the engine's exchange, loads and starts
// the plug-in, and runs the event loop until the engine (or a failure) ends it. One per process.
class App : public QObject {
  Q_OBJECT

public:
  // Exit codes.
  static constexpr int kOk = 0;
  static constexpr int kFailed = 1;
  static constexpr int kInstrument = 2;

  explicit App(QObject* parent = nullptr);
  ~App() override;

  // The start-up road; the exit code, or the event loop's result once it ran.
  int exec();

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
  MainWindow* _mainWindow = nullptr;  // child of _windowParent
  bool _applicationActive = false;
};

}  // namespace Velk
