#pragma once
// The Device's recorder of the master output.
//
// Threads: started, stopped, set up and served (idle) on the engine thread; process runs on the
// audio thread inside the Device's block.

#include <QString>
#include <cstdint>

class Recorder {
public:
  virtual ~Recorder() = default;
  /// Starts recording the master output (through the background recorder).
  virtual void start() = 0;
  /// Clears the recording flag and stops the background recorder.
  virtual void stop() = 0;
  /// While recording, hands the block to the background writer and counts its frames.
  virtual void process(const double* left, const double* right, int count) noexcept = 0;
  virtual void setOutputFile(const QString& path) = 0;
  virtual void setBlockSize(unsigned frames) = 0;
  virtual void setSampleRate(double rate) = 0;
  /// Serves pending start and stop requests.
  virtual void idle() = 0;
  /// Frames recorded since the last start.
  virtual int32_t framesRecorded() const = 0;
};
