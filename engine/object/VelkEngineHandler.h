#pragma once
// The engine object's companion QObject on the engine thread: the single-shot 120 ms window timer
// that follows "GuiWindowActiveState", and the engine's hang window. A hang report reaches the engine
// on the engine thread, but a window belongs to the GUI thread: the handler posts the show and hide
// requests to the thread of the process's application object, where the window is made on first use
// and kept for later hangs, and the window's abort comes back to the handler's slot on the engine
// thread (which keeps serving its events while a send waits for the panel).
//
// Threads: the handler lives on the engine thread. The window lives on the application's thread;
// _window is shared by both threads and guarded by its own mutex: the GUI thread makes the window
// and connects it to the handler under it, and the handler's destructor marks itself gone and has
// the window deleted under it, so a request still in the GUI thread's queue never reaches a handler
// that has gone.

#include <QBasicTimer>
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

class HangWindow;
class VelkEngine;

class VelkEngineHandler : public QObject {
  Q_OBJECT
public:
  /// The delay of the window update after the last change of "GuiWindowActiveState".
  static constexpr int kWindowTimerMs = 120;

  explicit VelkEngineHandler(VelkEngine* engine);
  ~VelkEngineHandler() override;

  /// (Re)starts the single-shot window timer with ms, or kWindowTimerMs when ms is negative.
  void startWindowTimer(int ms = -1);

  /// Shows the hang window on the application's thread, counting from elapsedMs.
  void showHangWindow(int elapsedMs);
  /// Hides the hang window, when there is one.
  void hideHangWindow();

protected:
  void timerEvent(QTimerEvent* event) override;

private slots:
  /// The user gave up waiting for the panel: the engine's abort.
  void _hangDialogAborted();

private:
  struct WindowSlot {
    std::mutex lock;
    bool handlerGone = false;
    QPointer<HangWindow> window;  // made and used on the application's thread
  };

  VelkEngine* const _engine;
  QBasicTimer _windowTimer;
  const std::shared_ptr<WindowSlot> _window = std::make_shared<WindowSlot>();
};
