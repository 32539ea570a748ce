/*
 * Shifts each input into a small window, sorts a copy and reads the median from its middle and the
 * spread from its ends. The window lasts across calls, so a stream may arrive in blocks of any
 * size.
 */
#include "engine/signalpath/timecode/RunningMedian.h"

#include <algorithm>

template <typename T, int N>
void WindowMedian<T, N>::process(const T* in, T* out, T* spread, int count) {
  for (int i = 0; i < count; ++i) {
    for (int k = N - 1; k > 0; --k)
      _window[k] = _window[k - 1];
    _window[0] = in[i];
    if (_samplesSeen < 3)
      ++_samplesSeen;
    // Sorting the window itself would lose the order of arrival that the shift relies on. After a
    // reset, inputs 4 and 6 with N = 3 give medians 0 and 4.
    std::array<T, N> sorted = _window;
    std::sort(sorted.begin(), sorted.end());
    out[i] = sorted[N / 2];
    if (spread)
      spread[i] = sorted[N - 1] - sorted[0];
  }
}

template <typename T, int N>
void WindowMedian<T, N>::setWindow(const T* values) {
  std::copy(values, values + N, _window.begin());
}

template <typename T, int N>
T* WindowMedian<T, N>::getWindow(T* out) const {
  std::copy(_window.begin(), _window.end(), out);
  return out;
}

template <typename T, int N>
void WindowMedian<T, N>::reset() {
  _window.fill(T());
  _samplesSeen = 0;
}

template <typename T>
T MedianOfThree<T>::windowMax() const {
  return *std::max_element(this->_window.begin(), this->_window.end());
}

// The member bodies are visible only here, so other element types or lengths need their own
// instantiation.
template class WindowMedian<int, 3>;
template class WindowMedian<int, 5>;
template class WindowMedian<double, 3>;
template class WindowMedian<double, 5>;
template class MedianOfThree<int>;
template class MedianOfThree<double>;
