#pragma once
// The Device's recorder of the master output.
//
// Threads: started and stopped on the engine thread.

class Recorder {
public:
  virtual ~Recorder() = default;
  /// Starts recording the master output (through the background recorder).
  virtual void start() = 0;
  /// Clears the recording flag and stops the background recorder.
  virtual void stop() = 0;
};
