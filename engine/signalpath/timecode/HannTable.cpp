/*
 * Fills both windows on the first call, whichever size it asks for, and from then on returns
 * pointers to the same tables.
 */
#include "engine/signalpath/timecode/HannTable.h"

#include <array>
#include <cmath>

namespace {

template <int N>
struct Hann {
  std::array<float, N> w;
  Hann() {
    // Dividing by N rather than N − 1 makes the window periodic.
    for (int n = 0; n < N; ++n)
      w[n] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * n / N)));
  }
};

}  // namespace

const float* HannTable::getTable(int size) {
  // Function-local statics: built once, thread-safely, by the first caller.
  static const Hann<128> small;
  static const Hann<256> large;
  if (size == 128)
    return small.w.data();
  if (size == 256)
    return large.w.data();
  return nullptr;
}
