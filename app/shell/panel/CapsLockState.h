#pragma once
// Whether caps lock is locked, as the window system tells at this moment: on X11 the locked Lock
// modifier of the core keyboard (Xkb); always false on platforms without a keyboard of their own
// (offscreen).
//
// Threads: GUI thread.

namespace Velk {
bool capsLockLocked();
}
