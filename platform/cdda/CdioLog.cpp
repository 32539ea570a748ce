#include "platform/cdda/CdioLog.h"

#include <cdio/logging.h>

#include <QtGlobal>
#include <mutex>

namespace Velk {

namespace {

// Called on whichever thread made the libcdio call.
void logToEngine(cdio_log_level_t level, const char* message) {
  if (level >= CDIO_LOG_WARN)
    qWarning("libcdio: %s", message);
}

}  // namespace

void routeCdioLogToEngine() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(&logToEngine); });
}

}  // namespace Velk
