/*
 * Halves the rate of a stereo stream once per active stage, working sample by sample in double
 * precision. Each stage holds one sample, and when its partner arrives it sends the two through
 * separate allpass branches and passes their mean to the next stage. The bits of one phase counter
 * tell which stages are waiting, so the held samples, branch states and counter together form the
 * stream's state across calls.
 */
#include "engine/signalpath/timecode/HalfbandDecimator.h"

#include <cmath>

namespace {

constexpr double kCoefA[2] = {0.216940906255, 0.918076321803};
constexpr double kCoefB[2] = {0.620488245554, 0.992832812075};

// A denormal result is written as 0, so that later stages and filters stay out of denormals.
float flushed(double value) {
  const float f = static_cast<float>(value);
  return std::fpclassify(f) == FP_SUBNORMAL ? 0.0f : f;
}

}  // namespace

HalfbandDecimator::HalfbandDecimator(int maxStages)
    : _maxStages(maxStages),
      _stages(maxStages),
      _counterMask((1 << maxStages) - 1),
      _branchA(2 * maxStages),
      _branchB(2 * maxStages),
      _heldLeft(maxStages),
      _heldRight(maxStages) {}

// Two nested first-order allpass sections: the inner one, with c1, sits in the delay path of the
// outer one, with c0. s0 is the inner output delayed by one step and s1 the inner section's own
// state, so s0 must be updated before s1, which uses the new value.
double HalfbandDecimator::_runBranch(Branch& branch, double c0, double c1, double x) {
  const double y = c0 * x + branch.s0;
  const double x1 = x - c0 * y;
  branch.s0 = c1 * x1 + branch.s1;
  // The constant keeps the recursion out of denormals.
  branch.s1 = x1 - c1 * branch.s0 + 1e-16;
  return y;
}

void HalfbandDecimator::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count,
                                int* produced) {
  if (_stages == 0) {
    for (int i = 0; i < count; ++i) {
      outLeft[i] = inLeft[i];
      outRight[i] = inRight[i];
    }
    *produced = count;
    return;
  }
  int written = 0;
  for (int i = 0; i < count; ++i) {
    double xl = inLeft[i];
    double xr = inRight[i];
    // Bit k of the counter is 0 when stage k still needs its first sample. With two stages,
    // counter 0 and 2 hold at stage 0, 1 runs stage 0 and holds at stage 1, and 3 runs both and
    // writes an output: four pairs in, one out.
    for (int k = 0;;) {
      if (((_phaseCounter >> k) & 1) == 0) {
        _heldLeft[k] = xl;
        _heldRight[k] = xr;
        break;
      }
      // Branch A takes the newer sample and branch B the held, older one; swapping them would
      // break the halfband response.
      const double yl = 0.5 * (_runBranch(_branchA[2 * k], kCoefA[0], kCoefA[1], xl) +
                               _runBranch(_branchB[2 * k], kCoefB[0], kCoefB[1], _heldLeft[k]));
      const double yr = 0.5 * (_runBranch(_branchA[2 * k + 1], kCoefA[0], kCoefA[1], xr) +
                               _runBranch(_branchB[2 * k + 1], kCoefB[0], kCoefB[1], _heldRight[k]));
      ++k;
      if (k == _stages) {
        // written never exceeds i, and the input pair i has already been read, so writing in place
        // overwrites no unread input.
        outLeft[written] = flushed(yl);
        outRight[written] = flushed(yr);
        ++written;
        break;
      }
      xl = yl;
      xr = yr;
    }
    _phaseCounter = (_phaseCounter + 1) & _counterMask;
  }
  *produced = written;
}

int HalfbandDecimator::_setState(std::vector<Branch>& branches, int stage, const double* left, const double* right) {
  branches[2 * stage] = {left[0], left[1]};
  branches[2 * stage + 1] = {right[0], right[1]};
  return kOrder;
}

int HalfbandDecimator::_getState(const std::vector<Branch>& branches, int stage, double* left, double* right) {
  left[0] = branches[2 * stage].s0;
  left[1] = branches[2 * stage].s1;
  right[0] = branches[2 * stage + 1].s0;
  right[1] = branches[2 * stage + 1].s1;
  return kOrder;
}

double HalfbandDecimator::getHeldLeft(int stage) const {
  return _heldLeft[stage];
}

double HalfbandDecimator::getHeldRight(int stage) const {
  return _heldRight[stage];
}

// A stage out of range stores nothing, yet its number is still returned.
int HalfbandDecimator::setHeld(int stage, double left, double right) {
  if (stage >= 0 && stage < _maxStages) {
    _heldLeft[stage] = left;
    _heldRight[stage] = right;
  }
  return stage;
}

void HalfbandDecimator::reset() {
  for (Branch& b : _branchA)
    b = {};
  for (Branch& b : _branchB)
    b = {};
  // Runs over the allocated stages, not just the active ones, so that a later setStages() with a
  // higher count finds cleared stages.
  for (int k = 0; k < _maxStages; ++k)
    _heldLeft[k] = _heldRight[k] = 0.0;
  _phaseCounter = 0;
}

void HalfbandDecimator::setStages(int n) {
  if (n < 0 || n > _maxStages)
    return;
  _stages = n;
  _counterMask = (1 << n) - 1;
}
