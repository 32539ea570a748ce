#pragma once
// The X keycodes of key symbols on the test's display, looked up apart from the Qt code, whose
// names Xlib's macros would clash with.

namespace XKeys {
enum Symbol { A, B, C, D, E, ShiftL, ControlL, AltL, Return };
/// The keycode of the symbol on $DISPLAY; 0 without a display.
int keycode(Symbol symbol);
}  // namespace XKeys
