#pragma once
// The panel: the main program started again as the user interface of the engine.

#include <QProcess>

class CReWireEngine;

/// The running panel process of a device. When the panel ends by itself (or is killed because its
/// port went stale), the device releases the host's audio device manager, which in standalone mode
/// makes the main program stop its audio and close down. A panel that the device ends itself (a
/// relaunch, the device's end) is not reported: its finished signal is cut first.
///
/// Threads: created, watched and ended on the engine thread; its finished signal is delivered
/// there. Only this object's own child is ever signalled.
class PanelProcess : public QProcess {
  Q_OBJECT
public:
  /// How long a panel that failed to start is waited for, and how long an ending one gets.
  static constexpr int kStartTimeoutMs = 3000;
  static constexpr int kEndTimeoutMs = 5000;

  PanelProcess(CReWireEngine* device, QObject* parent = nullptr);
  /// Ends a panel that still runs (SIGKILL), without reporting it to the device.
  ~PanelProcess() override;

  /// Starts the program "Velk" from the folder in the setting "ApplicationPath" as the device's
  /// panel, replacing a running one; 1 once it runs, 106 when it cannot be found or started.
  static int launch(CReWireEngine* device, bool withoutSplashScreen, PanelProcess*& panel);

  /// Ends the panel without reporting it: SIGTERM, and SIGKILL when it has not ended in time.
  void end(int timeoutMs);

public slots:
  /// The panel has ended: the device releases the host's audio device manager.
  void panelClosed(int exitCode, QProcess::ExitStatus exitStatus);

private:
  void _stopReporting();
  void _discardOutput();

  CReWireEngine* const _device;
};
