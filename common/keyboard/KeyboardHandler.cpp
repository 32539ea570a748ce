#include "common/keyboard/KeyboardHandler.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "common/keyboard/XKeyboard.h"

namespace Velk {

KeyboardHandler::KeyboardHandler(QObject* parent)
    : QObject(parent),
      _modifiers{{ModifierSlot{Qt::Key_Shift}, ModifierSlot{Qt::Key_Control}, ModifierSlot{Qt::Key_Alt},
                  ModifierSlot{Qt::Key_Meta}}} {
  if (QCoreApplication* application = QCoreApplication::instance())
    application->installEventFilter(this);
  useDetectableAutoRepeat();
}

bool KeyboardHandler::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      // Key events the program sends itself are the GUI's own business. A key from the window
      // system comes to its window first and then, unless taken there, again to the focus: it is
      // judged once, at the window.
      return event->spontaneous() && watched->isWindowType() && _keyEvent(watched, event);
    case QEvent::ApplicationDeactivate:
      _releaseHeldModifiers();
      // The releases of keys held now go to another application: their next press is a new one.
      _keysDown.clear();
      _focusKeys.clear();
      return false;
    default:
      return false;
  }
}

bool KeyboardHandler::_keyEvent(const QObject* window, QEvent* event) {
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  _pressed = event->type() == QEvent::KeyPress;
  _key = keyEvent->key();
  _scanCode = static_cast<int>(keyEvent->nativeScanCode());
  // The repeats of a held key come as presses only (see useDetectableAutoRepeat), which Qt does
  // not mark: a press of a key that is down already is one. Only at the window of its press,
  // though: a key that chooses a menu entry opening a modal dialog is let go while the dialog
  // blocks the window beneath, and Qt drops that release, so the key's next press, in the
  // dialog, is a new one.
  const auto held = _keysDown.constFind(_scanCode);
  _autoRepeat = keyEvent->isAutoRepeat() || (_pressed && held != _keysDown.constEnd() && held.value() == window);
  if (!_pressed && keyEvent->isAutoRepeat()) {
    // A server without detectable repeats sends a release before each repeat: the key stays down.
    return _captureEnabled && !_blackList.contains(_key) && !_focusKeys.contains(_scanCode);
  }
  if (_pressed)
    _keysDown.insert(_scanCode, window);
  else
    _keysDown.remove(_scanCode);

  bool modifier = false;
  for (ModifierSlot& slot : _modifiers) {
    if (slot.key != _key)
      continue;
    modifier = true;
    slot.scanCode = _scanCode;
    // A release whose press this application never saw belongs to the GUI.
    if (!_pressed && !slot.held)
      return false;
    slot.held = _pressed;
  }

  if (_key == Qt::Key_CapsLock) {
    // The lock changes with the press and shows once the key is up: the press reads unlocked.
    _capsLock = !_pressed && capsLockLocked();
    emit capsLockTriggered();
    return true;
  }
  if (_captureEnabled) {
    if (_blackList.contains(_key) || _focusTook(*keyEvent, modifier))
      return false;
    emit keyTriggered();
    return true;
  }
  // With every key given to the GUI, the releases of the held modifiers still reach the engine, so
  // that none stays held there.
  if (modifier && !_pressed && _key != Qt::Key_Meta) {
    emit keyTriggered();
    return true;
  }
  return false;
}

bool KeyboardHandler::_focusTook(const QKeyEvent& event, bool modifier) {
  // Each key ends where it began, so that neither side sees a press without its release.
  if (!_pressed)
    return _focusKeys.remove(_scanCode);
  if (_autoRepeat)
    return _focusKeys.contains(_scanCode);
  // Modifiers stay the engine's: its mapping tracks them for its own keys.
  if (modifier || !_focusTakes || !_focusTakes(event))
    return false;
  _focusKeys.insert(_scanCode);
  return true;
}

void KeyboardHandler::_releaseHeldModifiers() {
  for (ModifierSlot& slot : _modifiers) {
    if (!slot.held)
      continue;
    slot.held = false;
    _pressed = false;
    _key = slot.key;
    _scanCode = slot.scanCode;
    _autoRepeat = false;
    emit keyTriggered();
  }
}

}  // namespace Velk
