/*
 * Lets a test run a signal path with predictable sound and check the settings it passes on. The
 * factory gives ownership to its caller and keeps only links back, through which the test scripts
 * answers and reads results. The equaliser multiplies and the rack adds, so the output shows which
 * stages ran and in what order. Logged settings do not alter that arithmetic.
 */
#pragma once
// Stand-ins for the parts a real SignalPath gets from other subsystems: its deck sources
// (FakeTimeStretchableAudioSource), its equaliser and its effects rack, and the parts factory that
// makes them. Settings land in the CallLog ("eq<deck>", "rack<deck>"); what the block calls logs
// nothing: the equaliser multiplies by `factor`, the rack's insert effects add `insertAdd` and its
// send effects `sendAdd`, and the rack keeps the last transport values in atomics.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/effects/EffectsRack.h"
#include "engine/effects/Equalizer.h"
#include "engine/signalpath/SignalPathParts.h"
#include "fakes/CallLog.h"
#include "fakes/FakeTimeStretchableAudioSource.h"

class FakeEqualizer : public Equalizer {
public:
  FakeEqualizer(CallLog& log, std::string name) : _log(log), _name(std::move(name)) {}
  void setLowGain(double dB) override { _log.record(_name, "setLowGain", dB); }
  void setMidGain(double dB) override { _log.record(_name, "setMidGain", dB); }
  void setHighGain(double dB) override { _log.record(_name, "setHighGain", dB); }
  void setLowFrequency(double hz) override { _log.record(_name, "setLowFrequency", hz); }
  void setHighFrequency(double hz) override { _log.record(_name, "setHighFrequency", hz); }
  void setSampleRate(double rate) override { _log.record(_name, "setSampleRate", rate); }
  // With factor 0.5 and a rack's insertAdd of 0.25, a sample of 1.0 ends as 0.75 when the
  // equaliser runs first, but as 0.625 when the rack does.
  void process(double* left, double* right, int frames) override {
    for (int i = 0; i < frames; ++i) {
      left[i] *= factor;
      right[i] *= factor;
    }
  }
  // The default of 1.0 leaves the signal unchanged, and the gain setters do not touch it.
  double factor = 1.0;

private:
  CallLog& _log;
  std::string _name;
};

class FakeEffectsRack : public EffectsRack {
public:
  FakeEffectsRack(CallLog& log, std::string name) : _log(log), _name(std::move(name)) {}
  // The shared pointer keeps the source alive until another is set or the rack is destroyed, so a
  // source that every other owner has dropped can still live on here.
  void setDeckSource(const std::shared_ptr<TimeStretchableAudioSource>& source) override {
    _log.record(_name, "setDeckSource");
    heldSource = source;
  }
  void setSampleRate(double rate) override { _log.record(_name, "setSampleRate", rate); }
  void setBlockSize(unsigned frames) override { _log.record(_name, "setBlockSize", frames); }
  void idle() override {}
  void beginBlock() override {}
  void endBlock() override {}
  // setEffect and setEffectEnabled do not raise this answer; the test stores activeEffect itself.
  bool hasActiveEffect() override { return activeEffect.load(); }
  // Not linked to setEffectRackDefaultMode: after a call with false the answer is still true until
  // the test stores false in defaultMode.
  bool isEffectRackDefaultMode() override { return defaultMode.load(); }
  void process(double* left, double* right, int frames) override {
    for (int i = 0; i < frames; ++i) {
      left[i] += insertAdd;
      right[i] += insertAdd;
    }
  }
  // A separate amount tells this stage from process: with insertAdd 0.25 and sendAdd 0.5, silence
  // ends at 0.25, 0.5 or 0.75, depending on whether the inserts, the sends or both ran.
  void processSendEffects(double* left, double* right, int frames) override {
    for (int i = 0; i < frames; ++i) {
      left[i] += sendAdd;
      right[i] += sendAdd;
    }
  }
  void setBeatPhase(double barPhase) override { beatPhase = barPhase; }
  void setLoopInfo(bool inLoop, double bars) override {
    loopOn = inLoop;
    loopBars = bars;
  }
  void setTempo(double bpm) override { tempo = bpm; }
  // These are four separate stores. Each value is whole, but a read during a block may mix this
  // call's values with the previous call's, so compare them together only after the block has
  // ended.
  void setTransport(double position, double beatPosition, double barStartBeat, bool playing) override {
    transportPosition = position;
    transportBeat = beatPosition;
    transportBarBeat = barStartBeat;
    transportPlaying = playing;
  }
  void setTripletMode(int mode) override { _log.record(_name, "setTripletMode", mode); }
  void setEffect(int place, const QString& type) override { _log.recordText(_name, "setEffect", type, place); }
  void setEffectKnob(int place, int knob, double value) override {
    _log.record(_name, "setEffectKnob", place, knob, value);
  }
  void setEffectTap(int place, double value) override { _log.record(_name, "setEffectTap", place, value); }
  void setEffectMix(int place, double value) override { _log.record(_name, "setEffectMix", place, value); }
  void setEffectEnabled(int place, bool on) override { _log.record(_name, "setEffectEnabled", place, on); }
  void setEffectButton(int place, int button, int value) override {
    _log.record(_name, "setEffectButton", place, button, value);
  }
  void setEffectSendMode(int place, bool send) override { _log.record(_name, "setEffectSendMode", place, send); }
  void setBypassed(bool bypassed) override { _log.record(_name, "setBypassed", bypassed); }
  void setEffectRackDefaultMode(bool on) override { _log.record(_name, "setEffectRackDefaultMode", on); }
  // The text is the same for every index; only the log tells which one was asked for.
  QString vstParameterName(int index) override {
    _log.record(_name, "vstParameterName", index);
    return QStringLiteral("Cutoff");
  }
  // Answers active every time and makes no entry.
  void isVstWindowActive(char* out) override { *out = 1; }
  void setVstWindowAllowed(int allowed) override { _log.record(_name, "setVstWindowAllowed", allowed); }
  void setVstVisible(bool visible) override { _log.record(_name, "setVstVisible", visible); }
  void setVstTrackedParameters(const QList<int>& indexes) override {
    _log.recordText(_name, "setVstTrackedParameters", indexText(indexes));
  }
  std::shared_ptr<Effect> vstSlotEffect() override { return nullptr; }

