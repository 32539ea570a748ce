#pragma once
// A tap-tempo object that answers each tap with the next scripted estimate (-1 once the script is
// used up) and counts its taps; the test plays the listener's final result itself.

#include <deque>

#include "engine/controls/TempoTap.h"

class FakeTempoTap : public TempoTap {
public:
  FakeTempoTap() : TempoTap(nullptr, nullptr) {}

  double tap(bool* started) override {
    if (started && taps == 0)
      *started = true;
    ++taps;
    if (estimates.empty())
      return -1.0;
    const double estimate = estimates.front();
    estimates.pop_front();
    return estimate;
  }
  void reset() override { taps = 0; }
  void updateTime(double, double, VelkTimer*) override {}

  std::deque<double> estimates;
  int taps = 0;
};
