#pragma once
// Real effects racks in tests: a state map and engine listener whose effect notifications are
// noted, a test effect of a known formula, and the render helper, which runs generated input through
// a rack at 44.1 kHz in 512-frame blocks. Per block it feeds tempo, transport, loop and phase in the
// signal path's order, runs the insert pass and (outside the default mode) the send pass as the
// signal path does, and then the rack's idle, as the engine tick does between blocks.

#include <QString>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/core/EngineObserver.h"
#include "engine/effects/DeckEffectsRack.h"
#include "engine/effects/Effect.h"

/// count samples of uniform noise in [-amplitude, amplitude], the same for a seed.
inline std::vector<double> noise(int count, unsigned seed, double amplitude = 1.0) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> sample(-amplitude, amplitude);
  std::vector<double> out(count);
  for (double& x : out)
    x = sample(random);
  return out;
}

/// Notes the effect notifications as lines: "<what> <deck> <place> <value>".
class EffectNotes : public EngineObserver {
public:
  void effectChainStateChanged(int deck, int place, bool notChained) override {
    _note("chain", deck, place, notChained ? "not chained" : "chained");
  }
  void effectValueChanged(int deck, int place, double value) override {
    _note("value", deck, place, QString::number(value).toStdString());
  }
  void effectKnobLabelChanged(int deck, int place, const char* text) override { _note("knobLabel", deck, place, text); }
  void effectKnobToolTipChanged(int deck, int place, const char* text) override {
    _note("knobToolTip", deck, place, text);
  }
  void effectKnobValueTextChanged(int deck, int place, const char* text) override {
    _note("knobValue", deck, place, text);
  }
  void effectButtonLabelChanged(int deck, int place, const char* text) override {
    _note("buttonLabel", deck, place, text);
  }
  void effectButtonToolTipChanged(int deck, int place, const char* text) override {
    _note("buttonToolTip", deck, place, text);
  }

  std::vector<std::string> lines;

private:
  void _note(const char* what, int deck, int place, const std::string& value) {
    lines.push_back(std::string(what) + " " + std::to_string(deck) + " " + std::to_string(place) + " " + value);
  }
};

/// A state map with an engine listener that notes effect notifications.
struct EffectRig {
  EffectRig() { listener->addObserver(&notes); }
  /// Sets a constant ("/Constants/...") as the constants file would.
  void constant(const char* path, const char* value) { map->getProperty(path)->setState(text(value), false); }

  MapWithFactory map{nullptr};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  EffectNotes notes;
};

/// A stereo unit whose output is scale x input + offset on both channels.
struct LinearUnit {
  LinearUnit(double, EngineListener*) {}
  void process(const double* inLeft, const double* inRight, double* outLeft, double* outRight, int count) {
    for (int i = 0; i < count; ++i) {
      outLeft[i] = scale * inLeft[i] + offset;
      outRight[i] = scale * inRight[i] + offset;
    }
  }
  double scale = 1.0, offset = 0.0;
};

/// A test effect of a known formula: its DSP gives scale x input + offset, and its value text is the
/// knob value.
class LinearTestEffect : public StereoEffect<LinearUnit> {
public:
  LinearTestEffect(const EffectRecipe& recipe, double scale, double offset)
      : StereoEffect<LinearUnit>(recipe.deck, recipe.place, recipe.sampleRate, recipe.listener),
        _scale(scale),
        _offset(offset) {}

protected:
  void applyParameters() override {
    unit().scale = _scale;
    unit().offset = _offset;
  }
  void processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                    int count) override {
    unit().process(inLeft, inRight, outLeft, outRight, count);
  }
  void updateValueText() override { setKnobValueText(QString::number(knobValue())); }

private:
  const double _scale, _offset;
};

/// Makes LinearTestEffects for the type numbers given (type -> {scale, offset}) and the built-in
/// effects for every other type.
inline EffectFactory linearEffects(std::map<int, std::pair<double, double>> formulas) {
  return [formulas](const EffectRecipe& recipe) -> std::shared_ptr<Effect> {
    const auto found = formulas.find(recipe.type);
    if (found == formulas.end())
      return createBuiltInEffect(recipe);
    return std::make_shared<LinearTestEffect>(recipe, found->second.first, found->second.second);
  };
}

/// Runs audio through a rack as a deck's signal path does, block by block.
class RackRender {
public:
  static constexpr double kRate = 44100.0;
  static constexpr int kBlock = 512;

  /// The rack gets the rate; bpm 0 or less is a deck without a tempo.
  explicit RackRender(EffectsRack& rack, double bpm = 120.0) : _rack(rack), bpm(bpm) { rack.setSampleRate(kRate); }

  /// Runs the pair (equal lengths) through the rack in place, in blocks of the given length.
  void run(std::vector<double>& left, std::vector<double>& right, int block = kBlock) {
    const int frames = static_cast<int>(left.size());
    for (int done = 0; done < frames; done += block) {
      const int count = std::min(block, frames - done);
      runBlock(left.data() + done, right.data() + done, count);
    }
  }
  /// Runs one block in place.
  void runBlock(double* left, double* right, int count) {
    {
      const EffectsRackBlock marked(&_rack);
      _rack.setTempo(bpm);
      // Transport in beats: the beat at which the current bar starts and the beats into the bar.
      const double beats = bpm > 0.0 ? _position * bpm / (60.0 * kRate) : 0.0;
      const double beatsIntoBar = std::fmod(beats, 4.0);
      const double barBeat = beats - beatsIntoBar;
      _rack.setTransport(static_cast<double>(_position), barBeat + beatsIntoBar, barBeat, playing);
      _rack.setLoopInfo(false, 0.0);
      _rack.setBeatPhase(beatsIntoBar / 4.0);
      const bool defaultMode = _rack.isEffectRackDefaultMode();
      if (_rack.hasActiveEffect()) {
        _rack.process(left, right, count);
        if (!defaultMode)
          _rack.processSendEffects(left, right, count);
      }
    }
    if (idleAfterBlock)
      _rack.idle();
    _position += count;
  }
  /// Runs a mono signal (on both channels) and returns the left output.
  std::vector<double> runMono(std::vector<double> input, int block = kBlock) {
    std::vector<double> right = input;
    run(input, right, block);
    return input;
  }
  /// Runs frames of a constant value and returns the left output.
  std::vector<double> runConstant(double value, int frames, int block = kBlock) {
    return runMono(std::vector<double>(frames, value), block);
  }

private:
  EffectsRack& _rack;
  long long _position = 0;

public:
  double bpm;  // fed to the rack every block
  bool playing = true;
  /// Off when another thread plays the engine thread and runs the rack's idle itself.
  bool idleAfterBlock = true;
};
