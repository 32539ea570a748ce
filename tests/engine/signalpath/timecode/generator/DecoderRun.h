#pragma once
// Plays a generated timecode signal into a TimecodeDecoder in 64-frame chunks, the way a deck's signal
// path feeds it, and records per chunk the record position the signal came from and what the decoder
// made of it.

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "TimecodeGenerator.h"
#include "engine/signalpath/timecode/TimecodeDecoder.h"

struct DecodedChunk {
  /// Record position, in timecode frames, at the start of the chunk.
  double truth;
  double position;
  double speed;
  double quality;
};

class DecoderRun {
public:
  static constexpr int kChunk = 64;

  /// A fresh decoder set to generation (unless configure is false) at sampleRate; the record starts
  /// at startFrame.
  DecoderRun(int generation, double startFrame, double sampleRate = 44100.0, bool configure = true);

  /// Changes a chunk of the signal before the decoder gets it: chunk counts from 0 in each play.
  using Alteration = std::function<void(int chunk, float* left, float* right)>;

  /// Plays seconds at speed, each chunk altered when given; returns the index of the first chunk
  /// played.
  size_t play(double seconds, double speed, const Alteration& alter = {});
  /// From now on play adds white noise of this rms to each channel.
  void setNoise(double rms) { _noise = std::normal_distribution<float>(0.0f, static_cast<float>(rms)); }
  /// Silence (the needle lifted) for seconds; the record position stays.
  size_t silence(double seconds);
  /// Moves the needle by frames.
  void jump(double frames) { _position += frames * _generator.frameLength(); }
  /// Feeds one chunk of the given signal.
  void feed(const float* left, const float* right, double truth);

  /// The record position the decoder's output of chunk i refers to: the input reaches its detector
  /// through the generation's delay line.
  double expectedPosition(size_t i) const;
  /// Frames of signal from chunk first until positions hold within one frame of the expected ones
  /// through chunk end (exclusive) for good; infinity when they never do.
  double framesUntilLocked(size_t first, size_t end) const;
  /// Number of chunks in [first, end) with a position.
  int chunksWithPosition(size_t first, size_t end) const;

  TimecodeDecoder& decoder() { return *_decoder; }
  TimecodeGenerator& generator() { return _generator; }
  const std::vector<DecodedChunk>& chunks() const { return _chunks; }
  /// Seconds of nominal input per chunk at this run's rate.
  double frameSeconds() const { return _generator.frameLength() / TimecodeGenerator::kNominalRate; }

private:
  TimecodeGenerator _generator;
  std::unique_ptr<TimecodeDecoder> _decoder;
  int _delayChunks;
  double _sampleRate;
  double _position;
  std::vector<DecodedChunk> _chunks;
  std::mt19937 _random{1};
  std::normal_distribution<float> _noise{0.0f, 0.0f};
};
