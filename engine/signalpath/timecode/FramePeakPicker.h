#pragma once
// Collects one value per timing slot of a timecode frame and, once a frame's slots are full, names the
// strongest slot. Heap only in its constructor.

#include <vector>

class FramePeakPicker {
public:
  explicit FramePeakPicker(int slots);

  /// Stores the value in the next slot; when the frame is full, writes the largest value, its slot (the
  /// first on ties) and (slots − 1 − slot)/slots and returns true.
  bool push(double value, int* slot, double* power, double* fraction);
  /// The slot values, copied in or out.
  void getValues(double* out) const;
  void setValues(const double* in);
  /// Clears the values and the fill index.
  void reset();

private:
  std::vector<double> _values;
  int _fill = 0;
  double _inverse;
};
