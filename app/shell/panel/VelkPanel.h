#pragma once
// The panel role's application object: the panel end of the link to the engine (ReWirePanel) with
// the four pipe handlers, the state map with its own thread over pipes 0 and 1, the keyboard
// handler on pipe 2 and the waveform messages of pipe 3. It asks the engine where the state files
// live; with the answer it loads the GUI state file "VelkGuiState.xml" into "/GUI/" and builds the
// GUI root, and it writes the file again when "/Engine/Quit" turns on. It turns the application's
// quit event into the quit property, logs application activation, and shows the hang dialog while
// the engine does not take what the panel sends.
//
// Threads: GUI thread, except collect (the state-map thread) and the delegate's collectAll and
// isPeerAlive (any thread that waits to send).

#include <QPointer>
#include <QString>
#include <atomic>

#include "app/panel/ThreadedStateMap.h"
#include "app/shell/panel/ReWirePanel.h"
#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/transport/ReWireMessageHandler.h"

class TranslatorFactory;
class VelkGUI;
class VelkKeyboardHandler;

namespace Velk {
class HangDialog;
}

class VelkPanel;

/// The pipe manager's view of the panel: liveness, reading every pipe while a send waits, and the
/// hang dialog.
class VelkPanelReWireMessageHandlerDelegate : public Velk::ReWireMessageHandlerDelegate {
public:
  explicit VelkPanelReWireMessageHandlerDelegate(VelkPanel* panel) : _panel(panel) {}
  bool isPeerAlive() override;
  void collectAll() override;
  void hangStarted() override;
  void hangEnded() override;

private:
  VelkPanel* const _panel;
};

class VelkPanel : public ReWirePanel, public Property::Observer, public virtual ThreadedStateMap::DataProvider {
  Q_OBJECT
public:
  static const char* const kGuiStateFile;
  static constexpr int kHangTimeoutMs = 40000;

  VelkPanel(bool offline, bool showSplashScreen, const QString& applicationPath, QObject* parent = nullptr);
  ~VelkPanel() override;

  /// Runs the event loop when connected; 1 after "Failed to initialize GUI" otherwise.
  int exec();
  /// Ends the panel as the engine's "/Engine/GuiQuit" would, at once: for a termination signal.
  /// From then on an engine that goes away ends nothing more.
  void endNow();

  VelkGUI* gui() const { return _gui; }
  ThreadedStateMap* stateMap() const { return _stateMap.get(); }

  bool eventFilter(QObject* watched, QEvent* event) override;
  void idle() override;
  int processData(int pipe) override;
  void stateChanged(Property* property) override;
  void collect() override;

signals:
  void reloadQML();
  /// The engine named the state folder and the GUI root is about to be built from it.
  void statePathAnswered();

protected:
  /// Once the quit is confirmed, or the panel ends, the engine is expected to go: the panel then
  /// ends quietly.
  void engineGone() override;

private slots:
  void _hangDialogAborted();

private:
  friend class VelkPanelReWireMessageHandlerDelegate;
  void _buildGui(const QString& stateFolder);
  void _saveGuiState();
  bool _quitIsOn() const;

  VelkKeyboardHandler* _keyboardHandler = nullptr;
  ilx::RefPtr<TranslatorFactory> _translatorFactory;
  ilx::RefPtr<ThreadedStateMap> _stateMap;
  ilx::RefPtr<PipeWriterInterface> _pipeWriter;
  VelkGUI* _gui = nullptr;
  ilx::RefPtr<Property> _statePathProperty;
  ilx::RefPtr<Property> _quitProperty;
  const QString _applicationPath;
  const bool _showSplashScreen;
  VelkPanelReWireMessageHandlerDelegate _delegate{this};
  QPointer<Velk::HangDialog> _hangDialog;
  bool _applicationActive = true;
  // Set on the GUI thread when the panel starts to end; read by any thread that checks the link.
  std::atomic<bool> _ending{false};
};
