#pragma once
// Mutations of a file's bytes for the tests that feed hostile files to a reader: in turn, four bit
// flips, a cut at a random length, and a 32-bit field set to 0, 0x7FFFFFFF or 0xFFFFFFFF.

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <random>

namespace TestSupport {

/// How the mutated file stores its 32-bit fields.
enum class FieldOrder { BigEndian, LittleEndian };

/// The round-th mutation of original (not empty), drawn from random.
inline QByteArray mutatedBytes(const QByteArray& original, int round, std::mt19937& random, FieldOrder order) {
  QByteArray bytes = original;
  std::uniform_int_distribution<int> at(0, bytes.size() - 1);
  switch (round % 3) {
    case 0:
      for (int flips = 0; flips < 4; ++flips) {
        const int flip = at(random);
        bytes[flip] = char(bytes[flip] ^ (1 << (random() % 8)));
      }
      break;
    case 1:
      bytes.truncate(at(random));
      break;
    default: {
      const quint32 values[] = {0u, 0x7FFFFFFFu, 0xFFFFFFFFu};
      const int offset = std::max(std::min(at(random), bytes.size() - 4), 0);
      const quint32 value = values[random() % 3];
      if (order == FieldOrder::BigEndian)
        qToBigEndian<quint32>(value, bytes.data() + offset);
      else
        qToLittleEndian<quint32>(value, bytes.data() + offset);
    }
  }
  return bytes;
}

}  // namespace TestSupport
