#pragma once
// Drives one time-stretcher (Velk::TimeStretchKit) for a deck. The stretcher's work runs on a
// worker thread of this deck's own: it feeds the stretcher source frames in chunks, runs each
// chunk's steps and puts the output, a few blocks ahead of play, into a ring of frames indexed on
// the deck's output time line (frame i plays source frame i × factor). The audio thread answers
// each frame from the ring, linear or cubic by the Device's quality flag, and reads as silence with
// status 2 (for the élastique reader to cover) what the ring does not hold: the frames after a
// start or a jump until the stretcher has settled, and frames the worker has not served in time
// (counted as late).
//
// A run is one stretch of the time line the worker renders continuously. The audio thread starts a
// new run where play leaves the ring (a start, a jump, play falling far behind or ahead); the
// worker resets the stretcher for it and places its output so that frame i holds source frame
// i × factor. Within a run the worker keeps the stretcher's input at the ideal place through the
// ratio, as the factor changes and the deck's position shifts.
//
// Threads and what they share (no lock, no wait on the audio thread):
// - process and the setters run on the audio thread (the deck calls them from its block); its state
//   is its own. It tells the worker what changed through _commands (a lock-free queue: the audio
//   thread pushes, the worker pops), and publishes where it plays through _consumer. The worker
//   sleeps on a semaphore whenever it has nothing to render; whoever gives it work (a command, a
//   new stretcher, play running into the lead) posts it when it sleeps, without a lock.
// - the worker thread owns the stretcher, its buffers and its run state; it writes frames into the
//   ring and publishes how far it got through _produced.
// - setSampleRate (any thread but the audio thread) builds a new stretcher and hands it to the
//   worker through _pendingKit; the worker adopts it and bumps _kitEpoch, after which the audio
//   thread starts a new run.
// - ring slots: the worker writes a frame only beyond what the audio thread may still read (below
//   its published low-water mark plus the ring's size), and publishes it with a release store of
//   _produced; the audio thread reads a frame only after an acquire load of _produced shows it, and
//   only from its own low-water mark on, which it raises with a release store of _consumer after it
//   is done with the frames below. So no slot is written and read at once.

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/state/RefCounted.h"
#include "engine/sources/deck/RequestQueue.h"
#include "engine/sources/stretch/ElastiqueGeneric.h"

class Device;
class DirectAccessSource;

class ElastiqueDirect : public ElastiqueGeneric {
public:
  enum Status : int32_t { kNormal = 0, kSmallJump = 1, kNoOutput = 2 };

  /// Output frames after a start or a jump that read as silence while the stretcher settles.
  static constexpr int32_t kCoverFrames = 6144;
  /// Output frames the worker keeps rendered ahead of the furthest frame played.
  static constexpr int32_t kLeadFrames = 2048;
  /// Output frames behind the furthest frame played that the ring keeps for a step back.
  static constexpr int32_t kBackwardsRange = 4096;
  /// Frames beyond what the worker delivered that play still counts as the same run.
  static constexpr int32_t kForwardRange = 2048;
  /// Frames in the ring (a power of two, above the lead, the backward range and one chunk's output).
  static constexpr int32_t kRingFrames = 32768;

  /// mode: the stretcher's mode (the Device's time-stretch mode minus 1); the Device's quality flag
  /// picks the stretcher's engine at each creation. Creates the stretcher for 44100 Hz and starts
  /// the worker.
  ElastiqueDirect(std::shared_ptr<DirectAccessSource> source, int mode, Device* device);
  /// Stops the worker (at once, also from its sleep).
  ~ElastiqueDirect() override;
  ElastiqueDirect(const ElastiqueDirect&) = delete;
  ElastiqueDirect& operator=(const ElastiqueDirect&) = delete;

  void setSampleRate(double rate) override;
  int32_t getLength() const override { return _stretchedLength; }
  void setStretchFactor(double factor, int32_t shift) override;
  void setReverse(bool reverse) override { _reverse = reverse; }
  void setScratching(bool scratching) override { _scratching = scratching; }
  void reset() override {}
  int32_t process(double position, double* left, double* right) override;
  void shiftPosition(int32_t frames) override;
  /// The caller covers a jump to position from this frame on while it keeps asking for the old
  /// place a little longer: the run that then starts within the cover plays from kCoverFrames after
  /// position rather than after its own start, so the cover and the stretcher's silence end
  /// together. The worker renders ahead of play, so it has the frames by then. A run that starts
  /// elsewhere (the old place left the ring) or after the cover keeps its own (audio thread).
  void coverJumpTo(double position);
  void setPitch(double pitch) override { _pitch = pitch; }
  void release() override {}

