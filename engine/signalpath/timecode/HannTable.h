#pragma once
// The shared Hann windows w[n] = 0.5·(1 − cos(2πn/N)) of 128 and 256 points, built once per process
// on first use.

class HannTable {
public:
  /// The window of size 128 or 256 (null for other sizes).
  static const float* getTable(int size);
};
