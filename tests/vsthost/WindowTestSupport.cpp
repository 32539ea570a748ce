/*
 * Puts a real Velk::MainWindow on top of an in-process plug-in, with file dialogs and warnings
 * replaced by recorders. _makeWindow() joins them up and starts the exchange thread last;
 * deleteWindow() stops that thread first. whenReady() has to be called before the call that opens
 * a modal dialog, since that one does not return until the dialog is answered.
 */
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace VstHostTest {

QString ScriptedDialogs::getOpenFileName(QWidget*, const QString& caption, const QString& folder,
                                         const QString& filter) {
  return _ask(caption, folder, filter, false);
}

QString ScriptedDialogs::getSaveFileName(QWidget*, const QString& caption, const QString& folder,
                                         const QString& filter) {
  return _ask(caption, folder, filter, true);
}

void ScriptedDialogs::warning(QWidget*, const QString& title, const QString& text) {
  warnings.push_back({title, text});
}

QString ScriptedDialogs::_ask(const QString& caption, const QString& folder, const QString& filter, bool save) {
  calls.push_back({caption, folder, filter, save, keyboard && keyboard->captureEnabled()});
  return answer;
}

WindowHost::WindowHost(const char* variant, const QByteArray& script) : _host(variant, script, false) {
  _makeWindow();
}

WindowHost::WindowHost(const QString& pluginFile) : _host(pluginFile, {}, false) {
  _makeWindow();
}

void WindowHost::_makeWindow() {
  if (!_host.ok())
    return;
  // Counted before the window is made, so windowLog() leaves out loading and start but keeps what
  // making the window logs, such as an editor being opened.
  _logLinesBefore = logLines(_host.logPath()).size();
  _window = std::make_unique<Velk::MainWindow>(&_host.plugin(), &_keyboard, nullptr);
  _window->setWindowTitle(QStringLiteral("Deck 1 - gain"));
  _dialogs.keyboard = &_keyboard;
  _window->setDialogs(&_dialogs);
  // The exchange thread asks the window whether it is shown: it starts once the window is known.
  _host.plugin().setUi(_window.get());
  _host.plugin().startThread();
}

WindowHost::~WindowHost() {
  deleteWindow();
}

void WindowHost::deleteWindow() {
  if (!_window)
    return;
  // The thread uses the window, so it ends before setUi(nullptr) and the deletion. A second call
  // finds no window and returns.
  _host.plugin().stopThread();
  _host.plugin().setUi(nullptr);
  _window.reset();
}

bool WindowHost::showWindow() {
  engine().control([](Velk::VstExchange::HostSlot& slot) {
    slot.visibilityRequest = 1;
    slot.windowAllowed = 1;
  });
  return waitUntil([this] { return _window->isVisible(); });
}

QStringList WindowHost::windowLog() const {
  return logLines(_host.logPath()).mid(_logLinesBefore);
}

void whenReady(std::function<bool()> ready, std::function<void()> action, int timeoutMs) {
  auto* timer = new QTimer;
  const QDeadlineTimer deadline(timeoutMs);
  QObject::connect(timer, &QTimer::timeout, [timer, ready, action, deadline] {
    if (ready()) {
      timer->deleteLater();
      // Stopped before the action, which may run an event loop of its own: another timeout there
      // would run the action again.
      timer->stop();
      action();
      return;
    }
    if (!deadline.hasExpired())
      return;
    timer->stop();
    timer->deleteLater();
    ADD_FAILURE() << "the awaited state never came";
    // Closing a modal dialog ends its loop, so the test blocked in it can go on and report the
    // failure.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && widget->isModal())
        widget->close();
  });
  timer->start(5);
}

}  // namespace VstHostTest
