#pragma once
// The base of every effect a deck's effects rack holds. It owns what all effects share: the
// parameter surface the control layer drives (one knob, one button, a tap interval, a mix level,
// enable, bypass and send mode), the block processing that feeds the effect's own DSP through the
// shared scratch buffers and blends its output into the deck's audio as an insert or a send, and the
// five short texts through which the effect describes its knob and button to the GUI. A concrete
// effect supplies its DSP (processBlock), the translation of the parameters into DSP settings
// (applyParameters), a rebuild of its DSP (reset) and its value text (updateValueText).
//
// Threads. Engine thread: construction, every setter, reset, idle and the texts (which are built and
// sent only there). Audio thread: beginBlock, the deck's tempo, transport, phase and loop, process
// and endBlock, always inside a block of the rack that holds the effect. The parameters are atomics
// written by the engine thread; the audio thread takes them once, in beginBlock, and keeps them to
// endBlock, and runs applyParameters there whenever one changed. DSP units are touched only by the
// audio thread once published: reset builds new ones completely on the engine thread, publishes them
// and retires the old ones through the effect's BlockFence, which frees them in idle once no block
// can use them. Nothing here allocates, locks or logs on the audio thread.
//
// Bad numbers. The setters refuse a value that is not a finite number and limit the knob and mix to
// 0..1. A block replaces every input sample that is not finite by 0, and every output sample of
// the DSP that is not finite by the dry sample (an insert) or 0 (a send); such an output asks the
// engine thread to rebuild the DSP (reset) at its next housekeeping, since a broken filter or
// delay state would stay broken. A blended sample that overflowed becomes 0. All are counted.

#include <QString>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/state/RefCounted.h"
#include "engine/effects/BlockFence.h"
#include "engine/effects/NonFiniteSamples.h"

class EngineListener;
class TimeStretchableAudioSource;

class Effect {
public:
  /// Frames of the shared scratch buffers; longer blocks are processed in pieces of this length.
  static constexpr int kMaxFrames = 8192;

  /// placeIndex -1: the effect sends no texts to the GUI. Sends an empty knob and button label, which
  /// clears what the place's previous effect showed.
  Effect(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener);
  virtual ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  // ---- the shared scratch buffers (engine thread) ----------------------------------------------------
  /// One set for every effect of every rack, kMaxFrames long: the first acquire makes it, the last
  /// release frees it. Each rack holds one acquisition for its life.
  static void acquireSharedBuffers();
  static void releaseSharedBuffers();

  // ---- set-up and parameters (engine thread) ---------------------------------------------------------
  virtual void setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source);
  /// Another rate rebuilds the DSP (reset); the same rate keeps it. Arrives only while the Device
  /// keeps blocks out.
  virtual void setSampleRate(double rate);
  /// Switching on rebuilds the DSP (reset) and re-applies the parameters; switching off keeps it.
  virtual void setEnabled(bool on);
  /// setEnabled without what a concrete effect adds to it; the rack switches with it around a send
  /// mode change.
  void setEnabledQuiet(bool on);
  virtual void setSendMode(bool send);
  /// Time between two taps, in milliseconds.
  virtual void setTap(double milliseconds);
  virtual void setTripletMode(int mode);
  virtual void setBypassed(bool bypassed);
  /// knob and button number the control within the effect (a plug-in's parameter index for a VST
  /// effect, which hands the change on at once).
  virtual void setKnob(int knob, double value);
  virtual void setButton(int button, bool state);
  /// 0 leaves the audio dry, 1 is fully wet; the blocks ramp towards it.
  void setMix(double level);
  /// A forced-active effect is processed even when switched off or bypassed.
  void setForcedActive(bool on);
  /// The rack's engine-thread housekeeping, every engine tick: rebuilds DSP that gave samples that
  /// are not finite, frees retired DSP units, then idle.
  void housekeep();
  /// A knob value as the effects take it: none for a value that is not a finite number, else limited
  /// to 0..1.
  static std::optional<double> acceptedKnob(double value);
  /// Samples that were not finite numbers, replaced in this effect's input and output so far.
  uint64_t replacedSampleCount() const { return _replaced.total(); }

  bool isEnabled() const { return _enabled.load(std::memory_order_relaxed); }
  bool isSendMode() const { return _sendMode.load(std::memory_order_relaxed); }
  /// (Enabled and not bypassed) or forced active, as the engine thread last set it.
  bool isActive() const;

  // ---- the block (audio thread) ----------------------------------------------------------------------
  /// Takes the settings and any newly published DSP for this block, and applies changed parameters.
  void beginBlock();
  void endBlock();
  virtual void setTempo(double bpm);
  virtual void setTransport(double position, double beatPosition, double barStartBeat, bool playing);
  virtual void setBeatPhase(double barPhase);
  void setLoopInfo(bool inLoop, double loopLengthBars);
  /// Blends the effect into count frames of left and right, in place. defaultMode: a send effect adds
  /// its output to the pair; otherwise the pair receives the send output alone, for the rack to sum.
  /// An effect with a second pass of its own runs it after this blend.
  virtual void process(double* left, double* right, int count, bool defaultMode);
  /// isActive as this block took it.
  bool isActiveInBlock() const { return _block.active; }
  bool isSendInBlock() const { return _block.send; }
  /// The output gain as this block took it.
  double outputGainInBlock() const { return _block.outputGain; }

