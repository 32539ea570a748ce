#pragma once
// The engine's check for "cannot happen" states: a failed condition is logged as
// "Assertion failed(<expression>) <file>(<line>)" through the engine logger (Qt's critical channel)
// and breaks into the debugger when one is attached; otherwise the caller carries on with the
// values it has, since a check never stops the engine. Not for the audio thread, which logs
// nothing: it uses VELK_RT_ASSERT (RealTimeAssert.h).

#include <QByteArray>

/// Checks condition; on failure reports it and goes on.
#define VELK_ASSERT(condition)                                    \
  do {                                                            \
    if (!(condition))                                             \
      ::Velk::engineAssertFailed(#condition, __FILE__, __LINE__); \
  } while (0)

namespace Velk {

/// Logs a failed check and breaks into an attached debugger; never throws. Any thread but the
/// audio thread.
void engineAssertFailed(const char* expression, const char* file, int line) noexcept;

/// Logs a failed check with a trailing note (no debugger break): the engine tick reports the
/// audio thread's failures through it. Never throws.
void engineAssertLog(const char* expression, const char* file, int line, const char* note) noexcept;

/// The tracer's process id in the text of /proc/<pid>/status, 0 when none traces it.
int tracerPid(const QByteArray& status);

/// Whether a debugger traces this process, read once from /proc/self/status.
bool debuggerAttached();

}  // namespace Velk
