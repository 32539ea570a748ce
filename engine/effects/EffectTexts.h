#pragma once
// The frequency value texts the built-in effects show: whole hertz (truncated) for a comb or a
// filter's frequency, hundredths of a hertz (the nearest, halves upward) for an LFO's rate.

#include <QString>
#include <cmath>

namespace Velk {

/// "692 Hz" for 692.8.
inline QString wholeHertz(double hz) {
  return QString::number(static_cast<long long>(hz)) + QStringLiteral(" Hz");
}

/// "0.06 Hz" for 0.0617.
inline QString hertzToHundredths(double hz) {
  return QString::number(std::floor(hz * 100.0 + 0.5) / 100.0, 'f', 2) + QStringLiteral(" Hz");
}

}  // namespace Velk
