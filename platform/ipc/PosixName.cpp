#include "platform/ipc/PosixName.h"

#include <QCryptographicHash>

#include <unistd.h>

namespace Velk {

namespace {

// sem_open stores "sem." + name (without its slash) in /dev/shm, so the name proper, slash
// included, must stay within NAME_MAX - 4 = 251 bytes; keep a margin.
constexpr int kMaxNameLength = 240;
constexpr int kHashHexDigits = 16;

bool isPlain(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

}  // namespace

QByteArray posixIpcName(const char* kind, const QString& name) {
  static const char hexDigits[] = "0123456789ABCDEF";
  const QByteArray utf8 = name.toUtf8();

  QByteArray result = "/velk-" + QByteArray::number(uint(getuid())) + '-' + kind + '-';
  for (char c : utf8) {
    if (isPlain(c)) {
      result += c;
    } else {
      const unsigned char byte = static_cast<unsigned char>(c);
      result += '%';
      result += hexDigits[byte >> 4];
      result += hexDigits[byte & 0x0F];
    }
  }
  if (result.size() > kMaxNameLength) {
    const QByteArray hash = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex();
    result.truncate(kMaxNameLength - kHashHexDigits - 1);
    result += '~';
    result += hash.left(kHashHexDigits);
  }
  return result;
}

}  // namespace Velk
