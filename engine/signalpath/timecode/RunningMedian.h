#pragma once
// Running median filters over a window of 3 or 5 samples (int or double), newest first. Each output is
// the median of the whole window, zeros left by a reset included, and the spread is the window's
// maximum minus its minimum. The length-3 kinds also count the inputs since the last reset (up to 3)
// and give the window maximum. No heap after construction.

#include <array>

template <typename T>
class RunningMedian {
public:
  virtual ~RunningMedian() = default;

  /// Shifts each input into the window; out[i] = median, spread[i] = maximum − minimum (spread may be
  /// null). out may equal in.
  virtual void process(const T* in, T* out, T* spread, int count) = 0;
  /// Loads the whole window, newest first.
  virtual void setWindow(const T* values) = 0;
  /// Copies the window out, newest first; returns out.
  virtual T* getWindow(T* out) const = 0;
  /// Window and count of seen samples back to zero.
  virtual void reset() = 0;
  virtual int length() const { return 0; }
};

/// Median over the last N samples.
template <typename T, int N>
class WindowMedian : public RunningMedian<T> {
public:
  void process(const T* in, T* out, T* spread, int count) override;
  void setWindow(const T* values) override;
  T* getWindow(T* out) const override;
  void reset() override;
  int length() const override { return N; }

protected:
  std::array<T, N> _window{};
  int _samplesSeen = 0;
};

/// The length-3 median, with its window maximum and the inputs seen since the reset.
template <typename T>
class MedianOfThree : public WindowMedian<T, 3> {
public:
  T windowMax() const;
  int samplesSeen() const { return this->_samplesSeen; }
};

using MedianOfThreeInt = MedianOfThree<int>;
using MedianOfFiveInt = WindowMedian<int, 5>;
using MedianOfThreeDouble = MedianOfThree<double>;
using MedianOfFiveDouble = WindowMedian<double, 5>;

extern template class WindowMedian<int, 3>;
extern template class WindowMedian<int, 5>;
extern template class WindowMedian<double, 3>;
extern template class WindowMedian<double, 5>;
extern template class MedianOfThree<int>;
extern template class MedianOfThree<double>;
