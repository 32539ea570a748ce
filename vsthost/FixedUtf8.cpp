#include "vsthost/FixedUtf8.h"

#include <cstring>

namespace Velk {

int utf8PrefixLength(const char* utf8, int length, int maxBytes) {
  if (length <= maxBytes)
    return length;
  int cut = maxBytes;
  // Back off over continuation bytes (10xxxxxx) to the start of the character that does not fit.
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
    --cut;
  return cut;
}

void copyToFixedUtf8(const QByteArray& utf8, char* field, int fieldSize) {
  const int length = utf8PrefixLength(utf8.constData(), utf8.size(), fieldSize);
  std::memset(field, 0, std::size_t(fieldSize));
  std::memcpy(field, utf8.constData(), std::size_t(length));
}

QByteArray cutUtf8(const QByteArray& utf8, int maxBytes) {
  return utf8.left(utf8PrefixLength(utf8.constData(), utf8.size(), maxBytes));
}

}  // namespace Velk
