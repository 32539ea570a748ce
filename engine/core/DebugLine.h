#pragma once
// Located debug lines: notes for a developer watching the process, which go to the debug output
// (standard error), never to the engine log: "<source file>(<line>) : <text>". Not for the audio
// thread. A release build (NDEBUG) writes them only when the developer asks for them with
// VELK_DEBUG_LINES in the environment: its user's terminal is no developer's debugger.

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

namespace Velk {

/// Whether located debug lines are written (see above); a test may switch them for its own run.
inline std::atomic<bool>& debugLinesWritten() {
#ifdef NDEBUG
  static std::atomic<bool> written(qEnvironmentVariableIsSet("VELK_DEBUG_LINES"));
#else
  static std::atomic<bool> written(true);
#endif
  return written;
}

inline void debugLine(const char* file, int line, const QString& text) {
  // One write per line, so lines of several threads never interleave.
  std::fprintf(stderr, "%s(%d) : %s\n", file, line, text.toUtf8().constData());
}

}  // namespace Velk

/// Writes text as a located debug line of the calling source line, when such lines are written; the
/// text is not even built otherwise.
#define VELK_DEBUG_LINE(text)                                        \
  do {                                                               \
    if (::Velk::debugLinesWritten().load(std::memory_order_relaxed)) \
      ::Velk::debugLine(__FILE__, __LINE__, text);                   \
  } while (0)
