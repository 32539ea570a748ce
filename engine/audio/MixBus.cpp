/*
 * Builds the headphone signal block by block from running sums. beginBlock zeroes the streams, the
 * add calls accumulate into them, and render and blend then read the sums without changing them,
 * so both can use the same block. Frame counts are limited by _frames before a loop touches a
 * stream. The switches arrive through relaxed atomics, and _setSource derives from them the source
 * count that sets the gains and the first source that addSource compares with.
 */
#include "engine/audio/MixBus.h"

#include <algorithm>
#include <cmath>

#include "common/assert/RealTimeAssert.h"

namespace {
// -3 dB, the step between one cue source and the next.
const double kMinus3dB = std::pow(10.0, -3.0 / 20.0);

void clearBlock(std::vector<double>& block, int frames) {
  std::fill(block.begin(), block.begin() + frames, 0.0);
}
}  // namespace

void MixBus::setBlockSize(unsigned frames) {
  // All six streams must get the same length, because _frames measures only _leftStream and its
  // result bounds the loops over the others.
  _leftStream.assign(frames, 0.0);
  _rightStream.assign(frames, 0.0);
  for (auto& stream : _splitStream)
    stream.assign(frames, 0.0);
}

int MixBus::_frames(int count) const {
  // A block larger than the set-up size (or any block before it) would write past the blocks:
  // report it and process what fits.
  const int size = static_cast<int>(_leftStream.size());
  VELK_RT_ASSERT(count <= size);
  // A negative count becomes 0, and before setBlockSize the size is 0, so the callers' loops then
  // do nothing.
  return std::clamp(count, 0, size);
}

void MixBus::beginBlock(int frames) {
  const int n = _frames(frames);
  clearBlock(_leftStream, n);
  clearBlock(_rightStream, n);
  // Cleared outside split mode too, so a switch to split mode between two calls of a block doesn't
  // add to old samples.
  for (auto& stream : _splitStream)
    clearBlock(stream, n);
}

void MixBus::addSource(int source, const double* left, const double* right, int count, int samplesToBar, double tempo) {
  const int n = _frames(count);
  for (int i = 0; i < n; ++i) {
    _leftStream[i] += left[i];
    _rightStream[i] += right[i];
  }
  // beginBlock leaves these two values alone, so they keep their last state until a matching
  // source reports again.
  if (source == firstActiveSource()) {
    _samplesToBar = samplesToBar;
    _tempo = tempo;
  }
}

void MixBus::addSplitSource(const double* left, const double* right, int count) {
  const bool splitMode = _splitMode.load(std::memory_order_relaxed);
  VELK_RT_ASSERT(splitMode);
  if (!splitMode)
    return;
  const int n = _frames(count);
  for (int i = 0; i < n; ++i) {
    _splitStream[0][i] += left[i];
    _splitStream[1][i] += right[i];
  }
}

void MixBus::setMasterSplit(const float* left, const float* right, int count) {
  const bool splitMode = _splitMode.load(std::memory_order_relaxed);
  VELK_RT_ASSERT(splitMode);
  if (!splitMode)
    return;
  const int n = _frames(count);
  for (int i = 0; i < n; ++i) {
    // Assigned, not summed: a second call in the same block replaces the first.
    _splitStream[2][i] = left[i];
    _splitStream[3][i] = right[i];
  }
}

void MixBus::render(double* left, double* right, int count, double volume) const {
  // 0 dB for one source, 3 dB less for each further one; with none enabled (preview only) +3 dB.
  const double gain = volume * std::pow(kMinus3dB, activeSources() - 1);
  const int n = _frames(count);
  for (int i = 0; i < n; ++i) {
    left[i] = gain * _leftStream[i];
    right[i] = gain * _rightStream[i];
  }
}

void MixBus::blend(double* left, double* right, double cueMix, int count) const {
  const int n = _frames(count);
  if (_splitMode.load(std::memory_order_relaxed)) {
    // The incoming pair is overwritten unread here; the master comes from the copied streams. A
    // cueMix of 0.75 gives 1 - sqrt(0.25) = 0.5, so both ears get half weight.
    const double master = 1.0 - std::sqrt(1.0 - cueMix);
    for (int i = 0; i < n; ++i) {
      left[i] = (1.0 - master) * (_splitStream[0][i] + _splitStream[1][i]) / 2.0;
      right[i] = master * (_splitStream[2][i] + _splitStream[3][i]) / 2.0;
    }
    return;
  }
  // The master reaches full level at the centre of the control; the cue falls off along a
  // square-root law, 3 dB down unless exactly one source feeds it.
  const double d = cueMix < 0.5 ? 2.0 * cueMix : 1.0;
  // At cueMix 0.25, d is 0.5, so master is about 0.29 and the square root for the cue about 0.87.
  const double master = 1.0 - std::sqrt(1.0 - d);
  const int sources = activeSources() + (_previewOn.load(std::memory_order_relaxed) ? 1 : 0);
  const double cue = std::sqrt(1.0 - cueMix) * (sources == 1 ? 1.0 : kMinus3dB);
  for (int i = 0; i < n; ++i) {
    left[i] = cue * _leftStream[i] + master * left[i];
    right[i] = cue * _rightStream[i] + master * right[i];
  }
}

void MixBus::setSplitMode(bool on) {
  _splitMode.store(on, std::memory_order_relaxed);
}

bool MixBus::enableSource(int source) {
  return _setSource(source, true);
}

bool MixBus::disableSource(int source) {
  return _setSource(source, false);
}

bool MixBus::_setSource(int source, bool enabled) {
  if (source < 0 || source >= kSources)
    return true;
  _sourceEnabled[source].store(enabled, std::memory_order_relaxed);
  // Recounted from the flags rather than stepped up or down, so enabling a source twice still
  // counts it once. With 0 and 2 enabled, disabling 0 leaves a count of 1 and first source 2.
  int active = 0;
  int first = -1;
  for (int i = 0; i < kSources; ++i) {
    if (!_sourceEnabled[i].load(std::memory_order_relaxed))
      continue;
    ++active;
    if (first < 0)
      first = i;
  }
  _activeSources.store(active, std::memory_order_relaxed);
  _firstActiveSource.store(first, std::memory_order_relaxed);
  return true;
}

void MixBus::setPreviewOn(bool on) {
  _previewOn.store(on, std::memory_order_relaxed);
}
