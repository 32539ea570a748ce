#pragma once
// A stand-in for the application's key filter until the panel's lands: the test types keys and
// toggles caps lock, and the handler announces them as the real one would.

#include "common/keyboard/KeyboardHandler.h"

class FakeKeyboardHandler : public Velk::KeyboardHandler {
public:
  LastKey lastKey() const override { return _last; }
  bool capsLock() const override { return _capsLock; }
  void setEnabled(bool enabled) override { _enabled = enabled; }

  void type(bool pressed, int keyCode, int scanCode, bool autoRepeat) {
    _last.pressed = pressed;
    _last.keyCode = keyCode;
    _last.scanCode = scanCode;
    _last.extra = 0;
    _last.autoRepeat = autoRepeat;
    emit keyTriggered();
  }
  void toggleCapsLock(bool state) {
    _capsLock = state;
    emit capsLockTriggered();
  }

  bool enabled() const { return _enabled; }

private:
  LastKey _last;
  bool _capsLock = false;
  bool _enabled = true;
};
