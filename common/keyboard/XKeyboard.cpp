#include "common/keyboard/XKeyboard.h"

#include <QX11Info>

// Xlib's macros (Bool, None, KeyPress) clash with Qt's names: its headers come after Qt's.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

bool Velk::capsLockLocked() {
  if (!QX11Info::isPlatformX11() || !QX11Info::display())
    return false;
  XkbStateRec state{};
  if (XkbGetState(QX11Info::display(), XkbUseCoreKbd, &state) != Success)
    return false;
  return (state.locked_mods & LockMask) != 0;
}

void Velk::useDetectableAutoRepeat() {
  if (QX11Info::isPlatformX11() && QX11Info::display())
    XkbSetDetectableAutoRepeat(QX11Info::display(), True, nullptr);
}
