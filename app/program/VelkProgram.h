#pragma once
// The main program's start-up and its two roles.

namespace Velk {

/// Runs the main program: sets up the process, chooses the role (engine host or panel) from the
/// command line and the ReWire state, runs it and ends in order; the process's exit code.
int runProgram(int argc, char** argv);

}  // namespace Velk
