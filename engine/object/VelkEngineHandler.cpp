/*
 * Delays the engine's window update and carries hang notices between the engine and the GUI
 * thread. Starting the timer again replaces the pending run, so a burst of changes ends in one
 * call to the engine. Show and hide are posted as queued calls: they run in the order posted, and
 * the caller does not wait for the window. Each locks the shared slot and checks that the handler
 * still exists before touching anything.
 */
#include "engine/object/VelkEngineHandler.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include "engine/object/HangWindow.h"
#include "engine/object/VelkEngine.h"

VelkEngineHandler::VelkEngineHandler(VelkEngine* engine) : QObject(nullptr), _engine(engine) {}

VelkEngineHandler::~VelkEngineHandler() {
  _windowTimer.stop();
  std::lock_guard<std::mutex> guard(_window->lock);
  _window->handlerGone = true;
  if (_window->window)
    _window->window->deleteLater();
}

void VelkEngineHandler::startWindowTimer(int ms) {
  _windowTimer.start(ms < 0 ? kWindowTimerMs : ms, this);
}

void VelkEngineHandler::timerEvent(QTimerEvent* event) {
  if (event->timerId() != _windowTimer.timerId()) {
    QObject::timerEvent(event);
    return;
  }
  // QBasicTimer repeats until stopped. Stopping it before the call also lets the engine start it
  // again from inside.
  _windowTimer.stop();
  _engine->windowTimerExpired();
}

void VelkEngineHandler::showHangWindow(int elapsedMs) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application)
    return;
  // The lambda's own reference keeps the mutex and flag alive if the handler is destroyed first.
  const std::shared_ptr<WindowSlot> slot = _window;
  VelkEngineHandler* handler = this;
  QMetaObject::invokeMethod(
      application,
      [slot, handler, elapsedMs] {
        std::lock_guard<std::mutex> guard(slot->lock);
        if (slot->handlerGone)
          return;
        if (!slot->window) {
          const HangWindow::Factory factory = HangWindow::factory();
          // Without a factory the slot stays empty, and the next hang tries again.
          if (!factory)
            return;
          slot->window =
              factory(QCoreApplication::translate("Velk::HangDialog", "Velk Engine Warning"),
                      QCoreApplication::translate("Velk::HangDialog",
                                                  "Velk GUI process does not respond.<br>Please be patient ..."));
          QObject::connect(slot->window.data(), &HangWindow::aborted, handler, &VelkEngineHandler::_hangDialogAborted,
                           Qt::QueuedConnection);
        }
        slot->window->startWaiting(elapsedMs);
      },
      Qt::QueuedConnection);
}

void VelkEngineHandler::hideHangWindow() {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application)
    return;
  const std::shared_ptr<WindowSlot> slot = _window;
  QMetaObject::invokeMethod(
      application,
      [slot] {
        std::lock_guard<std::mutex> guard(slot->lock);
        if (!slot->handlerGone && slot->window)
          slot->window->stopWaiting();
      },
      Qt::QueuedConnection);
}

void VelkEngineHandler::_hangDialogAborted() {
  _engine->abortHang();
}
