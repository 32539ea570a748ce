/*
 * Turns packed integer samples into floats and holds small text rules for tags. selectReader
 * stores one of the static converters in _convert; each converter finds its sample by index alone,
 * so samples can be read in any order.
 */
#include "app/library/AbstractReader.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

AbstractReader::~AbstractReader() = default;

void AbstractReader::selectReader(int bitsPerSample) {
  switch (bitsPerSample) {
    case 8:
      _convert = &sampleFrom8Bit;
      break;
    case 12:
      _convert = &sampleFrom12Bit;
      break;
    case 16:
      _convert = &sampleFrom16Bit;
      break;
    case 24:
      _convert = &sampleFrom24Bit;
      break;
    case 32:
      _convert = &sampleFrom32Bit;
      break;
    default:
      qWarning() << "AbstractReader::selectReader"
                 << " unknow bitPerSample size " << bitsPerSample;
  }
}

// "/music/a.b.mp3" gives "a.b". Without a slash lastIndexOf returns -1, so the name starts at 0
// and the whole path counts as the name.
QString AbstractReader::nameWithoutSuffix(const QString& path) {
  const QString name = path.mid(path.lastIndexOf('/') + 1);
  const int dot = name.lastIndexOf('.');
  return dot < 0 ? name : name.left(dot);
}

// "2004" comes back unchanged, while "2004-05-01" fails the conversion and gives an empty string.
QString AbstractReader::yearOrEmpty(const QString& text) {
  bool isNumber = false;
  text.toLongLong(&isNumber);
  return isNumber ? text : QString();
}

void AbstractReader::warnUnknownTag(int number) {
  qWarning() << "OOps! unknown tag type: #" << number << " Doing ignore";
}

float AbstractReader::sampleFrom8Bit(const void* buffer, unsigned index) {
  return float(static_cast<const int8_t*>(buffer)[index]) / 128.0f;
}

float AbstractReader::sampleFrom12Bit(const void* buffer, unsigned index) {
  // Sample i starts at bit 12 × i: an even one is the low 12 bits of the little-endian word at its
  // byte, an odd one the high 12 bits of the word that starts in the middle of its first byte.
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // For the bytes 23 61 45 (hex), sample 0 reads the word 0x6123 and keeps 0x123; sample 1 starts
  // at byte 1, reads 0x4561 and keeps 0x456.
  const size_t offset = size_t(index) * 12 / 8;
  const unsigned word = unsigned(bytes[offset]) | unsigned(bytes[offset + 1]) << 8;
  const unsigned bits = index % 2 == 0 ? word & 0xFFF : word >> 4;
  // Bit 11 is the sign: 0xFFF becomes -1 and 0x800 becomes -2048.
  const int value = bits & 0x800 ? int(bits) - 0x1000 : int(bits);
  return float(value) / 2048.0f;
}

float AbstractReader::sampleFrom16Bit(const void* buffer, unsigned index) {
  const auto* bytes = static_cast<const uint8_t*>(buffer) + size_t(index) * 2;
  return float(int16_t(uint16_t(bytes[0] | bytes[1] << 8))) / 32768.0f;
}

float AbstractReader::sampleFrom24Bit(const void* buffer, unsigned index) {
  const auto* bytes = static_cast<const uint8_t*>(buffer) + size_t(index) * 3;
  // The three bytes fill the top of the word, so the shift back by 8 carries the sign down: FF FF
  // FF becomes -1.
  const uint32_t word = uint32_t(bytes[0]) << 8 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 24;
  return float(int32_t(word) >> 8) / 8388608.0f;
}

float AbstractReader::sampleFrom32Bit(const void* buffer, unsigned index) {
  const auto* bytes = static_cast<const uint8_t*>(buffer) + size_t(index) * 4;
  const uint32_t word =
      uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  // The largest values round up to 1 as a float; keep them below it.
  return std::min(float(double(int32_t(word)) / 2147483648.0), std::nextafter(1.0f, 0.0f));
}
