#pragma once
// The bytes of the test frames that the fake panel and the test engine object send: each byte
// depends on the frame's sequence number and position, so a lost, reordered or torn frame shows.

#include <QByteArray>
#include <cstdint>

namespace DeviceTest {

inline QByteArray framePattern(int sequence, int size) {
  QByteArray frame(size, Qt::Uninitialized);
  for (int i = 0; i < size; ++i)
    frame[i] = static_cast<char>(static_cast<uint8_t>(sequence * 31 + i));
  return frame;
}

}  // namespace DeviceTest
