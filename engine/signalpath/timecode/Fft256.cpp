/*
 * Reorders the input by base-4 digit reversal, then combines it in place in four passes with group
 * lengths 4, 16, 64 and 256. The inverse and both real transforms use this same forward transform
 * and only prepare its input or unpack its output. forwardReal works in the instance's own buffer,
 * so one instance must not run it on two threads at once.
 */
#include "engine/signalpath/timecode/Fft256.h"

#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr int kN = Fft256::kLength;

// e^(−j2πe/256) for e = 0..255, and the base-4 digit reversal of 0..255. A function-local static is
// built once, thread-safely, by the first caller.
struct FftTables {
  std::array<float, kN> cosine;
  std::array<float, kN> sine;  // of the negative angle
  std::array<unsigned char, kN> reversed;

  FftTables() {
    for (int e = 0; e < kN; ++e) {
      const double angle = 2.0 * M_PI * e / kN;
      cosine[e] = static_cast<float>(std::cos(angle));
      sine[e] = static_cast<float>(-std::sin(angle));
      // Takes the four base-4 digits off the low end and appends them in reverse order: 6 is 0012
      // and becomes 2100, which is 144.
      int r = 0;
      for (int digit = 0, v = e; digit < 4; ++digit, v >>= 2)
        r = (r << 2) | (v & 3);
      reversed[e] = static_cast<unsigned char>(r);
    }
  }
};

const FftTables& tables() {
  static const FftTables shared;
  return shared;
}

}  // namespace

Fft256::Fft256() : _work(2 * kN) {
  // Builds the shared tables now, so that no transform has to do it first.
  tables();
}

void Fft256::forward(float* data) const {
  const FftTables& t = tables();
  for (int i = 0; i < kN; ++i) {
    const int r = t.reversed[i];
    // Digit reversal is its own inverse, so each pair is swapped only once; swapping at both ends
    // would undo it.
    if (r > i) {
      std::swap(data[2 * i], data[2 * r]);
      std::swap(data[2 * i + 1], data[2 * r + 1]);
    }
  }
  for (int length = 4; length <= kN; length *= 4) {
    const int quarter = length / 4;
    const int stride = kN / length;
    for (int group = 0; group < kN; group += length) {
      for (int k = 0; k < quarter; ++k) {
        float* p0 = data + 2 * (group + k);
        float* p1 = p0 + 2 * quarter;
        float* p2 = p1 + 2 * quarter;
        float* p3 = p2 + 2 * quarter;
        // The largest index is 3 · 63 = 189, in the last pass, so the tables need no wrap.
        const int e1 = k * stride, e2 = 2 * k * stride, e3 = 3 * k * stride;
        const float a0r = p0[0], a0i = p0[1];
        const float a1r = p1[0] * t.cosine[e1] - p1[1] * t.sine[e1];
        const float a1i = p1[0] * t.sine[e1] + p1[1] * t.cosine[e1];
        const float a2r = p2[0] * t.cosine[e2] - p2[1] * t.sine[e2];
        const float a2i = p2[0] * t.sine[e2] + p2[1] * t.cosine[e2];
        const float a3r = p3[0] * t.cosine[e3] - p3[1] * t.sine[e3];
        const float a3i = p3[0] * t.sine[e3] + p3[1] * t.cosine[e3];
        const float s02r = a0r + a2r, s02i = a0i + a2i, d02r = a0r - a2r, d02i = a0i - a2i;
        const float s13r = a1r + a3r, s13i = a1i + a3i, d13r = a1r - a3r, d13i = a1i - a3i;
        p0[0] = s02r + s13r;
        p0[1] = s02i + s13i;
        p2[0] = s02r - s13r;
        p2[1] = s02i - s13i;
        // −j·(a1 − a3) and +j·(a1 − a3)
        p1[0] = d02r + d13i;
        p1[1] = d02i - d13r;
        p3[0] = d02r - d13i;
        p3[1] = d02i + d13r;
      }
    }
  }
}

void Fft256::inverse(float* data) const {
  for (int i = 0; i < kN; ++i)
    data[2 * i + 1] = -data[2 * i + 1];
  forward(data);
  constexpr float kScale = 1.0f / kN;
  for (int i = 0; i < kN; ++i) {
    data[2 * i] *= kScale;
    // The minus is the second conjugation: conjugate, transform, conjugate gives the inverse.
    data[2 * i + 1] *= -kScale;
  }
}

void Fft256::forwardReal(float* data) {
  float* work = _work.data();
  for (int n = 0; n < kN; ++n) {
    work[2 * n] = data[n];
    work[2 * n + 1] = 0.0f;
  }
  forward(work);
  data[0] = work[0];
  // Bin 128 is real like bin 0, so its real part fits in bin 0's unused imaginary slot. Bins 129
  // to 255 are conjugates of the lower ones and are dropped.
  data[1] = work[kN];
  for (int k = 1; k < kN / 2; ++k) {
    data[2 * k] = work[2 * k];
    data[2 * k + 1] = work[2 * k + 1];
  }
}

void Fft256::forwardTwoReal(float* data, float* outA, float* outB) const {
  forward(data);
  for (int k = 0; k < kN; ++k) {
    // The mask maps k = 0 to itself instead of to 256. Reading the mirror bin also means that outA
    // and outB must not overlap data.
    const int m = (kN - k) & (kN - 1);
    const float zr = data[2 * k], zi = data[2 * k + 1];
    const float cr = data[2 * m], ci = -data[2 * m + 1];  // conj Z[256 − k]
    outA[2 * k] = 0.5f * (zr + cr);
    outA[2 * k + 1] = 0.5f * (zi + ci);
    // (Z − conj Z')/(2j): (x + jy)/(2j) = (y − jx)/2
    outB[2 * k] = 0.5f * (zi - ci);
    outB[2 * k + 1] = -0.5f * (zr - cr);
  }
  outA[1] = outB[1] = outA[kN + 1] = outB[kN + 1] = 0.0f;
}
