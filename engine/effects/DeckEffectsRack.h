#pragma once
// The effects rack of one deck: five places, 0 to 3 for built-in effects made by name and 4 for the
// VST effect. In the default mode every effect runs in place order on the deck's block (a send effect
// adds its output where it stands). In send/insert mode the insert effects with no send effect
// before them run on the block; each send effect gets its own copy of the block and its output goes
// to a send sum, which the insert effects behind a send effect (chained effects) process instead of
// the block; the sum is then added to the block. The rack tells the listener which places are
// chained.
//
// Threads. Engine thread: construction, the settings, setEffect, idle, destruction. Audio thread:
// beginBlock, the tempo, transport, phase and loop, hasActiveEffect, process, processSendEffects and
// endBlock. The places are atomic pointers; the owning shared pointers stay on the engine thread.
// beginBlock takes the places, the mode and each effect's settings once and the block keeps them to
// endBlock. An effect taken out of its place is retired through the rack's BlockFence and freed in
// idle once no block that may hold it is running. The audio thread takes no lock, allocates nothing
// and never waits for the engine thread.
//
// A sample that is not a finite number entering the rack (the block, or the block the send effects
// take), or coming out of the send sum, is replaced by 0 and counted with what the effects
// replaced; idle reports new counts.

#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/effects/BlockFence.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/NonFiniteSamples.h"

class VstEffect;

/// Makes the VST place's effect for a plug-in path, null when it cannot.
using VstEffectFactory = std::function<std::shared_ptr<Effect>(const QString& pluginPath, const EffectRecipe&)>;

class DeckEffectsRack : public EffectsRack {
public:
  /// factory makes the built-in effects (createBuiltInEffect unless given); vstFactory the VST
  /// place's effect (none: the place stays empty).
  DeckEffectsRack(int deckIndex, EngineListener* listener, EffectFactory factory = createBuiltInEffect,
                  VstEffectFactory vstFactory = {});
  ~DeckEffectsRack() override;
  DeckEffectsRack(const DeckEffectsRack&) = delete;
  DeckEffectsRack& operator=(const DeckEffectsRack&) = delete;

  // ---- set-up (engine thread) ----------------------------------------------------------------------
  void setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source) override;
  void setSampleRate(double rate) override;
  /// The buffers hold Effect::kMaxFrames from construction on; longer blocks run in pieces.
  void setBlockSize(unsigned frames) override;
  /// Frees retired effects and their retired DSP, runs every effect's housekeeping, and warns of
  /// samples that were not finite numbers replaced since the last report (at most once in 100 calls).
  void idle() override;
  /// Samples that were not finite numbers replaced by the rack and its effects so far (engine thread).
  uint64_t replacedSampleCount() const;

  // ---- the block (audio thread) --------------------------------------------------------------------
  void beginBlock() override;
  void endBlock() override;
  bool hasActiveEffect() override;
  bool isEffectRackDefaultMode() override;
  void process(double* left, double* right, int frames) override;
  void processSendEffects(double* left, double* right, int frames) override;
  void setBeatPhase(double barPhase) override;
  void setLoopInfo(bool inLoop, double loopLengthBars) override;
  void setTempo(double bpm) override;
  void setTransport(double position, double beatPosition, double barStartBeat, bool playing) override;

  // ---- effect settings (engine thread) -------------------------------------------------------------
  void setTripletMode(int mode) override;
  /// Replaces the effect at a place by the effect of a type name; " " or an empty name clears it.
  void setEffect(int place, const QString& type) override;
  void setEffectKnob(int place, int knob, double value) override;
  void setEffectTap(int place, double value) override;
  void setEffectMix(int place, double value) override;
  void setEffectEnabled(int place, bool on) override;
  void setEffectButton(int place, int button, int value) override;
  /// An enabled effect is switched off, changes mode and is switched on again (a clean DSP).
  void setEffectSendMode(int place, bool send) override;
  void setBypassed(bool bypassed) override;
  void setEffectRackDefaultMode(bool defaultMode) override;
  /// Whether a place's effect processes the send sum (engine thread's view).
  bool isEffectChained(int place) const;
  /// The effect at a place (engine thread), null when empty or out of range.
  std::shared_ptr<Effect> effectAt(int place) const;
  /// Effects and DSP waiting to be freed (engine thread).
  int retiredCount() const { return _fence.retiredCount(); }

  // ---- the VST place (nothing while it holds no VstEffect) -----------------------------------------
  QString vstParameterName(int index) override;
  void isVstWindowActive(char* out) override;
  void setVstWindowAllowed(int allowed) override;
  void setVstVisible(bool visible) override;
  void setVstTrackedParameters(const QList<int>& indexes) override;
  std::shared_ptr<Effect> vstSlotEffect() override;

private:
  /// The effect at a place for a forwarder; a warning and null for a place out of range.
  Effect* _forwardTo(int place, const char* operation) const;
  /// Reports places from..3 that hold an effect as chained or not.
  void _updateChainStates(int from);
  enum class _Kind { Empty, Insert, Send };
  /// Whether the effect at place stands behind a send effect and processes the send sum.
  static bool _chained(const std::array<_Kind, kPlaces>& kinds, int place, bool defaultMode);
  void _processSendPiece(double* left, double* right, int frames);
  /// The VstEffect in the VST place, or null.
  VstEffect* _vstEffect() const;

  const int _deckIndex;
  const ilx::WeakPtr<EngineListener> _listener;
  const EffectFactory _factory;
  const VstEffectFactory _vstFactory;

  // Engine thread only.
  std::array<std::shared_ptr<Effect>, kPlaces> _owned;
  double _sampleRate = 0.0;
  bool _bypassed = false;
  int _tripletMode = 0;
  std::shared_ptr<TimeStretchableAudioSource> _deckSource;
  uint64_t _retiredReplaced = 0;  // the counts of effects that left their place
  uint64_t _reportedReplaced = 0;
  static constexpr int kReportIdles = 100;
  int _idlesSinceReport = kReportIdles;

  // The places and the mode: stored by the engine thread, loaded by the audio thread in beginBlock
  // (sequentially consistent, see BlockFence).
  std::array<std::atomic<Effect*>, kPlaces> _places{};
  std::atomic<bool> _defaultMode{true};
  Velk::BlockFence _fence;
  Velk::NonFiniteCount _replaced;  // the rack's own replacements: audio thread adds, engine thread reads

  // Audio thread only: the block's places, mode and chain states, and the send buffers.
  std::array<Effect*, kPlaces> _block{};
  std::array<_Kind, kPlaces> _blockKinds{};
  std::array<bool, kPlaces> _blockChained{};
  bool _blockDefaultMode = true;
  bool _inBlock = false;
  std::vector<double> _sendInputLeft, _sendInputRight, _sendSumLeft, _sendSumRight;
};
