#pragma once
// Located debug lines: notes for a developer watching the process, which go to the debug output
// (standard error), never to the engine log: "<source file>(<line>) : <text>". Not for the audio
// thread. A release build (NDEBUG) writes none: its user's terminal is no developer's debugger.

#include <QString>
#include <cstdio>

#ifdef NDEBUG
/// A release build neither builds the text nor writes it.
#define VELK_DEBUG_LINE(text) static_cast<void>(0)
#else
/// Writes text as a located debug line of the calling source line.
#define VELK_DEBUG_LINE(text) ::Velk::debugLine(__FILE__, __LINE__, text)
#endif

namespace Velk {

inline void debugLine(const char* file, int line, const QString& text) {
  // One write per line, so lines of several threads never interleave.
  std::fprintf(stderr, "%s(%d) : %s\n", file, line, text.toUtf8().constData());
}

}  // namespace Velk
