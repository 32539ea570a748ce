#pragma once
// The play and cue part of a deck's node (/Engine/DeckN/Deck, created by DeckControl with an empty
// name): the play button, the cue button with its hold-to-preview behaviour and lamp, the main cue
// point, sync and sync master with their lamps, the beat phase and on-beat flash, the song position
// and the elapsed and remaining times, and relative mode and relative speed mode around timecode
// control.
//
// Threads. The handler runs on the thread that changes a state: the engine thread, or the audio
// thread for the real-time states "SetSongPosition", "RelativeSpeedMode" and the deck's
// "ExternalControl"; their reactions call the deck facade and write states, which the real-time
// state map queues. Notifications run on their sender's thread (position and timecode speed from
// the engine thread's idle step, the load results from the loader thread, timecode events from the
// audio thread). Mirrors that cross threads are relaxed atomics; the cue logic runs on the engine
// thread.

#include <atomic>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class DeckWrapper;

class PlayCueControl : public VelkNode, public EngineObserver {
public:
  PlayCueControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck);
  ~PlayCueControl() override;

  void stateChanged(Property* property) override;

  // ---- EngineObserver ----
  void relativeModeChanged(int deck, bool relative) override;
  void relativeSpeedModeOff(int deck) override;
  /// The timecode speed as published.
  void externalSpeedChanged(int deck, double speed) override;
  /// The record started (true) or stopped moving.
  void skipProtectionEnded(int deck, bool moving) override;
  void externalControlChanged(int deck, bool freeWheel) override;
  /// The skip protection confirmed a jump of the record.
  void externalPlayStarted(int deck) override;
  void trackEndReached(int deck) override;
  void positionChanged(int deck, int position, double barPhase, double tempo) override;
  void trackLengthChanged(int deck, int length, double sampleRate) override;
  void trackInfoChanged(int deck, const char* filePath, bool isQuickScratchSample, bool loopActive) override;
  void trackDecoded(int deck) override;
  void trackUnloaded(int deck) override;
  void cuePointChanged(int deck, int position, bool flag) override;
  void playStateChanged(int deck, bool playing) override;
  void samplerRecordModeChanged(int deck, int sampler, int mode) override;
  void externalMasterStopped() override;

private:
  DeckWrapper* _deck() const;
  Property* _create(const char* name, const State& initial, bool observe, bool force, bool listed);
  Property* _observe(const std::string& path);
  void _applyPlay(DeckWrapper& deck, bool on);
  void _stopPlay(bool force);
  void _startCuePreview();
  void _returnToCueAndStop();
  void _cueButton(bool pressed);
  void _updateCueLed();
  void _updateEditability();
  void _updateMasterLeds();
  void _forceRelativeForMaster();
  void _updateTimeDisplays(int position);
  void _invalidateTimes();
  void _timecodeSwitch(bool on);
  void _setRelativeMode(bool on);
  bool _external() const { return _externalControl.load(std::memory_order_relaxed); }

  const int _deckIndex;
  ilx::RefPtr<Property> _play, _cueAction, _setCuePoint, _cueLedStateProperty, _relativeMode, _sync, _syncLedState,
      _deckIsMaster, _songPosition, _setSongPosition, _phase, _onBeat, _stealExternalControl, _relativeSpeedMode,
      _setDeckToSyncMaster, _elapsedTime, _remainingTime;
  // Owned by other nodes.
  ilx::RefPtr<Property> _quantizeTo16th, _autoRelativeSpeedSetting, _controlMode, _masterDeckProperty, _masterDeckSet,
      _unload, _trackHasAnchorsProperty, _speedState, _autoMasterDeckProperty, _deckExternalControl, _sendMidiBeatFlash,
      _speed;

  // ---- mirrors (see the threads note above) ----
  std::atomic<bool> _playing{false};
  std::atomic<bool> _forcePlay{false};
  bool _cueHeld = false;
  bool _previewing = false;
  bool _keepPlayingOnRelease = false;
  bool _cueAway = false;
  bool _cueJumped = false;
  bool _cueSetHere = false;
  int _cueLedState = -1;
  std::atomic<double> _cuePoint{-1.0};
  std::atomic<double> _position{-1.0};
  std::atomic<bool> _trackReady{false};
  std::atomic<int> _trackLength{0};
  std::atomic<double> _sampleRate{44100.0};
  std::atomic<float> _speedRatio{1.0f};
  std::atomic<double> _reportedSpeed{0.0};
  bool _cueSnap = true;
  std::atomic<bool> _externalControl{false};
  std::atomic<bool> _relativeOn{false};
  std::atomic<bool> _relativeForced{false};
  std::atomic<bool> _relativeSpeedOn{false};
  bool _autoRelativeSpeed = false;
  std::atomic<bool> _synced{false};
  std::atomic<int> _masterDeck{0};
  bool _autoMasterDeck = false;
  bool _trackHasAnchors = false;
  bool _beatFlash = false;
  float _lastBeatFraction = 0.0f;
  std::atomic<bool> _samplerRecordPending{false};
  std::atomic<bool> _playingBeforeSampler{false};
  int _timeUpdateCounter = 0;
};
