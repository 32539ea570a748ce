#pragma once
// The node /Engine/Master: the master section of the mixer. Its mixing part (MasterControlMixing.cpp)
// drives the crossfader with its curve, styles, inversion and transforms, the decks' crossfader
// sides, cueing through the crossfader, exclusive and combined pre-fader listening, cue split and
// mix, the cue and master volumes, and shows the master and cue meters and limiters. Its timing part
// (MasterControlTiming.cpp) picks the master deck or the MIDI clock, sets the master tempo by knob,
// tap and held step buttons, sends MIDI beat clock start and stop, shows the beat and the phase
// alignment of deck pairs, hands a timecode input to the deck that claims it, and sets the engine's
// anchor edit mode, time-stretch quality, triplet mode and metronome. Its settings part
// (MasterControlSettings.cpp) records the master output with numbered takes, loads and routes the
// track preview, holds the engine-wide tuning settings other parts read and the constant states that
// blank controller displays, follows the mixer mode and hands keys typed in plug-in windows to the
// controller devices. Construction and the state dispatcher are in MasterControl.cpp.
//
// Threads. The handler runs on the thread that changes a state: the engine thread for the panel and
// the controllers, the audio thread for "MasterTempo" and "MasterDeck" written by the notifications
// below. The level and limiter notifications come on the engine tick; masterBeatChanged,
// masterTempoChanged and masterDeckChanged on the audio thread; updateTime and the tap results on the engine thread.
// recordingAborted may come on the recorder's writer thread: it only raises a flag, which the next
// engine tick turns into "Record" off (switching off there would wait for that very thread). The
// plug-in host's key and caps-lock events come on the thread that reads the host.
// Values that cross between these threads are relaxed atomics; the rest belongs to the engine thread.

#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "common/state/RefCounted.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controls/TempoTap.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"

class EngineWrapper;
class MasterSectionWrapper;

