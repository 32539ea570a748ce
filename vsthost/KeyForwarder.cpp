#include "vsthost/KeyForwarder.h"

#include "common/keyboard/KeyboardHandler.h"
#include "vsthost/Plugin.h"

namespace Velk {

KeyForwarder::KeyForwarder(KeyboardHandler* keyboard, Plugin* plugin, QObject* parent)
    : QObject(parent), _keyboard(keyboard), _plugin(plugin) {
  connect(keyboard, &KeyboardHandler::keyTriggered, this, &KeyForwarder::_keyTriggered);
  connect(keyboard, &KeyboardHandler::capsLockTriggered, this, &KeyForwarder::_capsLockTriggered);
}

void KeyForwarder::_keyTriggered() {
  const KeyboardHandler::LastKey key = _keyboard->lastKey();
  _plugin->queueKey(key.pressed, key.keyCode, key.scanCode, key.extra, key.autoRepeat);
}

void KeyForwarder::_capsLockTriggered() {
  _plugin->queueCapsLock(_keyboard->capsLock());
}

}  // namespace Velk
