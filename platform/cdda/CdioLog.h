#pragma once
// libcdio writes its warnings to the standard error unless told otherwise: this sends them to the
// engine log instead. Once per process, any thread, before the first libcdio call.

namespace Velk {

void routeCdioLogToEngine();

}  // namespace Velk
