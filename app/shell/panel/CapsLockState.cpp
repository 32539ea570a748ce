#include "app/shell/panel/CapsLockState.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <QGuiApplication>

namespace {

// A connection of our own to the application's display, opened on first use and kept: asking the
// keyboard state is a round trip on it.
Display* keyboardDisplay() {
  static Display* const display = XOpenDisplay(nullptr);
  return display;
}

}  // namespace

bool Velk::capsLockLocked() {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    return false;
  Display* display = keyboardDisplay();
  if (!display)
    return false;
  XkbStateRec state{};
  if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
    return false;
  return (state.locked_mods & LockMask) != 0;
}
