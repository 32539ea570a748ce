#pragma once
// A 256-point single-precision FFT (radix 4, in place on interleaved complex data: re, im, re, im …).
// The twiddle and digit-reversal tables are shared by every instance and built once per process.
// Allocates only in its constructor.

#include <vector>

class Fft256 {
public:
  static constexpr int kLength = 256;

  Fft256();

  /// X[k] = sum of x[n]·e^(−j2πkn/256), unscaled, natural order in and out (512 floats).
  void forward(float* data) const;
  /// x[n] = (1/256)·sum of X[k]·e^(+j2πkn/256).
  void inverse(float* data) const;
  /// 256 real samples in; out Re X0, Re X128, Re X1, Im X1, … Re X127, Im X127 (unscaled).
  void forwardReal(float* data);
  /// data holds a[n] + j·b[n]; transforms it in place and writes the full 256-bin spectra of a and b
  /// (interleaved complex, 512 floats each) to outA and outB.
  void forwardTwoReal(float* data, float* outA, float* outB) const;

private:
  // Scratch of the real transform, owned by this instance.
  std::vector<float> _work;
};
