#pragma once

#include <QObject>

namespace Velk {

class KeyboardHandler;
class Plugin;

// Hands every key and caps-lock change that the key filter reports to the plug-in, which reports
// them to the engine as keys typed in the program's own window. Main thread.
class KeyForwarder : public QObject {
  Q_OBJECT

public:
  KeyForwarder(KeyboardHandler* keyboard, Plugin* plugin, QObject* parent = nullptr);

private slots:
  void _keyTriggered();
  void _capsLockTriggered();

private:
  KeyboardHandler* const _keyboard;
  Plugin* const _plugin;
};

}  // namespace Velk
