#pragma once
// What a deck's scratch deck asks of a time-stretch reader: one output frame, or a run of them, at a
// position on the deck's output time line (stretched frames), which the reader maps onto the track
// at the current stretch factor. The jump-based reader and the élastique reader implement it; the
// scratch deck owns one and destroys it through the virtual destructor.
//
// Threads: process, setReverse and setScratching run on the audio thread inside the scratch deck's
// block; the other calls come from the engine thread while the scratch deck keeps the audio thread
// out of the reader (they never run concurrently with process).

#include <cstdint>
#include <memory>

class BeatDetector;
class BeatMap;

class GenericTimeStretchReader {
public:
  virtual ~GenericTimeStretchReader() = default;

  /// The deck's output sample rate.
  virtual void setSampleRate(double rate) = 0;
  /// The track's length in stretched frames.
  virtual int32_t getLength() = 0;
  /// Source frames per output frame (2.0 plays twice as fast); shift is the change of the caller's
  /// output position that the new factor causes.
  virtual void setStretchFactor(double factor, int32_t shift) = 0;
  /// Playing backwards; set before every output frame.
  virtual void setReverse(bool reverse) = 0;
  /// Set while a wheel or scratch movement drives the deck.
  virtual void setScratching(bool scratching) = 0;
  /// Renders the frame at the stretched position into left and right. Audio thread.
  virtual void process(double position, double* left, double* right) = 0;
  /// process for count frames at once, frame i at positions[i] into left[i] and right[i], with the
  /// same values; a reader that can read runs of frames in one go overrides it. Audio thread.
  virtual void processRun(const double* positions, int32_t count, double* left, double* right) {
    for (int32_t i = 0; i < count; ++i)
      process(positions[i], left + i, right + i);
  }
  /// Frames played late: rendered by a fallback because the reader's own rendering had not
  /// delivered them in time (any thread). A reader that renders on the audio thread has none.
  virtual int64_t lateFrames() const { return 0; }
  virtual void setLoopActive(bool active) = 0;
  virtual void setValuePair(int32_t first, int32_t second) = 0;
  /// The track's beat map, kept alive by the reader.
  virtual void setBeatMap(std::shared_ptr<BeatMap> map) = 0;
  /// The track's beat grid.
  virtual void setBeatDetector(std::shared_ptr<BeatDetector> detector) = 0;
  /// The tempo sync moved the caller's output position by frames: what is heard moves with it at
  /// once, through a short cross-fade, rather than being left behind to drift back over seconds.
  virtual void alignPosition(int32_t frames) = 0;
  /// A playback rate applied on top of the stretch factor (1.0 unless changed).
  virtual void setRate(double rate) = 0;
  /// Makes a reader with its own stretcher fall back to plain reading while set.
  virtual void setForceBasic(bool force) = 0;
  /// Called just before the owner destroys the reader.
  virtual void release() = 0;
};
