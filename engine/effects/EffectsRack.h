#pragma once
// The effect slots of one deck: the effects with their settings, run in series (the default mode) or
// split into insert and send effects, with the deck's tempo, transport and loop handed to every
// effect before each block.
//
// Threads: the settings come from the engine thread; the per-block calls from the audio thread,
// always between beginBlock and endBlock (EffectsRackBlock), which take the places and their settings once
// per block. The audio thread never waits for the engine thread.

#include <QList>
#include <QString>
#include <memory>

class Effect;
class TimeStretchableAudioSource;

class EffectsRack {
public:
  /// Places 0 to 3 hold built-in effects, place 4 the VST effect.
  static constexpr int kBuiltInPlaces = 4;
  static constexpr int kVstPlace = 4;
  static constexpr int kPlaces = 5;

  virtual ~EffectsRack() = default;

  // ---- set-up (engine thread) ----------------------------------------------------------------------
  virtual void setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source) = 0;
  virtual void setSampleRate(double rate) = 0;
  virtual void setBlockSize(unsigned frames) = 0;
  virtual void idle() = 0;

  // ---- the block (audio thread) --------------------------------------------------------------------
  /// Marks a block: every call below comes between the two.
  virtual void beginBlock() = 0;
  virtual void endBlock() = 0;
  virtual bool hasActiveEffect() = 0;
  /// All effects in series, no insert and send split.
  virtual bool isEffectRackDefaultMode() = 0;
  /// The insert effects (every effect in the default mode), in place.
  virtual void process(double* left, double* right, int frames) = 0;
  /// Outside the default mode: the send effects' sum added to the pair.
  virtual void processSendEffects(double* left, double* right, int frames) = 0;
  virtual void setBeatPhase(double barPhase) = 0;
  virtual void setLoopInfo(bool inLoop, double loopLengthBars) = 0;
  virtual void setTempo(double bpm) = 0;
  virtual void setTransport(double position, double beatPosition, double barStartBeat, bool playing) = 0;

  // ---- effect settings (engine thread) -------------------------------------------------------------
  virtual void setTripletMode(int mode) = 0;
  virtual void setEffect(int place, const QString& type) = 0;
  virtual void setEffectKnob(int place, int knob, double value) = 0;
  virtual void setEffectTap(int place, double value) = 0;
  virtual void setEffectMix(int place, double value) = 0;
  virtual void setEffectEnabled(int place, bool on) = 0;
  virtual void setEffectButton(int place, int button, int value) = 0;
  virtual void setEffectSendMode(int place, bool send) = 0;
  virtual void setBypassed(bool bypassed) = 0;
  virtual void setEffectRackDefaultMode(bool defaultMode) = 0;

  // ---- the VST place (nothing without a VST effect) ------------------------------------------------
  virtual QString vstParameterName(int index) = 0;
  virtual void isVstWindowActive(char* out) = 0;
  virtual void setVstWindowAllowed(int allowed) = 0;
  virtual void setVstVisible(bool visible) = 0;
  /// At most VstExchange::kTrackedCount (4) of them reach the plug-in host.
  virtual void setVstTrackedParameters(const QList<int>& indexes) = 0;
  /// The effect in the VST place, null when it is empty.
  virtual std::shared_ptr<Effect> vstSlotEffect() = 0;
};

/// Marks one block of a rack on the audio thread for as long as it lives; nothing without a rack.
class EffectsRackBlock {
public:
  explicit EffectsRackBlock(EffectsRack* rack) : _rack(rack) {
    if (_rack)
      _rack->beginBlock();
  }
  ~EffectsRackBlock() {
    if (_rack)
      _rack->endBlock();
  }
  EffectsRackBlock(const EffectsRackBlock&) = delete;
  EffectsRackBlock& operator=(const EffectsRackBlock&) = delete;

private:
  EffectsRack* _rack;
};
