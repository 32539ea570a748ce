#pragma once
// What the key filter asks of the X keyboard, through the application's own display connection;
// both do nothing on platforms without one (offscreen).
//
// Threads: GUI thread.

namespace Velk {
/// Whether caps lock is locked at this moment: the locked Lock modifier of the core keyboard.
bool capsLockLocked();
/// Asks the server to send a held key's repeats as presses only, without a release before each,
/// so that the key stays down for its whole hold, as the engine expects.
void useDetectableAutoRepeat();
}  // namespace Velk
