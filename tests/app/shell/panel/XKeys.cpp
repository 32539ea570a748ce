/*
 * Turns a key symbol into the keycode of the current X display, over a connection opened for each
 * call.
 */
#include "XKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

int XKeys::keycode(Symbol symbol) {
  // Indexed by Symbol, so the order must follow that enum.
  static const KeySym symbols[] = {XK_a, XK_b, XK_c, XK_d, XK_e, XK_Shift_L, XK_Control_L, XK_Alt_L, XK_Return};
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return 0;
  const int code = XKeysymToKeycode(display, symbols[symbol]);
  XCloseDisplay(display);
  return code;
}
