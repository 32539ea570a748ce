#pragma once
// The wheel part of a deck's node (/Engine/DeckN/Deck, created by DeckControl with an empty name):
// the jog wheel, mouse scratching on the waveform and an external motorised platter turned into
// scratching, nudging and beat-grid phase moves of the deck. It keeps the wheel modes ("Vinyl",
// "CDJ", "Hybrid"), the release of a touched wheel (coasting and the ramp back to play speed), the
// detection of a wheel that stopped, and the platter's speed following with its tolerance band and
// hand-on-platter detection. Its time-outs run on the engine tick.
//
// Threads. Every field belongs to the engine thread: the state handler, playStateChanged and the
// tick run there. trackLengthChanged and trackInfoChanged come on the track's loader thread and
// only push a record into a lock-free request queue that the tick drains in arrival order.

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/SimpleFilter.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"
#include "engine/sources/deck/RequestQueue.h"

class DeckWrapper;

class ScratchWheelControl : public VelkNode, public EngineObserver, public VelkTimer::TimeReceiver {
public:
  /// Under parent (the deck node), for deck 0 to 3; the timer drives the time-outs.
  ScratchWheelControl(Node* parent, EngineListener* listener, StateMap* stateMap, int deck, VelkTimer* timer);
  ~ScratchWheelControl() override;

  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;
  /// The engine tick: applies the loader thread's reports, then the time-outs.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void trackLengthChanged(int deck, int length, double sampleRate) override;
  void trackInfoChanged(int deck, const char* filePath, bool flag, bool looping) override;
  void playStateChanged(int deck, bool playing) override;

private:
  // A loader-thread report handed over to the engine tick.
  struct Notice {
    enum Kind : int { TrackLength, TrackInfo };
    Kind kind = TrackInfo;
    double sampleRate = 0.0;
  };
  static constexpr size_t kNoticeCapacity = 64;
  enum Mode : int { Vinyl = 0, Cdj = 1, Hybrid = 2 };

  DeckWrapper* _deck() const;
  Property* _create(const char* name, const State& initial, bool force, bool listed);
  Property* _observe(const std::string& path);
  double _now() const;
  void _applyNotice(const Notice& notice);

  void _controlModeChanged(DeckWrapper& deck, int index);
  void _touchEnableChanged(bool on);
  void _platterControlChanged(DeckWrapper& deck, bool on);
  void _beginScratch(DeckWrapper& deck);
  void _endScratch(DeckWrapper& deck);
  void _wheelMove(DeckWrapper& deck, double x);
  void _wheelReleased(DeckWrapper& deck);
  void _wheelPhaseMove(DeckWrapper& deck, double x);
  void _shiftPhase(DeckWrapper& deck, double fraction);
  void _mouseTouch(DeckWrapper& deck, bool on);
  void _mouseScratchOrNudge(DeckWrapper& deck, double x);
  void _mousePhaseMove(DeckWrapper& deck, double x);
  void _beginPlatterScratch(DeckWrapper& deck);
  void _endPlatterScratch(DeckWrapper& deck);
  void _platterSpeedChanged(DeckWrapper& deck, double v);
  void _setTolerance(int index);
  void _updateZoomFrames();

  const int _deckIndex;
  ilx::RefPtr<VelkTimer> _timer;
  ilx::RefPtr<SimpleFilter> _controlModeFilter{new SimpleFilter};

  ilx::RefPtr<Property> _externalScratchWheelMove, _externalScratchWheelPhaseMove, _externalScratchWheelTouch,
      _mouseScratchOrNudgeState, _mousePhaseMoveState, _mouseScratchTouch, _externalPlatterSpeed,
      _externalPlatterPhaseMove, _reverse, _externalPlatterControlled, _externalPlatterRunning, _touchEnable,
      _controlMode;
  // Owned by other nodes, observed.
  ilx::RefPtr<Property> _platterSpeedTolerance, _speed, _externalControlState, _keyTempoLock, _scratchSensivity,
      _nudgeSensivity, _waveformZoom;

  Velk::RequestQueue<Notice, kNoticeCapacity> _notices;  // loader thread pushes, engine tick pops

  // ---- engine thread only ----
  bool _wheelTouched = false;
  bool _platterControlled = false;
  bool _touchEnableOn = true;
  int _controlModeIndex = Vinyl;
  int _rememberedMode = Cdj;
  float _scratchSensitivity = 5.0f;
  float _nudgeSensitivity = 5.0f;
  bool _playing = false;
  bool _externalControl = false;
  bool _coasting = false;
  bool _released = false;
  bool _scratching = false;
  bool _stopLatched = false;
  bool _retouchPending = false;
  double _lastMove = 0.0;
  float _releaseTimer = -1.0f;
  double _idleTimer = -1.0;
  float _rampTime = 0.0f;
  bool _mouseTouched = false;
  double _mouseTimer = -1.0;
  int _zoomFrames = 220000;
  double _sampleRate = 44100.0;
  float _speedRatio = 1.0f;
  float _platterSpeed = 1.0f;
  bool _platterScratch = false;
  bool _platterNearNormal = false;
  double _platterReleaseTime = -1.0;
  double _lastPlatterTime = -1.0;
  double _nextPlatterTime = -1.0;
  double _settleTime = -1.0;
  double _lastPlatterSpeedSent = -1.0;
  float _rampUpTime = 0.06f;
  float _stoppedMovingTime = 0.05f;
  float _mouseReleaseTime = 0.1f;
  float _toleranceLow = 0.99f;
  float _toleranceHigh = 1.01f;
};
