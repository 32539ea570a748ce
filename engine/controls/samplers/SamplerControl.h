#pragma once
// The node /Engine/Samplers/SamplerN of one sampler: the only way in which the GUI, controllers and
// sample sets reach it. It turns accepted state changes into calls on the sampler's facade, turns the
// engine's sampler reports back into states, names and creates the file of every new recording,
// checks sample files before they are loaded, copies the loaded sample into a sample set's folder,
// and runs the quick-scratch buttons that lend the sample to a deck.
//
// Threads. State changes and the sampler reports arrive on the engine thread, except
// samplerEndReached, which the sampler's source sends from the audio thread: there the node only
// sets _endReached (atomic; audio thread sets, engine thread takes it at the next tick in
// updateTime), so the audio thread never builds a state. Every other member is engine-thread only.

#include <QString>
#include <array>
#include <atomic>

#include "common/state/RefCounted.h"
#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"
#include "engine/core/VelkTimer.h"

class SamplerWrapper;

class SamplerControl : public VelkNode, public EngineObserver, public VelkTimer::TimeReceiver {
public:
  static constexpr int kDecks = 4;

  /// The node "Sampler" + (sampler + 1) under parent; timer delivers the engine tick (may be null).
  SamplerControl(Node* parent, int sampler, EngineListener* listener, StateMap* stateMap, VelkTimer* timer);
  ~SamplerControl() override;

  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;
  /// The engine tick: applies an end of the sample that the audio thread reported.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  // ---- EngineObserver ----
  void samplerRecordingStarted(int sampler) override;
  /// The recording ended (the sampler stopped writing).
  void samplerRecordingStopped(int sampler) override;
  /// The recorded sample is loaded and decoded.
  void samplerLoaded(int sampler) override;
  void samplerPositionChanged(int sampler, double position) override;
  /// Audio thread.
  void samplerEndReached(int sampler) override;
  /// Quick scratch: deck started (mode 1) or stopped (mode 0) playing a sampler's sample.
  void samplerRecordModeChanged(int deck, int sampler, int mode) override;

  int samplerIndex() const { return _index; }

private:
  /// The sampler's facade, or null while the facade or its Device is missing.
  SamplerWrapper* _sampler() const;
  Property* _create(const char* name, const State& initial, bool listed, bool observe);
  void _applySpeed(SamplerWrapper& sampler);
  /// Whether a continuous control's value lies in its range; a value outside is replaced, with a
  /// warning, by initial (the control's own state at the clamped value) and false returned.
  bool _inRange(Property* property, State (*initial)(float value), float defaultValue);
  void _switchLoop(SamplerWrapper& sampler, bool on);
  void _play(SamplerWrapper& sampler);
  void _stop(SamplerWrapper& sampler);
  void _loadSample(SamplerWrapper& sampler);
  bool _isLoadable(const QString& path) const;
  void _updateAvailability();
  void _pressRecord(SamplerWrapper& sampler, int mode);
  void _startRecording(SamplerWrapper& sampler, int mode);
  QString _nextSampleFile(const QString& folder);
  void _saveAs(SamplerWrapper& sampler);
  void _rename(SamplerWrapper& sampler);
  QString _besideSample(const QString& text) const;
  void _saveIntoFolder();
  void _setRecordButtonsEditable(bool on);
  bool _quickScratchKeepsLock(int deck) const;

  const int _index;
  ilx::RefPtr<VelkTimer> _timer;

  ilx::RefPtr<Property> _sampleName, _loopState, _volume, _speed, _record, _recordLooped, _recordLed, _playState,
      _playButton, _stopButton, _trackPosition, _load, _unload, _saveAsState, _renameState;
  std::array<ilx::RefPtr<Property>, kDecks> _quickScratch, _deckPlaysSample;
  ilx::RefPtr<Property> _saveSamples, _currentFolder, _sampleCounter, _samplesPath;

  QString _samplePath;                   // the file loaded into the sampler, empty when none
  std::array<bool, kDecks> _deckBusy{};  // deck i plays the quick-scratch sample of some sampler
  bool _recordArmed = false;
  bool _loopRecording = false;  // the current recording was started by RecordLooped
  bool _stopPending = false;
  bool _ignoreNextSampleName = false;  // the next SampleName change is the node's own
  bool _speedReset = false;            // Speed received a new translator: the next change sets 1.0
  // Set on the audio thread by samplerEndReached, taken on the engine thread by updateTime (and
  // cleared there when the node starts the sampler again); relaxed: it carries no other data.
  std::atomic<bool> _endReached{false};
};