protected:
  // ---- for concrete effects (engine thread) ----------------------------------------------------------
  /// Rebuilds the DSP completely and publishes it; the next block applies the parameters to it.
  virtual void reset() = 0;
  /// After every button change, before updateValueText.
  virtual void updateParameterNames();
  /// Sends the knob value text.
  virtual void updateValueText() = 0;
  /// Engine-thread housekeeping, every engine tick.
  virtual void idle();

  void setKnobLabel(const QString& text);
  void setKnobToolTip(const QString& text);
  void setKnobValueText(const QString& text);
  void setButtonLabel(const QString& text);
  void setButtonToolTip(const QString& text);

  /// The listener while it lives, else null.
  EngineListener* listener() const;
  int deckIndex() const { return _deckIndex; }
  int placeIndex() const { return _placeIndex; }
  /// A gain that is not a finite number (a constant's text, say) is refused.
  void setOutputGain(double gain) {
    if (std::isfinite(gain))
      _outputGain.store(gain, std::memory_order_relaxed);
  }
  /// The next block runs applyParameters.
  void markParametersChanged() { _parametersChanged.store(true, std::memory_order_release); }
  /// Keeps object until no block that began before this call is running (after unpublishing it).
  void retire(std::shared_ptr<void> object) { _fence.retire(std::move(object)); }

  // ---- the parameter surface, readable on any thread -------------------------------------------------
  double sampleRate() const { return _sampleRate.load(std::memory_order_relaxed); }
  double knobValue() const { return _knob.load(std::memory_order_relaxed); }
  bool buttonState() const { return _button.load(std::memory_order_relaxed); }
  double tapInterval() const { return _tap.load(std::memory_order_relaxed); }
  void setTapInterval(double milliseconds) { _tap.store(milliseconds, std::memory_order_relaxed); }
  /// Takes the tap interval and leaves replacement in its place.
  double exchangeTapInterval(double replacement) { return _tap.exchange(replacement, std::memory_order_acq_rel); }
  double mixTarget() const { return _mixTarget.load(std::memory_order_relaxed); }

  // ---- for concrete effects (audio thread, inside a block) -------------------------------------------
  /// Takes the DSP that reset last published; true when it is new (its parameters are then applied).
  virtual bool takePublishedUnits();
  /// Hands the parameter surface to the DSP.
  virtual void applyParameters() = 0;
  /// The effect's DSP for one block: reads the inputs, writes the outputs.
  virtual void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                            int count) = 0;
  bool inLoop() const { return _inLoop; }
  double loopLength() const { return _loopLength; }
  /// Inside applyParameters: the number of the knob (button) whose move this block applies, the
  /// last one moved when several moved since the block before; -1 when no knob (button) moved, as
  /// for a mix, tap or send-mode change, new DSP or a master setting.
  int changedKnob() const { return _block.changedKnob; }
  int changedButton() const { return _block.changedButton; }

