#pragma once
// Arctangent by range reduction and a short rational approximation, within 1e-6 rad of std::atan;
// cheap enough for the per-frame quality curve. Stateless.

class FastArctangent {
public:
  /// atan(x) in radians.
  double evaluate(double x) const;
};
