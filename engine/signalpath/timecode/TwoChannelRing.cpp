/*
 * Two parallel channel arrays share one write index, the next slot to be overwritten. Storing
 * pairs moves it on and wraps it at the active length, while read starts from it without moving
 * it.
 */
#include "engine/signalpath/timecode/TwoChannelRing.h"

#include <algorithm>

TwoChannelRing::TwoChannelRing(int length, const float* initialLeft, const float* initialRight)
    : _left(length), _right(length), _length(length) {
  if (initialLeft)
    std::copy(initialLeft, initialLeft + length, _left.begin());
  if (initialRight)
    std::copy(initialRight, initialRight + length, _right.begin());
}

void TwoChannelRing::read(float* destLeft, float* destRight, int count, int offset) const {
  const int n = std::min(count, _length);
  // The remainder keeps the sign of offset, so the added length brings negative ones into range:
  // length 5, write index 3, offset -4 gives (3 - 4 + 5) % 5 = 4.
  int at = (_writeIndex + offset % _length + _length) % _length;
  for (int i = 0; i < n; ++i) {
    destLeft[i] = _left[at];
    destRight[i] = _right[at];
    if (++at == _length)
      at = 0;
  }
}

int TwoChannelRing::load(const float* srcLeft, const float* srcRight, int count) {
  if (count != _length)
    return -1;
  std::copy(srcLeft, srcLeft + count, _left.begin());
  std::copy(srcRight, srcRight + count, _right.begin());
  // Makes the first loaded pair the first that exchange hands out.
  _writeIndex = 0;
  return count;
}

void TwoChannelRing::clear() {
  std::fill(_left.begin(), _left.end(), 0.0f);
  std::fill(_right.begin(), _right.end(), 0.0f);
}

void TwoChannelRing::exchange(const float* srcLeft, const float* srcRight, float* destLeft, float* destRight,
                              int count) {
  for (int i = 0; i < count; ++i) {
    // Both inputs are taken before the outputs are stored, as the arrays may be the same.
    const float left = srcLeft[i];
    const float right = srcRight[i];
    destLeft[i] = _left[_writeIndex];
    destRight[i] = _right[_writeIndex];
    _left[_writeIndex] = left;
    _right[_writeIndex] = right;
    if (++_writeIndex == _length)
      _writeIndex = 0;
  }
}

void TwoChannelRing::write(const float* srcLeft, const float* srcRight, int count) {
  for (int i = 0; i < count; ++i) {
    _left[_writeIndex] = srcLeft[i];
    _right[_writeIndex] = srcRight[i];
    if (++_writeIndex == _length)
      _writeIndex = 0;
  }
}

void TwoChannelRing::restart(int length) {
  // Checked against the storage size, not _length, so a shortened ring can grow again.
  if (length < 1 || length > static_cast<int>(_left.size()))
    return;
  _length = length;
  _writeIndex = 0;
  clear();
}
