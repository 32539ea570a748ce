#pragma once

#include <QByteArray>

namespace Velk {

// The length of the longest prefix of `utf8` (length bytes) that fits in maxBytes without cutting a
// character in two. Allocates nothing.
int utf8PrefixLength(const char* utf8, int length, int maxBytes);

// Fills a fixed text field of fieldSize bytes: as many whole characters of `utf8` as fit, the rest
// zero, so the text ends with a NUL only when it is shorter than the field. Allocates nothing.
void copyToFixedUtf8(const QByteArray& utf8, char* field, int fieldSize);

// `utf8` cut to at most maxBytes bytes, keeping whole characters.
QByteArray cutUtf8(const QByteArray& utf8, int maxBytes);

}  // namespace Velk