class MasterControl : public VelkNode,
                      public EngineObserver,
                      public TempoTap::TempoTapListener,
                      public VelkTimer::TimeReceiver {
public:
  static constexpr int kDeckCount = 4;

  /// Under parent (the engine node); standalone when the engine has its own audio device.
  MasterControl(Node* parent, EngineListener* listener, StateMap* stateMap, VelkTimer* timer, bool standalone);
  ~MasterControl() override;

  /// The tap-tempo object the master tempo's tap button uses (none until one is given).
  void setTempoTap(std::unique_ptr<TempoTap> tempoTap);
  /// The controller devices, which take the keys typed in plug-in windows (engine start-up, once
  /// they exist).
  void setControllerDeviceHandler(ControllerDeviceHandlerInterface* handler);

  void stateChanged(Property* property) override;

  // ---- EngineObserver ----
  void masterBeatChanged(int deck, int beat, double tempo, double beatPhase) override;
  /// The sequencer waits (non-zero) for the next bar line to send its MIDI clock start.
  void midiClockStartPendingChanged(int pending) override;
  void masterLevelChanged(double level) override;
  void cueLevelChanged(double level) override;
  void masterLimiterChanged(int limiting) override;
  void cueLimiterChanged(int limiting) override;
  /// The sequencer's tempo changed (audio thread).
  void masterTempoChanged(double bpm) override;
  /// The engine's own choice of master deck; negative for none (the MIDI clock leads).
  void masterDeckChanged(int deck) override;
  /// A key in a plug-in window: pressed (non-zero) or released, key code, second code, flag.
  void vstKeyTriggered(int pressed, int key, int code, int unused, int flag) override;
  void vstCapsLockTriggered(int on) override;
  void recordingAborted() override;
  void trackPreviewPositionChanged(double position, double fraction) override;
  void recordingTimeChanged(unsigned frames) override;

  // ---- TempoTap::TempoTapListener ----
  void tempoTapped(double bpm, int reference, bool finished) override;

  // ---- VelkTimer::TimeReceiver: the auto-repeat of the held tempo step buttons ----
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

private:
  enum CrossfaderStyle { Standard = 0, Cut = 1, Filter = 2, Duck = 3, Morph = 4 };

  Property* _create(const char* name, const State& initial, bool observe, bool saved, bool restored);
  Property* _observe(const std::string& path);
  /// The facade while it and its Device exist, else null.
  EngineWrapper* _engine() const;
  MasterSectionWrapper* _master() const;

  // MasterControlMixing.cpp: each returns whether the property was one of its states.
  bool _mixingChanged(Property* property);
  bool _deckMixingChanged(Property* property, int deck);
  void _crossfaderChanged(float position);
  void _crossfaderPflChanged(bool on);
  void _styleButtonChanged(Property* button, int style, bool on);
  void _styleSelected(int index);
  /// Freq, Duck, Cut and Morph, in the order of the style list.
  std::array<Property*, 4> _styleButtons() const;
  void _invertCrossfader();
  void _applyCrossfaderStyle();
  void _updateCombinedPfl();
  /// Switches the deck's pre-fader listening on and every other deck's off.
  void _soloPfl(int deck);

  // MasterControlTiming.cpp
  bool _timingChanged(Property* property);
  bool _deckTimingChanged(Property* property, int deck);
  void _masterDeckChanged(int index);
  void _masterDeckSetChanged(int index);
  struct _Repeat;
  void _stepButtonChanged(bool held, double step, _Repeat& repeat);
  void _nudgeMasterTempo(double step);
  void _setMasterTempo(double bpm);
  void _updateTempoEditability();
  void _updatePhaseAlignment(int deck);
  void _claimTimecodeInput(int deck);
  void _resetMidiClockInput();

  // MasterControlSettings.cpp: the states in their places of the creation order, the handlers
  void _createDisplayConstants();
  void _createTuningSettings();
  void _createRecordingStates();
  void _createPreviewStates();
  void _linkSettingsPeers();
  bool _settingsChanged(Property* property);
  bool _deckSettingsChanged(Property* property, int deck);
  void _recordChanged(MasterSectionWrapper& master, bool on);
  void _recordFileChanged(MasterSectionWrapper& master);
  QString _nextTakeFile();
  void _previewRoutesOff();
  /// The engine tick's part: a recording the recorder gave up is switched off.
  void _takeRecordingAbort(VelkTimer* timer);

  // The timer while it lives, and the tap object on it.
  ilx::WeakPtr<VelkTimer> _timer;
  std::unique_ptr<TempoTap> _tempoTap;

  // ---- mixing states ----
  ilx::RefPtr<Property> _crossfader, _crossfaderCurve, _crossfaderStyleSelect, _crossfaderStyleFreq,
      _crossfaderStyleDuck, _crossfaderStyleCut, _crossfaderStyleMorph, _crossfaderStyleInverted, _crossfaderMorphType,
      _crossfaderDuckType, _crossfaderCutType, _crossfaderFilterType, _crossfaderTransformLeft,
      _crossfaderTransformRight, _crossfaderInverted, _crossFaderPfl, _crossfaderMasterValue;
  ilx::RefPtr<Property> _deckCrossfaderRight[kDeckCount], _deckCrossfaderLeft[kDeckCount];
  // Owned by the deck nodes: observed, except the steal action, which is only written.
  ilx::RefPtr<Property> _deckTimecodeChannel[kDeckCount], _deckOwnsTimecodeChannel[kDeckCount],
      _deckStealExternalControl[kDeckCount], _deckPfl[kDeckCount], _deckPhase[kDeckCount];
  ilx::RefPtr<Property> _combinedPfl, _headPhoneMasterMode, _cueSplit, _cueMix, _cueVolume, _masterVolume, _cueMeter,
      _masterMeter, _meterMode, _cueLimiter, _masterLimiter;
  // Owned by the preferences and the controller devices, observed.
  ilx::RefPtr<Property> _cueExclusive, _deckSwitchLeft, _deckSwitchRight;

  // ---- timing states ----
  ilx::RefPtr<Property> _tripletMode, _metronome, _sendMidiDownBeat, _sendMidiStop, _waitingForDownbeat, _masterDeck,
      _masterDeckSet, _autoMasterDeck, _anchorEditMode, _drawPhaseGrid, _waveformZoom, _masterTempo,
      _incrementMasterTempo, _decrementMasterTempo, _tapMasterTempo, _masterPhase, _quality, _timeStretchMode,
      _velkMode, _phaseAlignmentDeck12, _phaseAlignmentDeck34, _phaseAlignmentDeckSwitch;
  // Owned by the controller devices, observed; index 0 selects no MIDI clock input.
  ilx::RefPtr<Property> _midiClockInDevices;

  // ---- recording, preview and settings states ----
  ilx::RefPtr<Property> _record, _recordFile, _recordName, _recordTime, _trackPreviewPath, _trackPreviewPosition,
      _setTrackPreviewPosition, _trackPreviewToCue, _trackPreviewToChannel[kDeckCount];
  // The engine's mixer mode (observed) and the panel's caps lock (only written).
  ilx::RefPtr<Property> _mixerMode, _capsLock;

  // ---- mixing fields (engine thread, except where noted) ----
  std::atomic<bool> _cueExclusiveOn{false};  // handler writes and reads; the preferences' thread may write
  int _cutType = 0, _morphType = 0, _filterType = 0, _duckType = 0;
  int _crossfaderStyle = Standard;
  bool _skipFirstStyleSelect = true, _skipFirstCombinedPfl = true, _skipFirstHeadphoneMode = true;
  bool _inStyleSelectUpdate = false;
  bool _lastCrossfaderPfl = false;
  bool _headphoneMasterMode = false;
  float _combinedPflValue = 0.5f;
  // The deck switches are deck indexes 0..3; until they report, the left one is deck 1, the right
  // one deck 2.
  int _deckSwitchLeftIndex = 0, _deckSwitchRightIndex = 1;
  // Engine tick only: the last value each meter showed.
  double _lastCueLevel = 0.0, _lastMasterLevel = 0.0;

  // ---- timing fields ----
  // 0..3 a deck, 4 the MIDI clock. The handler and masterDeckChanged (audio thread) write it.
  std::atomic<int> _masterDeckIndex{4};
  // The tempo the engine last reported (audio thread writes, handler reads), so that the report
  // is not sent back.
  std::atomic<double> _lastSequencerTempo{-1.0};
  std::atomic<int> _masterBeat{0};  // masterBeatChanged only (audio thread)
  bool _skipFirstMasterDeckSet = true;
  // Set by the first tempo change; read also by masterDeckChanged (audio thread).
  std::atomic<bool> _tempoEditabilityActive{false};
  // The auto-repeat of a held step button: the engine time of its next step, below 0 until the
  // first tick after the press. Engine thread.
  struct _Repeat {
    bool held = false;
    double at = -1.0;
  };
  _Repeat _incrementRepeat, _decrementRepeat;
  // Phase alignment: each deck's phase in beats, the smoothed displays, and whether each pair is
  // due (set by the pair's second deck).
  float _deckPhaseBeats[kDeckCount] = {0.0f, 0.0f, 0.0f, 0.0f};
  float _alignment12 = 0.5f, _alignment34 = 0.5f, _alignmentSwitch = 0.5f;
  bool _pairUpdate12 = false, _pairUpdate34 = false, _pairUpdateSwitch = false;

  // ---- recording and preview fields (engine thread, except where noted) ----
  bool _lastRecordState = false;
  // The file the user named; the first take after naming goes into it, later ones to numbered names.
  QString _recordPath;
  bool _firstTakePending = false;
  bool _previewPositionEcho = false;
  // Raised by recordingAborted on any thread, taken by the engine tick.
  std::atomic<bool> _recordingAborted{false};
  // Set once at start-up, before the plug-in host runs; read on the host's thread afterwards.
  ilx::RefPtr<ControllerDeviceHandlerInterface> _controllerDeviceHandler;
};
