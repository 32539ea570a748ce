/*
 * Plays generated timecode or silence through a decoder chunk by chunk, and records each result
 * beside the record position it should match.
 */
#include "DecoderRun.h"

#include <array>
#include <cmath>

// _position counts samples, so frame 3000 at a frame length of 512 starts at 1536000; _generator
// must be declared before it.
DecoderRun::DecoderRun(int generation, double startFrame, double sampleRate, bool configure)
    : _generator(generation),
      _decoder(TimecodeDecoder::create(kChunk, sampleRate)),
      _sampleRate(sampleRate),
      _position(startFrame * _generator.frameLength()) {
  if (configure)
    _decoder->setGeneration(generation);
}

void DecoderRun::feed(const float* left, const float* right, double truth) {
  double speed = 0.0, quality = 0.0, position = 0.0;
  // Room for one result; if none is written, the zeros above are recorded.
  int count = 1;
  _decoder->process(left, right, kChunk, &speed, &quality, &position, &count);
  _chunks.push_back({truth, position, speed, quality});
}

size_t DecoderRun::play(double seconds, double speed) {
  const size_t first = _chunks.size();
  // A sample rate of 0 gives no chunks here.
  const int chunks = static_cast<int>(std::lround(seconds * _sampleRate / kChunk));
  std::array<float, kChunk> left{}, right{};
  for (int c = 0; c < chunks; ++c) {
    // Taken before rendering, which moves _position to the chunk's end.
    const double truth = _position / _generator.frameLength();
    _position = _generator.render(left.data(), right.data(), kChunk, _position, speed, _sampleRate);
    feed(left.data(), right.data(), truth);
  }
  return first;
}

size_t DecoderRun::silence(double seconds) {
  const size_t first = _chunks.size();
  const int chunks = static_cast<int>(std::lround(seconds * _sampleRate / kChunk));
  const std::array<float, kChunk> zeros{};
  // The record stands still meanwhile, so play() resumes where it stopped.
  for (int c = 0; c < chunks; ++c)
    feed(zeros.data(), zeros.data(), _position / _generator.frameLength());
  return first;
}
