#pragma once
// The node /Engine/DeckN/Deck of one deck: the track ("TrackName" loads it), the transport buttons
// other than play and cue, timecode control and its control input, the key shift with its lock, the
// platter clock, anchoring at the now line and instant doubling. It creates the deck's other nodes
// as children with an empty name, so that their states share its path, and turns engine
// notifications back into its states.
//
// Threads. The handler runs on the thread that changes a state: the engine thread, or the audio
// thread for the real-time states "ExternalControl" and "SetExternalControlChannelExclusively", whose
// reactions only flip mirrors and write states (which the real-time state map queues without
// allocating). Notifications run on their sender's thread; the track announcement (trackInfoChanged)
// and the load results (trackDecoded, trackUnloaded) come from the track-loading thread and are only
// noted there: the node acts on them at the next engine tick (updateTime), the announcement first
// and the load results in the order they arrived per deck, so that the states change and the
// doubling's settings copy runs on the engine thread. The announcement's artist and title are read
// from the metadata record on the loader thread, which may read the file. Mirrors written by one thread and read by
// another are relaxed atomics.

#include <QString>
#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/SimpleFilter.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"

class DeckWrapper;
class EngineWrapper;
class LoopControl;
class PlayCueControl;
class QuickCueControl;
class ScratchWheelControl;
class SpeedControl;

class DeckControl : public VelkNode, public EngineObserver, public VelkTimer::TimeReceiver {
public:
  static constexpr int kDecks = 4;

  DeckControl(Node* parent, int deck, EngineListener* listener, StateMap* stateMap, VelkTimer* timer);
  ~DeckControl() override;

  void stateChanged(Property* property) override;
  /// The engine tick: applies the load results noted since the last tick.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void externalControlChanged(int deck, bool freeWheel) override;
  void positionChanged(int deck, int position, double barPhase, double tempo) override;
  void keyLockLateFramesChanged(int deck, long long frames) override;
  void trackLengthChanged(int deck, int length, double sampleRate) override;
  void trackInfoChanged(int deck, const char* filePath, bool isQuickScratchSample, bool loopActive) override;
  void trackDecoded(int deck) override;
  void trackUnloaded(int deck) override;
  void playStateChanged(int deck, bool playing) override;

  PlayCueControl* playCueControl() const { return _playCue.get(); }

private:
  /// The deck's forwarder, or null while the facade or its Device is missing.
  DeckWrapper* _deck() const;
  Property* _create(const char* name, const State& initial, bool observe, bool force, bool listed);
  Property* _deckState(int deck, const char* name) const;
  void _loadTrack(DeckWrapper& deck);
  void _keyLock(DeckWrapper& deck, bool on);
  void _setKey(DeckWrapper& deck, double semitones);
  double _currentKey() const;
  void _startDoubling();
  void _copyDoublingSettings();
  void _updateDoubleInstanceEnabled();
  void _onTrackLoaded(int deck);
  void _onTrackUnloaded(int deck);
  void _applyAnnouncement();
  void _clearNames();

  const int _deckIndex;
  ilx::RefPtr<VelkTimer> _timer;
  ilx::RefPtr<SpeedControl> _speed;
  ilx::RefPtr<ScratchWheelControl> _scratchWheel;
  ilx::RefPtr<PlayCueControl> _playCue;
  ilx::RefPtr<QuickCueControl> _quickCue;
  ilx::RefPtr<LoopControl> _loop;
  ilx::RefPtr<SimpleFilter> _keyFilter{new SimpleFilter};

  ilx::RefPtr<Property> _buttonFlashState, _trackName, _artistName, _songName, _loadTrackToDeck, _unload,
      _deckPlaysQuickScratchSample, _externalControl, _setExternalControlChannelExclusively, _deckOwnsTimeCodeChannel,
      _timecodeChannel, _seekForward, _seekBackward, _seekTrackEnd, _seekTrackStart, _nudgeForward, _nudgeBackward,
      _nudgePhaseForward, _nudgePhaseBackward, _offsetForward, _offsetBackward, _offsetPhaseForward,
      _offsetPhaseBackward, _showClock, _clockAngle, _trackPosition, _keyLockLateFrames, _freeWheelMode, _keyTempoLock,
      _trackHasAnchors, _addAnchorAtNowLine, _key, _incrementKey, _decrementKey, _keyIsPitchedUp, _keyIsPitchedDown,
      _keyReset, _keyResetDecimal, _doubleInstance, _instantDoubling, _doubleInstanceTarget;
  // Owned by other nodes, observed here.
  ilx::RefPtr<Property> _relativeMode, _transportMode, _instantDoublingAvailable;

  // ---- mirrors: written by the handler or a notification, read by the handler ----
  std::atomic<bool> _externalControlOn{false};  // audio thread (real-time state) writes
  bool _transportModeOn = false;                // engine thread
  std::atomic<bool> _relativeModeOn{false};     // engine or audio thread
  std::atomic<bool> _keyTempoLockOn{false};     // engine thread writes; the loader thread reads (trackInfo)
  std::atomic<bool> _playing{false};            // engine thread (idle's notification)
  std::atomic<double> _sampleRate{44100.0};     // loader thread (trackLength), engine thread reads
  std::atomic<int> _trackLength{0};
  std::atomic<int> _lastPosition{0};
  // Engine thread only.
  double _keySemitones = 0.0;
  QString _lastLoadedPath;
  bool _ignoreNextTrackName = false;
  bool _doublingPending = false;
  int _redoubleSource = -1;
  bool _doublingAvailable = true;
  std::array<bool, kDecks> _deckReported{};
  // The last load result per deck, noted on the loader thread (kLoaded or kUnloaded) and taken
  // (exchanged to kNoResult) by the next engine tick: the deck's state at that tick.
  enum LoadResult : int { kNoResult = 0, kLoaded = 1, kUnloaded = 2 };
  std::array<std::atomic<int>, kDecks> _loadResults{};
  // This deck's last track announcement, noted on the loader thread and taken by the next engine
  // tick; both under _announcementLock (neither thread is the audio thread).
  struct Announcement {
    bool quickScratchSample = false;
    QString artist, title;
  };
  std::mutex _announcementLock;
  Announcement _announcement;
  bool _announced = false;
};
