#pragma once
// The speed part of a deck's node (/Engine/DeckN/Deck, created by DeckControl with an empty name):
// the pitch fader and its range, the neutral lamp, the effective BPM display, tap tempo, the tempo
// multiplier, a typed-in track tempo, tempo reset, tempo flattening for tracks with beat-grid
// anchors and the motor speed shown to an external platter. It turns its states into calls on the
// deck's DeckWrapper and the deck's speed, tempo and track reports back into states; a changed
// track tempo is stored in the track's metadata.
//
// Threads. Every field belongs to the engine thread. What arrives elsewhere is handed over through
// a lock-free request queue that the engine tick (updateTime) drains in arrival order:
// - trackInfoChanged, trackDecoded and trackUnloaded come on the track's loader thread (the path of
//   trackInfoChanged waits beside the queue under _pathLock, which only the loader thread and the
//   tick take);
// - speedChanged comes on the engine thread or, from the Device's tempo sync, on the audio thread:
//   it only pushes a record;
// - the handler of "ExternalControl" (a real-time state) runs on the audio thread and that of
//   "/Engine/Master/MasterDeck" may: they write an atomic mirror and push a record.
// Everything else (the other states, speedUpdate, bpmChanged, clockModeChanged, the tap results
// and the tick) runs on the engine thread.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "common/state/RefCounted.h"
#include "engine/controls/TempoTap.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"
#include "engine/sources/deck/RequestQueue.h"

class DeckWrapper;

class SpeedControl : public VelkNode,
                     public EngineObserver,
                     public TempoTap::TempoTapListener,
                     public VelkTimer::TimeReceiver {
public:
  /// Under parent (the deck node), for deck 0 to 3; the timer drives the taps and the tick.
  SpeedControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck, VelkTimer* timer);
  ~SpeedControl() override;

  /// The largest speed deviation (as a ratio) the range entry covers; 0.08 for an unknown entry.
  static double speedRangeOf(int index);

  void stateChanged(Property* property) override;
  /// The engine tick: applies what other threads handed over.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void speedUpdate(int deck, int unused, double speed, double referenceSpeed) override;
  void speedChanged(int deck, double speed, int noRangeUpdate, double referenceSpeed) override;
  void bpmChanged(int deck, double bpmAtPosition, int unused, double bpm) override;
  void clockModeChanged(int deck, bool on) override;
  void trackInfoChanged(int deck, const char* filePath, bool flag, bool looping) override;
  void trackDecoded(int deck) override;
  void trackUnloaded(int deck) override;

  // ---- TempoTap::TempoTapListener ----
  void tempoTapped(double bpm, int reference, bool finished) override;

private:
  // A report handed over to the engine tick.
  struct Notice {
    enum Kind : int { TrackInfo, Decoded, Unloaded, Speed, ExternalControl, MasterDeck };
    Kind kind = Decoded;
    double speed = 0.0;
    double referenceSpeed = 0.0;
    bool flag = false;
    int value = 0;
  };
  static constexpr size_t kNoticeCapacity = 256;

  DeckWrapper* _deck() const;
  Property* _create(const char* name, const State& initial, bool observe, bool listed);
  Property* _observe(const std::string& path);
  void _push(const Notice& notice);

  void _speedFaderChanged(DeckWrapper& deck);
  void _speedRangeChanged(DeckWrapper& deck);
  void _multiplierChanged(DeckWrapper& deck);
  void _tapped(DeckWrapper& deck);
  void _originalTempoTyped();
  void _applyNotice(const Notice& notice);
  void _externalControlChanged(bool on);
  void _applySpeed(double speed, bool noRangeUpdate, double referenceSpeed);
  void _trackOpened(const QString& path);
  void _resetTempo();
  void _updateEditable();
  void _updateFlattenTempo();
  void _updateCurrentBpm(bool force);
  void _storeTrackBpm(double bpm);
  double _faderSpeed() const;

  const int _deckIndex;
  ilx::RefPtr<VelkTimer> _timer;
  std::unique_ptr<TempoTap> _tempoTap;

  ilx::RefPtr<Property> _speed, _speedState, _speedNeutral, _externalPlatterMotorSpeed, _externalPlatterControlled,
      _speedRange, _currentBpm, _tapTempo, _songLoaded, _tempoMultiplier, _resetTempoAction, _setOriginalTempo,
      _flattenTempoState;
  // Owned by other nodes: observed, except the anchor action and the metadata report, only written.
  ilx::RefPtr<Property> _externalControlState, _anchorEditModeState, _trackHasAnchorsState, _syncState,
      _masterDeckState, _instantDoublingState, _resetSpeedOnFileLoad, _addAnchorAtNowLine, _changedMetaDataFile;

  // ---- handed over from other threads ----
  Velk::RequestQueue<Notice, kNoticeCapacity> _notices;
  std::mutex _pathLock;             // loader thread and engine tick
  QList<QByteArray> _pendingPaths;  // one per queued TrackInfo notice, under _pathLock
  // Written by the "ExternalControl" handler (audio thread), read by the "Speed" handler.
  std::atomic<bool> _externalControlNow{false};

  // ---- engine thread only ----
  double _speedRatio = 1.0;
  float _currentBpmValue = 0.0f;
  float _effectiveSpeed = 1.0f;
  int _masterDeck = -1;
  bool _anchorEditMode = false;
  bool _trackHasAnchors = false;
  bool _externalControl = false;
  bool _clockMode = false;
  float _trackBpm = 120.0f;
  float _bpmAtPosition = 120.0f;
  bool _platterControlled = false;
  double _previousMultiplier = 1.0;
  double _multiplier = 1.0;
  bool _storeBpmPending = false;
  float _lastShownBpm = -1.0f;
  bool _synced = false;
  QString _trackFile;
  int _loadStage = 0;  // 0 no track, 1 opened, 2 decoded
  bool _announceBpmChange = false;
  bool _flattenActive = false;
  bool _flattenTempo = true;
  double _referenceSpeed = 1.0;
  bool _tapInProgress = false;
  bool _instantDoubling = false;
  bool _resetSpeedOnLoad = true;
  bool _stopped = false;
  bool _rerangingFader = false;  // the fader takes a new range: its own handler waits
};