  /// Whether the worker has rendered at least half its lead beyond the furthest frame played, or
  /// play is about to start a new run, whose start the reader covers (tests and benchmarks that
  /// render faster than real time wait for it; any thread).
  bool served() const;
  /// Frames of a run past its settling that the worker had not delivered when they played (any
  /// thread).
  int64_t lateFrames() const { return _lateFrames.load(std::memory_order_relaxed); }
  /// The times the worker woke from its sleep: it sleeps whenever it has nothing to render and is
  /// woken only when there is (any thread).
  int64_t workerWakeUps() const;
  /// The times a caller had to wake the sleeping worker with a system call: while play moves the
  /// worker looks on its own, so the audio thread posts it only at a start (any thread).
  int64_t workerPosts() const;

private:
  struct Kit;      // the stretcher with its buffers, built off the audio thread
  struct Command;  // what the audio thread tells the worker
  class Worker;

  void _produceFrame(int32_t index, double* left, double* right);
  void _peekFrame(int32_t index, double* left, double* right);
  /// Starts a new run at ring index first (audio thread).
  void _startRun(int32_t first);
  void _push(const Command& command);
  /// The produced end of the current run as the worker last published it.
  int32_t _producedEnd() const;
  void _publishConsumer();
  bool _qualityNormal() const;

  const std::shared_ptr<DirectAccessSource> _source;
  const int _mode;
  ilx::WeakPtr<Device> _device;
  const int32_t _trackLength;
  double _sampleRate = 0.0;  // setSampleRate's thread only

  // Audio thread.
  double _factor = 1.0;
  double _pitch = 1.0;
  int32_t _stretchedLength;
  bool _reverse = false;     // stored for the interface: the worker reads the track forwards
  bool _scratching = false;  // stored for the interface; nothing reads it
  int32_t _status = kNormal;
  int32_t _lastProducedIndex = 0;
  double _sentFactor = -1.0, _sentPitch = -1.0;  // the last values pushed to the worker
  int32_t _indexShift = 0;                       // caller index - ring index: the shifts of the time line so far
  uint32_t _generation = 0;                      // the current run; 0 none
  uint32_t _seenKitEpoch = 0;                    // the worker's stretcher the run was asked of
  bool _resync = true;                           // a command was lost (queue full) or no run yet: start one
  int32_t _runFirst = 0;                         // ring index where the run started
  int32_t _validFrom = 0;                        // ring index from which the run's frames play
  int32_t _coverLeft = 0;                        // frames of coverJumpTo's cover still to come
  int32_t _coverFrom = 0;                        // the ring index it named
  int32_t _furthest = 0;                         // furthest ring index played in the run
  int32_t _keepFrom = 0;                         // low-water mark: ring frames below it may be overwritten
  int32_t _end = 0;                              // the run's produced end as last loaded (refreshed once per frame)
  int32_t _wokenAtEnd = INT32_MAX;               // the produced end at which the worker was last asked for more

  // Audio thread pushes, the worker pops.
  std::unique_ptr<Velk::RequestQueue<Command, 256>> _commands;
  // Written by the audio thread (release), read by the worker and served() (acquire): the run's
  // generation in the high half, the furthest frame played minus the run's first in the low half.
  std::atomic<uint64_t> _consumer{0};
  // Written by the worker (release) after it wrote the frames, read by the audio thread and
  // served() (acquire): the generation of the run it renders in the high half, its produced end
  // minus the run's first in the low half.
  std::atomic<uint64_t> _produced{0};
  // Written by the worker (release) when it adopts a new stretcher, read by the audio thread
  // (acquire) and served().
  std::atomic<uint32_t> _kitEpoch{0};
  // Written by the audio thread when it starts a run, read by served(); relaxed: the stretcher's
  // epoch the run was asked of.
  std::atomic<uint32_t> _runKitEpoch{0};
  // Written by setSampleRate (exchange), taken by the worker (exchange); whoever takes a kit owns it.
  std::atomic<Kit*> _pendingKit{nullptr};
  // Written by the audio thread, read by any thread; relaxed tally.
  std::atomic<int64_t> _lateFrames{0};

  // Written by the worker, read by the audio thread after an acquire of _produced (see above).
  std::unique_ptr<float[]> _ringLeft, _ringRight;

  std::unique_ptr<Worker> _worker;
};
