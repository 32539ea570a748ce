#pragma once
// The main program's panel role: the engine's user interface in a process of its own.

class MixerDebugWindow;

namespace Velk {

struct CommandLineOptions;

/// Connects to the engine (unless "-gui" asks for an offline panel, which ends at once), runs the
/// panel until it quits and returns the exit code: 0 after the engine's quit or a termination
/// signal, 1 when it could not connect. window is the debug window, or null.
int runPanelRole(const CommandLineOptions& options, MixerDebugWindow* window);

}  // namespace Velk
