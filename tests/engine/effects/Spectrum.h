#pragma once
// Frequency responses for the effect tests: the transfer function from an input to an output
// signal estimated by Welch's method (Hann windows, half overlap, cross spectrum over input
// spectrum), and the response of a designed biquad section.

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

#include "common/analysis/SecondOrderSection.h"

using Complex = std::complex<double>;

/// In-place radix-2 FFT; the size is a power of two.
inline void fft(std::vector<Complex>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1)
      j ^= bit;
    j ^= bit;
    if (i < j)
      std::swap(a[i], a[j]);
  }
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * M_PI / static_cast<double>(length);
    const Complex unit(std::cos(angle), std::sin(angle));
    for (size_t start = 0; start < n; start += length) {
      Complex w(1.0, 0.0);
      for (size_t k = 0; k < length / 2; ++k) {
        const Complex even = a[start + k];
        const Complex odd = a[start + k + length / 2] * w;
        a[start + k] = even + odd;
        a[start + k + length / 2] = even - odd;
        w *= unit;
      }
    }
  }
}

/// The transfer function out/in at the bins of a size-point FFT (bin k is k x rate / size Hz),
/// estimated over [from, end) of both signals.
inline std::vector<Complex> transferFunction(const std::vector<double>& in, const std::vector<double>& out, size_t from,
                                             size_t size) {
  std::vector<double> window(size);
  for (size_t i = 0; i < size; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(size));
  std::vector<Complex> cross(size / 2 + 1), power(size / 2 + 1);
  std::vector<Complex> x(size), y(size);
  for (size_t start = from; start + size <= in.size(); start += size / 2) {
    for (size_t i = 0; i < size; ++i) {
      x[i] = in[start + i] * window[i];
      y[i] = out[start + i] * window[i];
    }
    fft(x);
    fft(y);
    for (size_t k = 0; k <= size / 2; ++k) {
      cross[k] += std::conj(x[k]) * y[k];
      power[k] += std::norm(x[k]);
    }
  }
  std::vector<Complex> h(size / 2 + 1);
  for (size_t k = 0; k <= size / 2; ++k)
    h[k] = cross[k] / power[k];
  return h;
}

/// |h| at hz, linearly interpolated between the two nearest bins.
inline double magnitudeAt(const std::vector<Complex>& h, double hz, double rate) {
  const double size = 2.0 * static_cast<double>(h.size() - 1);
  const double bin = hz * size / rate;
  const size_t k = static_cast<size_t>(bin);
  const double f = bin - static_cast<double>(k);
  return (1.0 - f) * std::abs(h[k]) + f * std::abs(h[k + 1]);
}

/// The response of one section at hz.
inline Complex sectionResponse(const Velk::BiquadCoefficients& c, double hz, double rate) {
  const Complex z1 = std::polar(1.0, -2.0 * M_PI * hz / rate);
  return (c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1);
}

inline double toDecibels(double magnitude) {
  return 20.0 * std::log10(magnitude);
}

/// count frequencies spaced evenly on a log scale from low to high.
inline std::vector<double> logFrequencies(double low, double high, int count) {
  std::vector<double> out;
  for (int i = 0; i < count; ++i)
    out.push_back(low * std::pow(high / low, i / double(count - 1)));
  return out;
}
