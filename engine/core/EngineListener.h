#pragma once
// The engine's one notification sink. The audio objects report through it and it forwards every
// notification, unchanged except quickCueChanged, to each registered EngineObserver in registration
// order. It is also where engine-side objects find the state map (for "/Constants/" values) and the
// EngineWrapper.
//
// Threads: a notification runs on its sender's thread (the audio thread, the engine thread, decode
// threads, the recorder and MIDI threads) and walks the observer list without a lock and without
// allocating. Observers are registered on other threads meanwhile (the audio-device node registers
// after the engine is initialised), so the list is append-only: entries live in fixed segments that
// never move, a registration fills the entry (and, when needed, a new segment) before it publishes
// the new count with a release store, and a walk reads the count with an acquire load and visits
// only the entries below it. Registrations serialise among themselves on a mutex that no
// notification touches.

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"

class EngineWrapper;
class StateMap;

class EngineListener : public virtual ilx::refcounted {
public:
  explicit EngineListener(StateMap* stateMap);
  ~EngineListener() override;

  /// Appends an observer (twice registered is called twice); there is no removal. False, with a
  /// critical message, when the list is full.
  bool addObserver(EngineObserver* observer);
  /// The number of registered observers.
  int observerCount() const { return _count.load(std::memory_order_acquire); }

  void setEngineWrapper(EngineWrapper* wrapper);
  /// The held EngineWrapper (null until the start-up sets it).
  EngineWrapper* engineWrapper() const;
  StateMap* stateMap() const;

  /// While muted every notification is dropped (the engine mutes before it tears the tree down).
  void setMuted(bool muted) { _muted.store(muted, std::memory_order_release); }

  // ---- the notifications (see EngineObserver) ------------------------------------------------------
  virtual void masterBeatChanged(int deck, int quarter, double tempo, double beatPhase);
  virtual void relativeModeChanged(int deck, bool relative);
  virtual void relativeSpeedModeOff(int deck);
  virtual void speedUpdate(int deck, int unused, double speed, double referenceSpeed);
  virtual void externalSpeedChanged(int deck, double speed);
  virtual void skipProtectionEnded(int deck, bool resumed);
  virtual void speedChanged(int deck, double speed, int flag, double referenceSpeed);
  virtual void bpmChanged(int deck, double bpmAtPosition, int unused, double bpm);
  virtual void externalControlChanged(int deck, bool on);
  virtual void externalPlayStarted(int deck);
  virtual void trackEndReached(int deck);
  virtual void clockModeChanged(int deck, bool on);
  virtual void positionChanged(int deck, int position, double barPhase, double tempo);
  virtual void trackLengthChanged(int deck, int length, double sampleRate);
  virtual void levelsChanged(int deck, const float* levels, int count);
  virtual void beatMapData(int deck, const char* data, int size);
  virtual void trackInfoChanged(int deck, const char* filePath, bool flag, bool looping);
  virtual void reserved18(int value);
  virtual void reserved19(int value);
  virtual void trackDecoded(int deck);
  virtual void trackUnloaded(int deck);
  virtual void loopStartChanged(int deck, int position);
  virtual void loopEndChanged(int deck, int position);
  virtual void loopChanged(int deck);
  virtual void quickCueChanged(int deck, int index, int position, bool set);
  virtual void quickCuesChanged(int deck);
  virtual void cuePointChanged(int deck, int position, bool flag);
  virtual void midiClockStartPendingChanged(int pending);
  virtual void playStateChanged(int deck, bool playing);
  virtual void samplerLoaded(int sampler);
  virtual void samplerUnloaded(int sampler);
  virtual void samplerRecordingStarted(int sampler);
  virtual void samplerRecordingStopped(int sampler);
  virtual void samplerPositionChanged(int sampler, double position);
  virtual void samplerEndReached(int sampler);
  virtual void samplerStopped(int sampler);
  virtual void samplerRecordModeChanged(int deck, int sampler, int mode);
  virtual void volumeClipped(int deck, bool clipped);
  virtual void volumeMeter(int deck, double level);
  virtual void effectChainStateChanged(int deck, int place, bool notChained);
  virtual void effectValueChanged(int deck, int place, double value);
  virtual void effectKnobLabelChanged(int deck, int place, const char* text);
  virtual void effectKnobToolTipChanged(int deck, int place, const char* text);
  virtual void effectKnobValueTextChanged(int deck, int place, const char* text);
  virtual void effectButtonLabelChanged(int deck, int place, const char* text);
  virtual void effectButtonToolTipChanged(int deck, int place, const char* text);
  virtual void vstVisibilityChanged(int deck, bool visible);
  virtual void vstWindowActiveChanged(int deck, bool active);
  virtual void vstHostStarted(int deck);
  virtual void vstHostFinished(int deck, bool crashed);
  virtual void setVstLearned(int deck, int index, double value);
  virtual void vstParameterTracked(int deck, int index, double value);
  virtual void vstKeyTriggered(int field0, int field1, int field2, int field3, int field4);
  virtual void vstCapsLockTriggered(int state);
  virtual void masterLevelChanged(double level);
  virtual void cueLevelChanged(double level);
  virtual void masterLimiterChanged(int limiting);
  virtual void cueLimiterChanged(int limiting);
  virtual void recordingAborted();
  virtual void reserved59(int value);
  virtual void syncStateChanged(int deck, bool synced, bool isMaster);
  virtual void syncModeChanged(int mode);
  virtual void reserved62(double first, double second);
  virtual void panelQuitRequested();
  virtual void masterTempoChanged(double bpm);
  virtual void reserved65(int first, int second);
  virtual void externalMasterStopped();
  virtual void calibrationDataChanged(int deck, double a, double b, double c);
  virtual void analysisProgress(double fraction);
  virtual void trackPreviewPositionChanged(double position, double fraction);
  virtual void beatGridChanged(int deck);
  virtual void recordingTimeChanged(unsigned frames);
  virtual void masterDeckChanged(int deck);
  virtual void keyLockLateFramesChanged(int deck, long long frames);

  static constexpr int kSegmentSize = 64;
  static constexpr int kMaxSegments = 64;

private:
  template <class Call>
  void _notify(Call call) {
    if (_muted.load(std::memory_order_acquire))
      return;
    const int count = _count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
      call(_segments[i / kSegmentSize][i % kSegmentSize]);
  }

  ilx::RefPtr<EngineWrapper> _engineWrapper;  // engine thread only
  // Entry i lives in _segments[i / kSegmentSize]; a segment and its entries are written before the
  // count that covers them is published, and never change afterwards.
  std::array<std::unique_ptr<EngineObserver*[]>, kMaxSegments> _segments;
  std::atomic<int> _count{0};
  std::mutex _registerLock;  // serialises addObserver; notifications never take it
  ilx::RefPtr<StateMap> _stateMap;
  std::atomic<bool> _muted{false};  // written by the engine thread, read by every sender
};
