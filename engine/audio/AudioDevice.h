#pragma once
// The engine's one audio device: owns the decks' signal paths, the cue bus, the two crossfaders, the
// recorder, the limiters and the sampler, metronome and preview players; mixes each block, picks the
// master deck and keeps decks and samplers in sync with the master clock.
//
// Threads: the block (process, getTempoAndBeat, onHostTempoChanged, the cue bus entries) runs on the
// audio thread and neither allocates, locks, logs nor does I/O. The settings run on the engine thread
// or a controller's thread; idle and updateTime on the engine thread. Every member that crosses
// threads is a relaxed std::atomic whose comment says who writes and who reads it: each value stands
// on its own, and a block that sees a change one block late is harmless. Changes of the master deck
// and of the decks' sync states happen on the audio thread only: the control side leaves a request
// (pending master, auto-master pass, sync refresh) that the next block takes. setAudioFormat keeps
// the block out while it swaps the buffers (the block outputs silence meanwhile).

#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "engine/audio/Crossfader.h"
#include "engine/audio/Device.h"
#include "engine/audio/MixBus.h"
#include "engine/core/VelkTimer.h"

class DevicePartsFactory;
class EngineListener;
class Limiter;
class LocationControl;
class SamplerRack;

class AudioDevice : public Device, public Property::Observer, public VelkTimer::TimeReceiver {
public:
  static constexpr int kDecks = 4;
  static constexpr int kControlInputs = 4;

  /// Builds every part the factory offers; the constants come from the listener's state map (when
  /// there is one) and the Device registers with the timer (when given).
  AudioDevice(EngineListener* listener, LocationControl* locations, VelkTimer* timer, DevicePartsFactory& parts);
  ~AudioDevice() override;

  // ---- Device ----
  const std::vector<std::shared_ptr<SignalPathInterface>>& signalPaths() const override { return _signalPaths; }
  Metronome* metronome() override { return _metronome.get(); }
  TrackPreview* trackPreview() override { return _trackPreview.get(); }
  Recorder* recorder() override { return _recorder.get(); }
  bool hasListener() const override;
  void setAudioFormat(double sampleRate, int blockSize) override;
  double sampleRate() const override { return _sampleRate; }
  void getTempoAndBeat(double* tempo, double* beat) override;
  void onHostTempoChanged() override;
  int idle() override;
  void process(float* masterOutLeft, float* masterOutRight, float** deckOutLeft, float** deckOutRight,
               float* cueOutLeft, float* cueOutRight, float* auxOutLeft, float* auxOutRight, float** deckInLeft,
               float** deckInRight, float** controlInLeft, float** controlInRight, float* recordInLeft,
               float* recordInRight, int frames, int* masterDeckOut, double* tempoOut, double* barPhaseOut,
               double* nextBeatBpmOut, double* framesToNextBeatOut, unsigned char* masterScratchOut) override;
  double currentTempo() const override { return _masterTempo.load(std::memory_order_relaxed); }

  void setInternalMixer(bool on) override;
  bool isInternalMixing() const override { return _internalMixer.load(std::memory_order_relaxed); }
  void setHostMixing(bool on) override { _previewOutput.store(on, std::memory_order_relaxed); }
  void setCrossfaderCuePreview(bool on) override;
  void setCrossfaderTransform(bool left) override;
  void clearCrossfaderTransform() override;
  double crossfaderPosition() const override { return _crossfaderPosition.load(std::memory_order_relaxed); }
  void setCueSplit(bool on) override;
  void setMetronome(bool on) override;
  void setMasterDeck(int deck) override { _pendingMasterDeck.store(deck, std::memory_order_relaxed); }
  void setAutoMasterDeck(bool on) override;
  void setQuality(bool normal) override { _quality.store(normal, std::memory_order_relaxed); }
  bool isQualityNormal() const override { return _quality.load(std::memory_order_relaxed); }
  void setTimeStretchMode(int mode) override;
  int timeStretchMode() const override { return _timeStretchMode.load(std::memory_order_relaxed); }
  void setAnchorEditMode(bool on) override;
  bool isAnchorEditMode() const override { return _anchorEditMode.load(std::memory_order_relaxed); }
  void setTripletMode(int mode) override;
  void setAllDecksSourceOption(int option) override;
  void setSyncMode(int mode) override;
  int syncMode() const override { return _syncMode.load(std::memory_order_relaxed); }
  void setSkipProtection(bool on) override;

