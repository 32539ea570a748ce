#pragma once
// The window the engine shows in standalone mode while the panel does not read its pipes: a waiting
// message, the time waited, and one button that gives up on the panel. The engine core has no
// widgets of its own; the engine library registers the factory of a window built on the hang dialog
// (Velk::HangDialog), and without a factory no window is shown.
//
// Threads: a window is created, used and deleted on the thread of the process's GUI application
// object. The factory is set once, when the library is loaded, and read afterwards.

#include <QObject>
#include <QString>

class HangWindow : public QObject {
  Q_OBJECT
public:
  /// Makes a window with its title and message (both already translated).
  using Factory = HangWindow* (*)(const QString& title, const QString& text);

  /// Registers the factory of the library's window.
  static void setFactory(Factory factory);
  /// The registered factory, or null.
  static Factory factory();

  /// Shows the window, counting on from the milliseconds already waited.
  virtual void startWaiting(int elapsedMs) = 0;
  /// Hides the window and resets its count.
  virtual void stopWaiting() = 0;

signals:
  /// The user gave up waiting for the panel.
  void aborted();
};
