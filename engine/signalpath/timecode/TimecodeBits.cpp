/*
 * Rearranges or folds the low bits of each word; a result is built up aside before it is stored,
 * so in and out may be the same array.
 */
#include "engine/signalpath/timecode/TimecodeBits.h"

void deinterleaveBits(const unsigned* in, unsigned* out, int count, int n) {
  // With n = 5 half is 3: bits 0, 2, 4 go to 0, 1, 2 and bits 1, 3 to 3, 4.
  const int half = (n + 1) / 2;
  for (int i = 0; i < count; ++i) {
    unsigned word = 0;
    for (int k = 0; k < n; ++k) {
      const int to = k % 2 == 0 ? k / 2 : half + (k - 1) / 2;
      word |= ((in[i] >> k) & 1u) << to;
    }
    out[i] = word;
  }
}

void reverseBits(const unsigned* in, unsigned* out, int count, int n) {
  for (int i = 0; i < count; ++i) {
    unsigned word = 0;
    for (int k = 0; k < n; ++k)
      word |= ((in[i] >> k) & 1u) << (n - 1 - k);
    out[i] = word;
  }
}

void checkParity(const unsigned* in, unsigned* out, int count, int n) {
  for (int i = 0; i < count; ++i) {
    unsigned parity = 0;
    for (int k = 0; k < n; ++k)
      parity ^= (in[i] >> k) & 1u;
    out[i] = parity;
  }
}
