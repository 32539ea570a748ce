#pragma once
// The p-th part (0 to 1) of a set of measured values, for the latency benchmarks: the value at
// that rank once sorted; 0 for none.

#include <algorithm>
#include <cstddef>
#include <vector>

inline double percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}