  void setCrossfaderStyle(int index) override;
  void setCrossfaderOption(bool inverted) override;
  void setCrossfaderPosition(double position) override;
  void setCrossfaderCurve(double curve) override;
  void setMasterVolume(double volume) override { _masterVolume.store(volume, std::memory_order_relaxed); }
  void setCueVolume(double volume) override { _cueVolume.store(volume, std::memory_order_relaxed); }
  void setCueMix(double mix) override { _cueMix.store(mix, std::memory_order_relaxed); }
  void setDeckCrossfaderLeft(int deck, bool on) override;
  void setDeckCrossfaderRight(int deck, bool on) override;

  void addToCueBus(int source, bool enabled, const double* left, const double* right, int count, int samplesToBar,
                   double tempo, bool useMasterTempo) override;
  void enableCueSource(int source) override { _cueBus.enableSource(source); }
  void disableCueSource(int source) override { _cueBus.disableSource(source); }
  void setPreviewOnCueBus(bool on) override { _cueBus.setPreviewOn(on); }
  bool isTrackPreviewOnCue() const override { return isInternalMixing(); }

  void beginTouch(int deck) override { setDeckTouched(true, deck); }
  void endTouch(int deck) override { setDeckTouched(false, deck); }
  void setDeckTouched(bool touched, int deck) override;
  void setRelativeMode(int deck, bool on) override;
  void setTimecodeChannel(int deck, int input) override;
  void setExternalControl(int deck, bool on, bool force) override;
  void stealExternalControl(int deck, bool on) override;
  void setFlattenTempo(int deck, bool on) override;
  void setTimecodeGeneration(int input, int generation) override;
  void setTimecodeThreshold(int input, int dB) override;
  void setLeadIn(int input, int leadIn) override;
  void instantDouble(int sourceDeck, int deck) override;
  void clearSharedCuePoints(int deck) override;
  void shareQuickCue(int deck, int index, int position) override;
  void loadSamplerFileOnDeck(int deck, int sampler, const QString& path, bool loop) override;
  void restoreDeckTrack(int deck) override;

  void setSyncedDeck(int deck, bool on) override;
  void onDeckPositionChanged(int deck, int, int) override;
  void markDeckForResync(int deck) override;
  void markSyncedDecksForResync() override;

  void setTrackPreviewFile(const QString& path) override;
  void setTrackPreviewPosition(double position) override;
  void setRecordFile(const QString& path) override;
  void setRecording(bool on) override;
  void setMetronomeSample(const QString& path) override;

  void startSamplerRecording(int index, int mode) override;
  void stopSamplerRecording(int index, int mode) override;
  void playSampler(int index) override;
  void stopSampler(int index) override;
  void stopSamplerAndNotify(int index) override;
  void setSamplerLoop(int index, bool on) override;
  void setSamplerVolume(int index, double volume) override;
  void setSamplerSpeed(int index, double speed) override;
  void setSamplerRecordMode(int index, int a, int b) override;
  void loadSampler(int index, const QString& path) override;
  void saveSamplerAs(int index, const QString& path) override;
  void renameSampler(int index, const QString& name) override;
  void setSamplerName(int index, const QString& name) override;
  void markSamplerChanged(int index) override;

  // ---- Property::Observer, VelkTimer::TimeReceiver ----
  void stateChanged(Property* property) override;
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- the observed constants ("/Constants/LimiterActive", "/Constants/UseRMSMeters") ----
  void setLimiterActive(bool on) { _limiterActive.store(on, std::memory_order_relaxed); }
  void setUseRmsMeters(bool on) { _useRmsMeters.store(on, std::memory_order_relaxed); }