private:
  void _switch(bool on);
  void _send(void (EngineListener::*notify)(int, int, const char*), const QString& text);
  void _processPiece(double* left, double* right, int count, bool defaultMode);
  /// Replaces the DSP's output samples that are not finite by the dry ones (0 without them), counts
  /// them and asks for a reset.
  void _checkOutput(double* outLeft, double* outRight, const double* dryLeft, const double* dryRight, int count);

  // Set at construction, then read-only.
  const int _deckIndex;
  const int _placeIndex;
  const ilx::WeakPtr<EngineListener> _listener;

  // Written by the engine thread, read by both (the audio thread in beginBlock), relaxed: each is
  // one value on its own; _parametersChanged is released after them and exchanged (acquire) by
  // beginBlock, so a block that sees it set sees the values it announces. _enabled is stored after
  // reset published the new DSP, and beginBlock reads it before the DSP, so an effect switched on
  // never runs a block on the DSP it had before.
  std::atomic<double> _sampleRate;
  std::atomic<bool> _enabled{false};
  std::atomic<bool> _forcedActive{false};
  std::atomic<bool> _button{false};
  std::atomic<double> _knob{0.0};
  std::atomic<double> _tap{0.0};
  std::atomic<bool> _bypassed{false};
  std::atomic<double> _outputGain{1.0};
  std::atomic<bool> _sendMode{false};
  std::atomic<double> _mixTarget{0.0};
  std::atomic<bool> _parametersChanged{false};
  // The control that setKnob or setButton moved, -1 once a block took it. Stored (release) after
  // its value and before the announcement; a block that sees the announcement exchanges it for -1
  // (acquire), so it takes the value with the index. An index stored after the announcement was
  // taken waits for its own, or goes with it to this block, whose applyParameters then sees the
  // value too; either way no move goes unreported.
  std::atomic<int> _changedKnob{-1};
  std::atomic<int> _changedButton{-1};

  // Set by the audio thread when the DSP gave a sample that is not finite; taken (exchange) by the
  // engine thread's housekeeping, which rebuilds the DSP. Relaxed: reset publishes on its own.
  std::atomic<bool> _resetRequested{false};
  Velk::NonFiniteCount _replaced;  // audio thread adds, any thread reads

  // Audio thread only.
  struct _BlockSettings {
    bool enabled = false;
    bool bypassed = false;
    bool send = false;
    bool active = false;
    double mixTarget = 0.0;
    double outputGain = 1.0;
    int changedKnob = -1;  // valid only inside applyParameters
    int changedButton = -1;
  };
  _BlockSettings _block;
  double _mixLevel = 0.0;
  bool _inLoop = false;
  double _loopLength = -1.0;

  Velk::BlockFence _fence;  // blocks: audio thread; retired DSP: engine thread
};

/// An effect whose DSP is one object of type Units (its units), made whole by makeUnits.
///
/// Threads: the units belong to the audio thread once published; reset makes new ones on the engine
/// thread, publishes them as one object and retires the ones before.
template <class Units>
class PublishedUnitsEffect : public Effect {
public:
  using Effect::Effect;

protected:
  void reset() override {
    publishUnits();
    markParametersChanged();
  }
  bool takePublishedUnits() override { return _units.take(); }
  /// Units for the current rate (engine thread).
  virtual std::shared_ptr<Units> makeUnits() = 0;
  /// Makes and publishes new units; the constructor of the class that implements makeUnits calls it.
  void publishUnits() { retire(_units.publish(makeUnits())); }
  /// The block's units (audio thread, inside a block).
  Units& units() { return _units.taken(); }

private:
  Velk::Published<Units> _units;
};

/// The two mono units of a DualMonoEffect, made left first.
template <class DSP>
struct DualMonoUnits {
  std::unique_ptr<DSP> left, right;
};

/// An effect of one mono DSP unit per channel. DSP is made from (sample rate, listener) and runs
/// process(in, out, count).
template <class DSP>
class DualMonoEffect : public PublishedUnitsEffect<DualMonoUnits<DSP>> {
public:
  DualMonoEffect(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
      : PublishedUnitsEffect<DualMonoUnits<DSP>>(deckIndex, placeIndex, sampleRate, listener) {
    this->publishUnits();
  }

protected:
  std::shared_ptr<DualMonoUnits<DSP>> makeUnits() override {
    auto pair = std::make_shared<DualMonoUnits<DSP>>();
    pair->left = std::make_unique<DSP>(this->sampleRate(), this->listener());
    pair->right = std::make_unique<DSP>(this->sampleRate(), this->listener());
    return pair;
  }
  /// The block's units (audio thread, inside a block).
  DSP& left() { return *this->units().left; }
  DSP& right() { return *this->units().right; }
};

/// An effect of one stereo DSP unit. Imp is made from (sample rate, listener) and runs
/// process(inLeft, inRight, outLeft, outRight, count).
template <class Imp>
class StereoEffect : public PublishedUnitsEffect<Imp> {
public:
  StereoEffect(int deckIndex, int placeIndex, double sampleRate, EngineListener* listener)
      : PublishedUnitsEffect<Imp>(deckIndex, placeIndex, sampleRate, listener) {
    this->publishUnits();
  }

protected:
  std::shared_ptr<Imp> makeUnits() override { return std::make_shared<Imp>(this->sampleRate(), this->listener()); }
  /// The block's unit (audio thread, inside a block).
  Imp& unit() { return this->units(); }
};
