#pragma once
// One stereo time-stretcher for a deck, driven in chunks: the caller asks how many input frames the
// next chunk needs, feeds them, runs the chunk's processing in a reported number of small steps
// (which a caller may spread over time), then fetches the chunk's output.
//
// Behind it runs Rubber Band in real-time mode, single-threaded: the "finer" engine for quality
// NORMAL, the "faster" one for ECONOMY. Everything that allocates happens in create(): buffers,
// the stretcher's maximum process size, and a pass through the extreme factors so that later
// factor changes find their buffers sized. reset, setStretchAndPitch (factor changes),
// framesNeeded, feed, numberOfSteps, processStep, fetch and latency then neither allocate, lock
// nor log.
//
// Time line: after a reset the stretcher is primed with its preferred start pad and its start
// delay is cut from its output, so its output is aligned with the input; in front of it the kit
// puts as much silence as its look-ahead (latency(), in input frames) lasts at the factor. fetch
// then delivers output up to the frame that belongs to input frame fed - latency(), so output
// frame k of a time line is input frame k * factor - the latency of its start. Should the
// stretcher hold back more input than that, fetch delivers what it has and latency() grows by
// the difference: delivery waits, the content never moves.
//
// Threads: one thread at a time uses an instance (a deck's stretch worker; the thread that creates
// it hands it over).

#include <cstdint>
#include <memory>
#include <vector>

namespace RubberBand {
class RubberBandStretcher;
}

namespace Velk {

class TimeStretchKit {
public:
  enum class Engine { Finer, Faster };

  /// Most frames one fetch delivers.
  static constexpr int kMaxFetchFrames = 16384;
  /// Most frames one feed takes.
  static constexpr int kMaxFeedFrames = 16384;
  /// Input frames the stretcher processes in one step.
  static constexpr int kStepFrames = 256;
  /// Stretch factors (input frames per output frame) an instance works with. Above 8 the finer
  /// engine reads beyond its buffers; above 5 the faster one changes its window, which allocates.
  static constexpr double kMinFactor = 0.1;
  static constexpr double kMaxFinerFactor = 8.0;
  static constexpr double kMaxFasterFactor = 5.0;

  /// A new instance for channels (only 2) at sampleRate (8000 to 192000 Hz), or null when those
  /// are outside what it handles. The engine sets the sound; every mode sounds the same.
  static std::unique_ptr<TimeStretchKit> create(int channels, float sampleRate, int mode, Engine engine);
  ~TimeStretchKit();
  TimeStretchKit(const TimeStretchKit&) = delete;
  TimeStretchKit& operator=(const TimeStretchKit&) = delete;

  /// Clears all internal state; the next feed starts a new time line.
  void reset();
  /// From the next chunk on: stretch = output frames per input frame (1 / factor), limited to the
  /// factors from kMinFactor to maxFactor(); pitch = 1.0 for none, limited to 0.5 to 2. A pitch
  /// change re-tunes the stretcher's resampler, which may allocate: only the factor may change on
  /// the audio thread.
  void setStretchAndPitch(float stretch, float pitch);
  /// The largest factor this instance uses.
  double maxFactor() const { return _maxFactor; }
  /// Input frames the next chunk wants (at least 1, at most kMaxFeedFrames).
  int framesNeeded() const;
  /// Takes the chunk's input (frames beyond kMaxFeedFrames are ignored); replaces a chunk whose
  /// steps have not all run.
  void feed(const float* left, const float* right, int frames);
  /// Steps the fed chunk needs.
  int numberOfSteps() const;
  /// Runs the next step of the fed chunk; nothing when all ran.
  void processStep();
  /// Writes the output ready for the chunks fed so far into left and right (room for
  /// kMaxFetchFrames each) and returns its frame count.
  int fetch(float* left, float* right);
  /// The look-ahead of the time line in input frames (see the header comment).
  double latency() const { return _latency; }

private:
  TimeStretchKit(std::unique_ptr<RubberBand::RubberBandStretcher> stretcher, double maxFactor);
  void _warmUp();
  void _startTimeLine();
  void _collectOutput();

  std::unique_ptr<RubberBand::RubberBandStretcher> _stretcher;
  const double _maxFactor;
  double _factor = 1.0;  // input frames per output frame last sent
  double _pitch = 1.0;

  // The fed chunk, start pad included, and how far its steps got.
  std::vector<float> _inLeft, _inRight;
  int _inFrames = 0;
  int _inDone = 0;

  // Output the stretcher produced and fetch has not delivered: a ring of _outLeft.size() frames.
  std::vector<float> _outLeft, _outRight;
  int _outStart = 0;
  int _outCount = 0;
  std::vector<float> _retrieveLeft, _retrieveRight;  // one step's output

  // The time line since the last reset.
  bool _fresh = true;       // no input fed since the reset
  int _dropLeft = 0;        // start-delay frames still to cut from the stretcher's output
  int _silenceLeft = 0;     // leading silence still to deliver
  double _fed = 0.0;        // input frames fed since the reset
  double _delivered = 0.0;  // input frame the next delivered output frame belongs to
  double _latency = 0.0;
};

}  // namespace Velk
