#pragma once
// Helpers of the plug-in window tests: a plug-in hosted in this process with its window and the
// program's key filter, dialogs that answer as the test says, and acting from inside a dialog's
// own event loop.

#include "VstHostTestSupport.h"

#include "common/keyboard/KeyboardHandler.h"
#include "vsthost/HostDialogs.h"
#include "vsthost/MainWindow.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace VstHostTest {

// File dialogs that answer with `answer` (null: cancelled) and record how they were asked, and
// whether keys still went to the engine meanwhile; warning boxes are recorded.
class ScriptedDialogs : public Velk::HostDialogs {
public:
  struct Call {
    QString caption;
    QString folder;
    QString filter;
    bool save = false;
    bool keysForwarded = false;
  };
  struct Warning {
    QString title;
    QString text;
  };

  QString getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter) override;
  QString getSaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                          const QString& filter) override;
  void warning(QWidget* parent, const QString& title, const QString& text) override;

  QString answer;
  Velk::KeyboardHandler* keyboard = nullptr;
  std::vector<Call> calls;
  std::vector<Warning> warnings;

private:
  QString _ask(const QString& caption, const QString& folder, const QString& filter, bool save);
};

// A test plug-in in this process with its exchange thread and its window, as the program makes
// them (the window's parent aside).
class WindowHost {
public:
  explicit WindowHost(const char* variant = "gain", const QByteArray& script = {});
  explicit WindowHost(const QString& pluginFile);
  ~WindowHost();

  bool ok() const { return _host.ok(); }
  Velk::Plugin& plugin() { return _host.plugin(); }
  FakeVstEngine& engine() { return _host.engine(); }
  Velk::MainWindow& window() { return *_window; }
  Velk::KeyboardHandler& keyboard() { return _keyboard; }
  ScriptedDialogs& dialogs() { return _dialogs; }
  QString logPath() const { return _host.logPath(); }
  QString folder() const { return _host.folder(); }
  // The lines the plug-in logged since the window was made.
  QStringList windowLog() const;
  // Has the engine show the window; true once it is on screen.
  bool showWindow();
  // Deletes the window as the program does at its end, before the plug-in.
  void deleteWindow();

  template <class T>
  T* child(const char* name) {
    return _window->findChild<T*>(QLatin1String(name));
  }

private:
  void _makeWindow();

  InProcessHost _host;
  Velk::KeyboardHandler _keyboard;
  ScriptedDialogs _dialogs;
  std::unique_ptr<Velk::MainWindow> _window;
  int _logLinesBefore = 0;
};

// Runs `action` once from the event loop as soon as `ready` holds, also inside a modal dialog's own
// loop. Should it never hold within timeoutMs, the test fails and open dialogs are closed, so that
// no loop waits for good.
void whenReady(std::function<bool()> ready, std::function<void()> action, int timeoutMs = 10000);

}  // namespace VstHostTest
