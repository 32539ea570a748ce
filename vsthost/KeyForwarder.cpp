/*
 * Joins the key handler's two signals to the plug-in's two queues. The slots take no arguments and
 * read the key's details back from the handler, so they must run while it still holds the key that
 * was reported.
 */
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
  _plugin->queueKey(_keyboard->pressed(), _keyboard->key(), _keyboard->scanCode(), _keyboard->reserved(),
                    _keyboard->autoRepeat());
}

void KeyForwarder::_capsLockTriggered() {
  _plugin->queueCapsLock(_keyboard->capsLock());
}

}  // namespace Velk
