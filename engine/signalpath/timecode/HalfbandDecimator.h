#pragma once
// A two-channel cascade of halfband decimators, each stage halving the rate with a polyphase pair of
// second-order allpass branches. Built for at most maxStages stages; the active count can be lowered
// later without allocating. Allocates only in its constructor.

#include <vector>

class HalfbandDecimator {
public:
  static constexpr int kOrder = 2;

  explicit HalfbandDecimator(int maxStages);

  /// Decimates count input pairs by 2^stages (copies them with 0 stages); output may alias input.
  /// *produced receives the number of output pairs.
  void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count, int* produced);

  /// Copies a stage's branch states in or out (kOrder values per channel); return kOrder.
  int setStateA(int stage, const double* left, const double* right) { return _setState(_branchA, stage, left, right); }
  int setStateB(int stage, const double* left, const double* right) { return _setState(_branchB, stage, left, right); }
  int getStateA(int stage, double* left, double* right) const { return _getState(_branchA, stage, left, right); }
  int getStateB(int stage, double* left, double* right) const { return _getState(_branchB, stage, left, right); }
  /// The sample a stage holds until its partner arrives (stage below maxStages).
  double getHeldLeft(int stage) const;
  double getHeldRight(int stage) const;
  /// Stores both held samples when stage < maxStages; returns stage.
  int setHeld(int stage, double left, double right);

  /// Zeroes states, held samples and the phase counter; keeps the stage count.
  void reset();
  int getStages() const { return _stages; }
  /// Ignored unless 0 ≤ n ≤ maxStages; states and counter stay as they are.
  void setStages(int n);
  int getOrderA() const { return kOrder; }
  int getOrderB() const { return kOrder; }
  int getPhaseCounter() const { return _phaseCounter; }
  void setPhaseCounter(int counter) { _phaseCounter = counter; }
  int getCounterMask() const { return _counterMask; }

private:
  // Per stage and channel (index 2·stage + channel): the allpass states of each branch.
  struct Branch {
    double s0 = 0.0;
    double s1 = 0.0;
  };
  static double _runBranch(Branch& branch, double c0, double c1, double x);
  static int _setState(std::vector<Branch>& branches, int stage, const double* left, const double* right);
  static int _getState(const std::vector<Branch>& branches, int stage, double* left, double* right);

  int _maxStages;
  int _stages;
  int _counterMask;
  int _phaseCounter = 0;
  std::vector<Branch> _branchA;
  std::vector<Branch> _branchB;
  std::vector<double> _heldLeft;
  std::vector<double> _heldRight;
};
