#pragma once
// Writes the stereo stream that the audio thread hands over block by block into a WAV file, without
// the audio thread ever waiting for the disk: push copies the block into a CircularBuffer and wakes
// the writer thread ("BackGroundRecorder"), which converts the frames and writes them. Start and stop
// are requested from the control path and carried out by applyPendingRequests on the engine thread,
// which opens and closes the files while the writer thread does not run. The master recorder
// records 16-bit integer files; a sampler records 32-bit floating-point files and has the finished
// file loaded back into its own source.
//
// Threads:
// - Audio thread: push only. It reads _accepting and _blockSize, stores into the ring, counts a
//   refused block in _droppedBlocks and posts _wake; no lock, no allocation, no log, no file access.
// - Writer thread: waits on _wake and drains the ring through _writer into the file. It never logs
//   and never calls the owner: a failed write only sets _writeFailed and ends the thread.
// - Engine thread: everything else. It touches _writer, the staging blocks and the ring's reading
//   side only while the writer thread does not run (it ends the thread and waits for it first).
//   Reports go to JUCE's logger, which the engine forwards to its log.

#include <semaphore.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/audio/CircularBuffer.h"

namespace juce {
class AudioFormatWriter;
}
class Recorder;
class TimeStretchableAudioSource;

class BackgroundRecorder {
public:
  /// Names the source a finished recording is loaded into, asked when the stop is carried out (a
  /// tick after it was requested, when the owner may have replaced its source); null loads nothing.
  using LoadTarget = std::function<TimeStretchableAudioSource*()>;

  /// is32Bit: 32-bit float files, else 16-bit integer; owner: told of a failed recording (null for
  /// none).
  BackgroundRecorder(bool is32Bit, Recorder* owner);
  /// Ends the writer thread and closes an open file, with the frames still queued.
  ~BackgroundRecorder();
  BackgroundRecorder(const BackgroundRecorder&) = delete;
  BackgroundRecorder& operator=(const BackgroundRecorder&) = delete;

  // --- Settings (engine thread) ---

  /// The file the next started recording writes (an existing one is replaced); empty for none.
  void setOutputFile(const QString& path);
  /// The file setOutputFile named.
  QString outputFile() const { return _outputPath; }
  /// The sample rate of the next file opened.
  void setSampleRate(double rate);
  /// The largest block push accepts; sizes the writer's staging blocks, pausing a running writer
  /// thread while they are replaced.
  void setBlockSize(unsigned frames);

  // --- Recording (audio thread) ---

  /// Queues one block while a recording runs; a block that does not fit into the queue is dropped
  /// whole and counted for the next applyPendingRequests. Blocks pushed while no recording runs are
  /// ignored.
  void push(const double* left, const double* right, int numSamples) noexcept;
  /// Frames queued and not yet written (any thread; a snapshot).
  int queuedFrames() const noexcept { return _ring.count(); }

  // --- Requests (engine thread) ---

  /// Ends the writer thread and marks a start as pending.
  void requestStart();
  /// Ends the writer thread and marks a stop as pending.
  void requestStop();
  /// The same; the finished file is then loaded into the source target names at that moment, looped
  /// when loop is set, with recordedBpm as its tempo (else -1), loop switched to loop and key lock on.
  void requestStop(LoadTarget target, bool loop, double recordedBpm);
  /// Carries out what is pending, in this order: reports the blocks dropped since the last call;
  /// closes the file after a failed write and tells the owner; a stop (writing the queued frames,
  /// closing the file, loading it into the target); a start (replacing the file, opening it and
  /// starting the writer thread, or reporting why not and telling the owner).
  void applyPendingRequests();

private:
  class WriterThread;

  /// Runs on the writer thread until asked to end or a write fails.
  void _run();
  /// Converts and writes up to one staging block of queued frames; false when the write failed.
  bool _writeChunk();
  /// Stops accepting blocks and ends the writer thread.
  void _stopWriter();
  /// Ends the writer thread, waiting for it (at once when it does not run).
  void _endWriterThread();
  /// Writes the queued frames, closes the file and loads it into the target; false, after reporting
  /// it, when writing the queued frames failed.
  bool _finishFile();
  /// Opens the output file and starts the writer thread; false, after reporting why, on failure.
  bool _startFile();
  /// Stores one report for JUCE's logger.
  static void _log(const QString& text);

  const bool _is32Bit;
  Recorder* const _owner;

  // Engine thread only.
  QString _outputPath;
  double _sampleRate = 44100.0;
  bool _startPending = false;
  bool _stopPending = false;
  LoadTarget _loadTarget;
  bool _loadLoop = false;
  double _loadBpm = -1.0;

  // Written by setBlockSize on the engine thread while no block is processed, read by push.
  std::atomic<int> _blockSize{0};
  // The writer's conversion blocks (left, right), one kind used per recorder; replaced only while
  // the writer thread does not run; used by the writer thread while it runs, else the engine thread.
  std::vector<int32_t> _intBlocks[2];
  std::vector<float> _floatBlocks[2];
  // The open file's writer (it owns the file stream), or null; same owners as the staging blocks.
  std::unique_ptr<juce::AudioFormatWriter> _writer;

  CircularBuffer _ring;
  // Whether push stores blocks: set by the engine thread just before the writer thread starts,
  // cleared by it before the thread is ended and by the writer thread when a write fails; read by
  // push (acquire, so a stored block is one the running writer will see).
  std::atomic<bool> _accepting{false};
  // Blocks push refused because the ring was full: added to by push, taken by the engine thread.
  std::atomic<uint32_t> _droppedBlocks{0};
  // Set by the writer thread when a write fails (release); taken by the engine thread (acquire).
  std::atomic<bool> _writeFailed{false};
  // Posted by push after each stored block and by _stopWriter; waited on by the writer thread.
  // sem_post takes no lock: at most one futex wake when the writer sleeps.
  sem_t _wake;

  std::unique_ptr<WriterThread> _thread;
};
