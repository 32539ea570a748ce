#pragma once
// The Device's recorder of the master output: while switched on it hands every master block to its
// BackgroundRecorder, which writes a 16-bit stereo WAV file, and counts the frames recorded since the
// last start. A failed recording is reported to the engine listener (recordingAborted), whose master
// node answers by switching the recording off.
//
// Threads: process runs on the audio thread and never allocates, locks, logs or touches a file;
// everything else runs on the engine thread. The calls the Device makes are virtual, for the
// test double of its parts.

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/state/RefCounted.h"

class BackgroundRecorder;
class EngineListener;

class Recorder {
public:
  /// listener: told when a recording fails; may be null.
  explicit Recorder(EngineListener* listener);
  /// Ends the background recorder's writer thread and closes an open file.
  virtual ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // --- Engine thread ---

  /// The file the next start records into (an existing file of that name is replaced).
  virtual void setOutputFile(const QString& path);
  /// Restarts the frame count, asks for the file to be opened at the next idle and switches on.
  virtual void start();
  /// Switches off, then asks for the file to be closed at the next idle.
  virtual void stop();
  virtual void setBlockSize(unsigned frames);
  /// The rate of the next file opened.
  virtual void setSampleRate(double rate);
  /// The engine tick: opens or closes the file as requested and reports failures and overruns.
  virtual void idle();
  /// Frames handed over since the last start (also those before the file was open).
  virtual int32_t framesRecorded() const { return _framesRecorded.load(std::memory_order_relaxed); }
  /// Called by the background recorder on the engine thread when a recording failed: logs
  /// "Aborting recording" and sends recordingAborted while the listener lives. The recording stays
  /// switched on until stop.
  void abortRecording();

  // --- Audio thread ---

  /// While switched on, records the block and counts its frames; otherwise does nothing.
  virtual void process(const double* left, const double* right, int count) noexcept;

private:
  // Written by the engine thread (start, stop), read by the audio thread (process): relaxed, a
  // block that sees the switch one block late is harmless.
  std::atomic<bool> _recording{false};
  // Reset by start on the engine thread, added to by process on the audio
  // thread, read by the engine thread: relaxed, a count on its own.
  std::atomic<int32_t> _framesRecorded{0};
  std::unique_ptr<BackgroundRecorder> _background;
  ilx::WeakPtr<EngineListener> _listener;  // engine thread only
};