  // ---- read-outs for the engine's tests and the benchmark ----
  int masterDeck() const { return _masterDeck.load(std::memory_order_relaxed); }
  int leadDeck() const { return _leadDeck.load(std::memory_order_relaxed); }
  int crossfaderLeadDeck() const { return _crossfaderLeadDeck.load(std::memory_order_relaxed); }
  double masterLevel() const { return _masterLevel.load(std::memory_order_relaxed); }
  double cueLevel() const { return _cueLevel.load(std::memory_order_relaxed); }
  double masterBarPhase() const { return _masterBarPhase.load(std::memory_order_relaxed); }
  int numSamplers() const { return _numSamplers; }
  const Crossfader& mainCrossfader() const { return _crossfader; }
  const Crossfader& cueCrossfader() const { return _cueCrossfader; }
  /// The block size of the buffers in use, 0 before the first format.
  int blockSize() const;
  /// Sets a deck's audible seconds (what the master choice weighs), as if it had played that long.
  void setAudibleTime(int deck, float seconds);

private:
  struct Buffers;
  /// Host buffers of one sub-block, offset to its first frame.
  struct HostBlock;

  static bool _validDeck(int deck) { return deck >= 0 && deck < kDecks; }
  static bool _validInput(int input) { return input >= 0 && input < kControlInputs; }
  bool _validSampler(int index) const { return index >= 0 && index < _numSamplers; }
  /// The rack when index names one of its samplers; an index outside is reported and gives null.
  SamplerRack* _rack(int index) const;
  /// Sets the sampler's re-sync bit when index names one.
  void _markSampler(int index);
  SignalPathInterface* _path(int deck) const { return _signalPaths[static_cast<size_t>(deck)].get(); }
  EngineListener* _lockListener() const;
  void _observe(const char* path);

  void _processBlock(const HostBlock& host, Buffers& buffers, int frames);
  void _mixInternal(const HostBlock& host, Buffers& buffers, int frames);
  void _mixCue(const HostBlock& host, Buffers& buffers, int frames);
  void _mixExternal(const HostBlock& host, Buffers& buffers, int frames);
  void _record(const HostBlock& host, Buffers& buffers, int frames);
  void _reportMaster(const HostBlock& host);
  void _meter(const double* left, const double* right, int frames, std::atomic<double>& level,
              std::atomic<bool>& reset) const;
  static void _ramp(double* left, double* right, int frames, double from, double to);

  // Sync layer (audio thread, except where the control side only leaves requests).
  void _takeRequests();
  void _applyPendingMasterDeck(int deck);
  void _updateAudibleTime(float seconds);
  void _updateAutoMasterDeck(bool automatic);
  int _chooseMasterDeck(int current) const;
  int _chooseCrossfaderLeadDeck() const;
  double _score(int deck) const;
  void _moveSyncMaster(int from, int to);
  void _bringToMasterTempo(int deck);
  void _refreshSyncStates(bool force);
  void _syncTempo();
  void _sendSyncModeChanged();

  // ---- set at construction, then read-only ----
  ilx::WeakPtr<EngineListener> _listener;
  ilx::WeakPtr<VelkTimer> _timer;
  int _numSamplers = 0;
  double _synchroRefreshTime = 0.0;
  std::vector<std::shared_ptr<SignalPathInterface>> _signalPaths;
  std::unique_ptr<SamplerRack> _samplerRack;
  std::unique_ptr<Limiter> _masterLimiter, _cueLimiter;
  std::unique_ptr<Recorder> _recorder;
  std::unique_ptr<Metronome> _metronome;
  std::unique_ptr<TrackPreview> _trackPreview;
  // Settings arrive from the control path, blocks on the audio thread (see Crossfader, MixBus).
  Crossfader _crossfader, _cueCrossfader;
  MixBus _cueBus;

  // ---- block buffers: swapped by setAudioFormat (engine thread) while the block is kept out ----
  // _buffers: written by setAudioFormat, read by the block. _formatChanging: set and cleared by
  // setAudioFormat; _inBlock: set and cleared by the block. Both sides store then load the other's
  // flag sequentially consistent, so either the block sees the change coming and outputs silence,
  // or setAudioFormat sees the block running and waits until it has left.
  std::atomic<Buffers*> _buffers{nullptr};
  std::atomic<bool> _formatChanging{false};
  std::atomic<bool> _inBlock{false};
  // Written by setAudioFormat while no block runs; read by the block.
  double _sampleRate = 44100.0;

