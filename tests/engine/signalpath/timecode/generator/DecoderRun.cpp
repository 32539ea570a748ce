/*
 * Renders or silences the signal chunk by chunk, decodes it and logs one entry per chunk. play and
 * silence share the needle position, kept in nominal samples, and the growing log; both return the
 * log index where they began, which callers pass to the analysis methods as a range.
 */
#include "DecoderRun.h"

#include <array>
#include <cmath>
#include <limits>

DecoderRun::DecoderRun(int generation, double startFrame, double sampleRate, bool configure)
    : _generator(generation),
      _decoder(TimecodeDecoder::create(kChunk, sampleRate)),
      _delayChunks((configure ? TimecodeGeneration::get(generation).delay : 128) / kChunk),
      _sampleRate(sampleRate),
      _position(startFrame * _generator.frameLength()) {
  if (configure)
    _decoder->setGeneration(generation);
}

void DecoderRun::feed(const float* left, const float* right, double truth) {
  double speed = 0.0, quality = 0.0, position = 0.0;
  int count = 1;
  _decoder->process(left, right, kChunk, &speed, &quality, &position, &count);
  _chunks.push_back({truth, position, speed, quality});
}

size_t DecoderRun::play(double seconds, double speed, const Alteration& alter) {
  const size_t first = _chunks.size();
  const int chunks = static_cast<int>(std::lround(seconds * _sampleRate / kChunk));
  std::array<float, kChunk> left{}, right{};
  for (int c = 0; c < chunks; ++c) {
    // Taken before render advances the position, so it names the chunk's start.
    const double truth = _position / _generator.frameLength();
    _position = _generator.render(left.data(), right.data(), kChunk, _position, speed, _sampleRate);
    // Noise goes in before the alteration, so an alteration has the last word on the samples.
    if (_noise.stddev() > 0.0f) {
      for (int i = 0; i < kChunk; ++i) {
        left[i] += _noise(_random);
        right[i] += _noise(_random);
      }
    }
    if (alter)
      alter(c, left.data(), right.data());
    feed(left.data(), right.data(), truth);
  }
  return first;
}

size_t DecoderRun::silence(double seconds) {
  const size_t first = _chunks.size();
  const int chunks = static_cast<int>(std::lround(seconds * _sampleRate / kChunk));
  const std::array<float, kChunk> zeros{};
  for (int c = 0; c < chunks; ++c)
    feed(zeros.data(), zeros.data(), _position / _generator.frameLength());
  return first;
}

double DecoderRun::expectedPosition(size_t i) const {
  // The first chunks have no delayed counterpart yet; −1 marks that.
  return i >= static_cast<size_t>(_delayChunks) ? _chunks[i - _delayChunks].truth : -1.0;
}

double DecoderRun::framesUntilLocked(size_t first, size_t end) const {
  size_t locked = end;
  // Walks back from the end to the last bad chunk. For the range 10 to 20 with the last miss at
  // 14, locked ends at 15, so an earlier lock that was lost again does not count. Decrementing
  // inside the condition keeps the unsigned index from wrapping at 0.
  for (size_t i = end; i-- > first;) {
    if (_chunks[i].position < 0.0 || std::fabs(_chunks[i].position - expectedPosition(i)) > 1.0)
      break;
    locked = i;
  }
  // Reached when the last chunk misses or the range is empty.
  if (locked == end)
    return std::numeric_limits<double>::infinity();
  // The absolute value makes the distance positive for reverse play too.
  return std::fabs(_chunks[locked].truth - _chunks[first].truth);
}

int DecoderRun::chunksWithPosition(size_t first, size_t end) const {
  int count = 0;
  for (size_t i = first; i < end; ++i)
    count += _chunks[i].position >= 0.0;
  return count;
}