  std::atomic<bool> activeEffect{false};
  std::atomic<bool> defaultMode{true};
  double insertAdd = 0.0, sendAdd = 0.0;
  std::atomic<double> tempo{0.0}, beatPhase{0.0}, loopBars{0.0};
  std::atomic<bool> loopOn{false};
  std::atomic<double> transportPosition{0.0}, transportBeat{0.0}, transportBarBeat{0.0};
  std::atomic<bool> transportPlaying{false};
  /// The rack's counted copy of the deck source (as the real rack keeps one).
  std::shared_ptr<TimeStretchableAudioSource> heldSource;

private:
  CallLog& _log;
  std::string _name;
};

/// Makes the fakes above; each new source is configured by `prepare` (when set) and kept as a weak
/// link in `sources`, in creation order. `makeDecoder` (when set) makes the timecode decoders.
class FakeSignalPathParts : public SignalPathParts {
public:
  // The graveyard is optional. When given, it must outlive every source made here, because a
  // source writes to it, and to the log, in its destructor.
  explicit FakeSignalPathParts(CallLog& log, FakeSourceGraveyard* graveyard = nullptr)
      : _log(log), _graveyard(graveyard) {}

  // sampleRate and timeStretch reach only the log; the source keeps its own trackSampleRate of
  // 44100 unless prepare changes it.
  std::shared_ptr<TimeStretchableAudioSource> createDeckSource(double sampleRate, int deck, bool timeStretch,
                                                               EngineListener*, Device*) override {
    _log.record("parts", "createDeckSource", sampleRate, deck, timeStretch);
    auto source = std::make_shared<FakeTimeStretchableAudioSource>(_log, _graveyard, deck);
    // Runs before the source is listed and before the lock is taken. newest() therefore cannot
    // return a source that is still being configured, and prepare may call newest() itself without
    // deadlocking on the non-recursive mutex.
    if (prepare)
      prepare(*source);
    std::lock_guard<std::mutex> guard(_lock);
    // A strong link here would keep every source alive as long as the factory, and a test could
    // not observe its destruction.
    sources.push_back(source);
    return source;
  }
  // No deck is passed in, so every equaliser logs as "eq" and its place in equalizers tells it
  // from the others. The kept pointer does not own it and is valid only while the caller's object
  // lives.
  std::unique_ptr<Equalizer> createEqualizer() override {
    auto equalizer = std::make_unique<FakeEqualizer>(_log, "eq");
    equalizers.push_back(equalizer.get());
    return equalizer;
  }
  std::unique_ptr<TimecodeDecoderInterface> createTimecodeDecoder(int maxBlockFrames, double sampleRate) override {
    if (makeDecoder)
      return makeDecoder(maxBlockFrames, sampleRate);
    return SignalPathParts::createTimecodeDecoder(maxBlockFrames, sampleRate);
  }
  // Deck 2 logs as "rack2". The pointer in racks is valid only as long as the returned rack.
  std::unique_ptr<EffectsRack> createEffectsRack(int deck, EngineListener*, Device*, LocationControl*) override {
    auto rack = std::make_unique<FakeEffectsRack>(_log, "rack" + std::to_string(deck));
    racks.push_back(rack.get());
    return rack;
  }

  /// The newest source made for deck (null when none lives).
  std::shared_ptr<FakeTimeStretchableAudioSource> newest(int deck = -2) {
    // Held for the whole search, because an append by createDeckSource on another thread could
    // move the vector's storage.
    std::lock_guard<std::mutex> guard(_lock);
    // Goes from newest to oldest, skipping dead links; -2 accepts any deck. With sources made for
    // decks 0, 1 and 0 and the last one dead, newest(0) gives the first and newest() the second. A
    // detached source has deck -1, so it no longer matches its old deck. The result shares
    // ownership, so a caller that holds it can become the one that destroys the source.
    for (auto it = sources.rbegin(); it != sources.rend(); ++it)
      if (auto source = it->lock())
        if (deck == -2 || source->deck == deck)
          return source;
    return nullptr;
  }

  std::function<void(FakeTimeStretchableAudioSource&)> prepare;
  /// Makes each path's timecode decoder; the real decoder when unset.
  std::function<std::unique_ptr<TimecodeDecoderInterface>(int maxBlockFrames, double sampleRate)> makeDecoder;
  // Dead links stay in the list, so its size counts the sources made, not those alive.
  std::vector<std::weak_ptr<FakeTimeStretchableAudioSource>> sources;
  // Filled without _lock, as racks is, so read both when no path is being built.
  std::vector<FakeEqualizer*> equalizers;
  std::vector<FakeEffectsRack*> racks;

private:
  CallLog& _log;
  FakeSourceGraveyard* _graveyard;
  std::mutex _lock;
};
