/*
 * Folds the argument down to at most tan(π/12) in size, evaluates one rational there and undoes
 * the folds in reverse order.
 */
#include "engine/signalpath/timecode/FastArctangent.h"

namespace {

constexpr double kSixthPi = 0.5235987755982984;
constexpr double kTanSixthPi = 0.57735026918962576;
constexpr double kTanTwelfthPi = 0.26794919243112270;
constexpr double kHalfPi = 1.570796326794895;

}  // namespace

double FastArctangent::evaluate(double x) const {
  const bool negative = x < 0.0;
  double a = negative ? -x : x;
  bool inverted = false;
  bool shifted = false;
  if (a > 1.0) {
    a = 1.0 / a;
    inverted = true;
  }
  if (a > kTanTwelfthPi) {
    // For x = 2 the inverse 0.5 becomes about −0.060; adding π/6 gives 0.4636, and π/2 minus that
    // is 1.1071.
    a = (a - kTanSixthPi) / (1.0 + kTanSixthPi * a);
    shifted = true;
  }
  const double z = a * a;
  double r = a * (0.257977658811405 * z + 0.999999020228907) / (0.59120450521312 * z + 1.0);
  if (shifted)
    r += kSixthPi;
  if (inverted)
    r = kHalfPi - r;
  return negative ? -r : r;
}
