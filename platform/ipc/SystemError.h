#pragma once

#include <QString>

namespace Velk {

// The system's message text for an errno value (pthread functions return theirs), in the language
// of the C library's current message locale.
QString formatSystemError(int errorCode);

// The message text for the calling thread's errno. Every failing operation of this library leaves
// errno as the failed system call set it, so a caller can report it after a null result.
QString formatLastSystemError();

}  // namespace Velk
