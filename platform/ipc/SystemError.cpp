#include "platform/ipc/SystemError.h"

#include <cerrno>
#include <cstring>

namespace Velk {

QString formatSystemError(int errorCode) {
  char buffer[256];
  // GNU strerror_r: returns either buffer or a static string.
  return QString::fromLocal8Bit(strerror_r(errorCode, buffer, sizeof buffer));
}

QString formatLastSystemError() {
  return formatSystemError(errno);
}

}  // namespace Velk