  // ---- mixer settings: written by the control path, read by the block ----
  std::atomic<bool> _internalMixer{true};
  std::atomic<bool> _previewOutput{false};
  std::atomic<bool> _quality{true};
  std::atomic<int> _tripletMode{0};
  std::atomic<bool> _anchorEditMode{false};
  std::atomic<bool> _crossfaderCuePreview{false};
  std::atomic<bool> _transformLeft{false}, _transformRight{false};
  std::atomic<int> _crossfaderStyle{0};
  std::atomic<bool> _crossfaderInverted{false};
  std::atomic<double> _crossfaderPosition{0.5};
  std::array<std::atomic<bool>, kDecks> _crossfaderLeft{}, _crossfaderRight{};
  std::atomic<double> _masterVolume{1.0}, _cueVolume{1.0}, _cueMix{0.0};
  std::atomic<bool> _cueSplit{false};
  std::atomic<bool> _metronomeOn{false};
  std::atomic<int> _timeStretchMode{0};
  // Written by the observed constants (engine thread), read by the block.
  std::atomic<bool> _limiterActive{false};
  std::atomic<bool> _useRmsMeters{false};

  // ---- applied gains: audio thread only ----
  double _masterGain = 1.0, _cueGain = 1.0;
  // ---- meters: the block writes the levels and clears the reset flags; idle (and setInternalMixer)
  // reads the levels and sets the flags ----
  std::atomic<double> _masterLevel{0.0}, _cueLevel{0.0};
  std::atomic<bool> _masterLevelReset{false}, _cueLevelReset{false};
  // Engine thread only.
  double _reportedMasterLevel = 0.0, _reportedCueLevel = 0.0;

  // ---- per deck and per control input: written by the control path, read by the block ----
  std::array<std::atomic<int>, kDecks> _controlInput{};
  std::array<std::atomic<bool>, kDecks> _flattenTempo{};
  std::array<std::atomic<bool>, kDecks> _deckHeld{};
  std::array<std::atomic<bool>, kDecks> _syncRequested{};
  std::array<std::atomic<bool>, kDecks> _externalControl{}, _stealExternalControl{};
  // Engine thread only.
  std::array<int, kControlInputs> _timecodeGeneration{}, _timecodeThreshold{}, _leadIn{};

  // ---- sync layer ----
  // Requests: set by the control path (and the timer), taken by the block.
  std::atomic<int> _pendingMasterDeck{-2};
  std::atomic<bool> _autoMasterPending{false};
  std::atomic<bool> _syncRefreshPending{false};
  std::atomic<bool> _syncUpdatePending{false};
  std::atomic<bool> _syncModeNotifyPending{false};
  std::array<std::atomic<bool>, kDecks> _resync{};
  // The timer's periodic re-alignment of the samplers and the synced decks: unlike the requests above
  // (exact), it leaves a phase error within BarAlignment's dead band.
  std::atomic<bool> _samplerRealignPending{false};
  std::array<std::atomic<bool>, kDecks> _realign{};
  std::unique_ptr<std::atomic<bool>[]> _changedSamplers;
  std::atomic<bool> _autoMasterDeck{false};
  std::atomic<int> _syncMode{0};
  // Written by the block, read by the control path (and the engine's tests).
  std::atomic<int> _masterDeck{-1};
  std::atomic<int> _leadDeck{0}, _crossfaderLeadDeck{0};
  std::atomic<double> _masterTempo{120.0}, _masterBarPhase{0.0};
  // Written by the block; setAudibleTime writes them between blocks.
  std::array<std::atomic<float>, kDecks> _audibleTime{}, _silentTime{};
  // Audio thread only.
  std::array<bool, kDecks> _wheelHeldBefore{};
  bool _masterInShortLoop = false;
  double _leadBarPhase = 0.0, _leadBpm = 120.0;
  bool _leadPlaying = false;
  double _crossfaderBarPhase = 0.0, _crossfaderBpm = 120.0;
  // Engine timer thread only.
  double _lastSyncRefresh = 0.0;
};
