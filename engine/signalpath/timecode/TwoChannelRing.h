#pragma once
// A ring of stereo sample pairs: the timecode decoder's delay line and the detector's history. Its
// storage is allocated once for the largest length it will hold; the active length can change later
// without allocating.

#include <vector>

class TwoChannelRing {
public:
  /// A ring of length pairs (the capacity too), filled from the initial arrays or with zeros (null).
  TwoChannelRing(int length, const float* initialLeft = nullptr, const float* initialRight = nullptr);

  int getLength() const { return _length; }
  int getWriteIndex() const { return _writeIndex; }
  void setWriteIndex(int index) { _writeIndex = index; }
  /// Copies min(count, length) pairs starting offset entries after the write index (offset reduced
  /// modulo the length); the write index stays.
  void read(float* destLeft, float* destRight, int count, int offset) const;
  /// Overwrites the whole ring when count equals the length (write index back to 0); else returns −1.
  int load(const float* srcLeft, const float* srcRight, int count);
  /// Zeroes both channels.
  void clear();
  /// For each pair: hands out the stored pair at the write index, stores the new one and advances, so
  /// the destination receives the input delayed by the length. Source and destination may be the same.
  void exchange(const float* srcLeft, const float* srcRight, float* destLeft, float* destRight, int count);
  /// Stores pairs at the write index, advancing and wrapping.
  void write(const float* srcLeft, const float* srcRight, int count);
  /// Gives the ring a new length up to its capacity, zeroed, the write index at 0; other lengths are
  /// ignored.
  void restart(int length);

private:
  std::vector<float> _left;
  std::vector<float> _right;
  int _length;
  int _writeIndex = 0;
};
