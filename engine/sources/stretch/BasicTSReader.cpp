/*
 * Reads a source one frame per output frame and cross-fades back towards position × factor when it
 * strays. The last output position and the source position form a pair: each read adds the
 * caller's step to the source position and stores both, so results depend on the order of reads.
 */
#include "engine/sources/stretch/BasicTSReader.h"

#include <cstdlib>

#include "engine/sources/DirectAccessSource.h"

BasicTSReader::BasicTSReader(std::shared_ptr<DirectAccessSource> source)
    : _source(std::move(source)), _stretchedLength(_source ? _source->length() : 0) {}

void BasicTSReader::resetPosition(int32_t position) {
  _lastPosition = position;
  _fade = 0.0;
  _sourcePosition = static_cast<int32_t>(position * _factor);
}

void BasicTSReader::alignPosition(int32_t frames) {
  if (frames == 0)
    return;
  // Moving the last position too makes the next read an ordinary step: from 1000 moved by 300, a
  // read at 1301 advances the source by 1.
  _lastPosition += frames;
  // To the ideal place of the moved position, which also ends any drift left from before.
  _fadeSourcePosition = static_cast<int32_t>(_lastPosition * _factor);
  if (_fade == 0.0)
    _fade = kFadeStep;
}

// The factor divides the length, so it must not be zero: 1000 source frames at 1.25 give 800.
void BasicTSReader::setStretchFactor(double factor, int32_t) {
  _factor = factor;
  _stretchedLength = static_cast<int32_t>((_source ? _source->length() : 0) / factor);
}

void BasicTSReader::readFrameAt(int32_t position, double* left, double* right) {
  const int32_t target = static_cast<int32_t>(position * _factor);
  // After a jump the step counts as 0: with last position 500 and source position 800, position
  // 501 reads frame 801, but 5000 reads 800.
  if (std::abs(position - _lastPosition) > kJumpThreshold)
    _lastPosition = position;
  const int32_t main = position - _lastPosition + _sourcePosition;
  if (_fade > 0.0) {
    const int32_t fade = position - _lastPosition + _fadeSourcePosition;
    double mainLeft = 0, mainRight = 0, fadeLeft = 0, fadeRight = 0;
    _source->readFrame(main, _reverse, &mainLeft, &mainRight);
    _source->readFrame(fade, _reverse, &fadeLeft, &fadeRight);
    *left = (1.0 - _fade) * mainLeft + _fade * fadeLeft;
    *right = (1.0 - _fade) * mainRight + _fade * fadeRight;
    _sourcePosition = main;
    _fadeSourcePosition = fade;
    _lastPosition = position;
    _fade += kFadeStep;
    if (_fade >= 1.0) {
      _fade = 0.0;
      _sourcePosition = _fadeSourcePosition;
    }
    return;
  }
  _source->readFrame(main, _reverse, left, right);
  _sourcePosition = main;
  _lastPosition = position;
  // At factor 1.1 from position 0, this starts a fade after about 10,000 frames.
  if (std::abs(target - main) > kMaxDrift) {
    _fadeSourcePosition = target;
    _fade = kFadeStep;
  }
}

void BasicTSReader::readInterpolated(double position, double* left, double* right) {
  const int32_t first = static_cast<int32_t>(position);
  double firstLeft = 0, firstRight = 0, secondLeft = 0, secondRight = 0;
  readFrameAt(first, &firstLeft, &firstRight);
  // This second read also advances a running fade, so it ends after half as many calls.
  readFrameAt(first + 1, &secondLeft, &secondRight);
  const double t = position - first;
  *left = (1.0 - t) * firstLeft + t * secondLeft;
  *right = (1.0 - t) * firstRight + t * secondRight;
}
