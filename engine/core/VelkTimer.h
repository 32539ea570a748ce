#pragma once
// The engine's clock. It counts engine time in seconds from the lengths of the audio blocks the host
// drives (or, while the host delivers blocks longer than a tenth of a second, from a 100 ms Qt
// timer), and at every engine tick publishes the beat-flash states that make buttons blink in time
// (one per deck, "/Engine/DeckN/Deck/ButtonFlashState", and one global,
// "/Engine/Master/GlobalButtonFlashState") and hands the time to every registered TimeReceiver.
// MIDI output assignments ask it for beat flashes through small counted handles, which read the
// beat phases live.
//
// Threads:
// - audioTick runs on the audio thread and only moves atomics (time and beat phases): the flash
//   properties are set by tick on the engine thread, so the audio thread never builds a state. The
//   panel hears of a change only at the engine's next tick anyway.
// - internalUpdateTime (the Qt timer) and tick run on the engine thread. A time step never waits:
//   when a step is already running on the other thread, the new step's seconds are carried into
//   the next step instead (_stepping, _carrySeconds).
// - The deck tempo, play and phase copies are written by stateChanged on whichever thread assigns
//   those properties and read by the time steps and the flash handles: relaxed atomics, each value
//   on its own.
// - Receivers are registered and removed from any thread but the audio thread, through a request
//   queue that several threads may fill (guarded by _requestLock, never held while a receiver runs).
//   tick applies the requests and walks the receivers while holding _walkLock; a removal made from
//   another thread waits on _walkLock for a running walk to end, so once removeTimeReceiver returns
//   the receiver is never called again. A receiver with a pending removal is skipped by the walk.
// - time() and the flash handles read atomics only and may be called from any thread.
// - tick also logs the failed checks the audio thread counted (RealTimeAssert.h).

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"

class StateMap;

class VelkTimer : public QObject, public Property::Observer, public virtual ilx::refcounted {
  Q_OBJECT
public:
  static constexpr int kDeckCount = 4;
  /// The index of the master flash handle.
  static constexpr int kMasterFlash = 4;

  /// A receiver of the engine time. Its destructor removes it from the timer it was registered
  /// with; a receiver that may be destroyed while the engine thread ticks must remove itself in its
  /// own destructor, before its derived parts are gone.
  class TimeReceiver {
  public:
    TimeReceiver() = default;
    TimeReceiver(const TimeReceiver&) = delete;
    TimeReceiver& operator=(const TimeReceiver&) = delete;
    virtual ~TimeReceiver();
    /// Engine time in seconds and the seconds since the previous tick (engine thread).
    virtual void updateTime(double time, double elapsed, VelkTimer* timer) = 0;

  private:
    friend class VelkTimer;
    ilx::WeakPtr<VelkTimer> _timer;
  };

  /// A beat-flash source for deck 0 to 3 or the master (kMasterFlash). It outlives the timer and
  /// then reads on.
  class BeatFlash : public virtual ilx::refcounted {
  public:
    BeatFlash(int index, VelkTimer* timer) : _index(index), _timer(timer) {}
    /// Whether the flash is in the first half of its beat (of its second, for the master).
    bool isBeatFlashOn() const;
    int index() const { return _index; }

  private:
    const int _index;
    ilx::WeakPtr<VelkTimer> _timer;
  };

  explicit VelkTimer(StateMap* stateMap);
  ~VelkTimer() override;

  /// Registers a receiver (once) at the next tick; any thread but the audio thread.
  void addTimeReceiver(TimeReceiver* receiver);
  /// Unregisters every registration of a receiver; it is not called once this returns (called
  /// from another thread than the engine thread, this waits for a running walk to end). Any thread
  /// but the audio thread.
  void removeTimeReceiver(TimeReceiver* receiver);

  /// One audio block of blockSeconds has been processed (audio thread).
  void audioTick(double blockSeconds);
  /// The engine idle step: runs the Qt timer as wanted, publishes the flash states, applies
  /// registrations and calls the receivers.
  void tick();
  /// The engine time in seconds now (any thread).
  double time() const;
  /// While the panel pipes hang, time advances but flashes and receivers rest (any thread).
  void setPipeHang(bool hang) { _pipeHang.store(hang, std::memory_order_release); }
  /// Whether the Qt timer does the time steps (engine thread).
  bool isQtTimerRunning() const { return _qtTimer.isActive(); }

  /// The flash handle for a MIDI output assignment's property path: a path naming "DeckN" gives
  /// that deck (or deckOverride when it is 0 to 3), anything else the master.
  ilx::RefPtr<BeatFlash> flashSourceForPath(const QString& path, int deckOverride);

  /// Keeps the deck tempo, play and phase copies.
  void stateChanged(Property* property) override;

private slots:
  void internalUpdateTime();

private:
  struct Request {
    bool add;
    TimeReceiver* receiver;
  };
  struct Deck {
    ilx::RefPtr<Property> bpmProperty;
    ilx::RefPtr<Property> playProperty;
    ilx::RefPtr<Property> phaseProperty;
    ilx::RefPtr<Property> flashProperty;
    std::atomic<double> bpm{120.0};
    std::atomic<bool> playing{false};
    std::atomic<double> phase{0.0};            // bar phase 0..1 while playing
    std::atomic<double> freeRunningBeat{0.0};  // beats within the current beat, 0..1
  };

  void _update(double seconds);
  bool _deckFlashOn(int deck) const;
  bool _masterFlashOn() const;
  void _publishFlashes();
  static void _publishFlash(Property* property, bool on);
  double _clockMs() const;
  void _applyRequests();
  bool _removalPending(TimeReceiver* receiver);

  ilx::RefPtr<StateMap> _stateMap;
  const std::chrono::steady_clock::time_point _clockStart;
  Deck _decks[kDeckCount];
  ilx::RefPtr<Property> _globalFlashProperty;
  ilx::RefPtr<BeatFlash> _flashes[kDeckCount + 1];
  std::atomic<double> _freeRunningMaster{0.0};  // seconds within the current second, 0..1
  std::atomic<double> _currentTime{0.0};        // written by the step in progress, read anywhere
  std::atomic<double> _lastUpdateWallMs{0.0};
  std::atomic<double> _carrySeconds{0.0};  // seconds of steps that met a running step
  std::atomic_flag _stepping = ATOMIC_FLAG_INIT;
  std::atomic<bool> _pipeHang{false};
  std::atomic<bool> _qtTimerWanted{false};   // audio thread asks, tick decides
  std::atomic<bool> _qtTimerRunning{false};  // tick writes, audio thread reads
  QTimer _qtTimer;
  double _lastTickTime = 0.0;  // engine thread only

  std::mutex _requestLock;  // guards _requests and _pendingRemovals' matching entries
  std::vector<Request> _requests;
  std::atomic<int> _pendingRemovals{0};
  std::mutex _walkLock;  // held by tick while it applies requests and walks the receivers
  std::atomic<std::thread::id> _walkingThread{};
  std::vector<TimeReceiver*> _receivers;  // only under _walkLock
  std::vector<TimeReceiver*> _active;     // the walk's copy, only under _walkLock
};
