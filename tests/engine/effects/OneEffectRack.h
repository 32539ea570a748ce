#pragma once
// One built-in effect at place 0 of a real rack, switched on as an insert at mix 1, with the render
// helper that runs audio through it at 44.1 kHz in 512-frame blocks.

#include <algorithm>
#include <string>
#include <vector>

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "tests/engine/effects/EffectRender.h"

struct OneEffectRack {
  /// The effect of a type name; bpm as RackRender.
  explicit OneEffectRack(const char* name, double bpm = 120.0, EffectFactory factory = createBuiltInEffect)
      : rack(0, rig.listener.get(), std::move(factory)), render(rack, bpm) {
    rack.setEffect(0, name);
    rack.setEffectMix(0, 1.0);
    rack.setEffectEnabled(0, true);
  }
  /// Renders silence until the mix ramp has reached 1.
  void settle() { render.runConstant(0.0, 20 * RackRender::kBlock); }
  /// Sets a master setting ("/Engine/Master/<name>", 0 to 100 %) to a normalized value.
  void master(const char* name, float normalized) {
    rig.map->getProperty(std::string("/Engine/Master/") + name)
        ->setState(NormalizedFloatTranslator::createInitialState(normalized, normalized, 0.0f, 100.0f, 0.0f, "%.2f %%"),
                   false);
  }
  bool noted(const std::string& line) const {
    return std::find(rig.notes.lines.begin(), rig.notes.lines.end(), line) != rig.notes.lines.end();
  }
  /// The last knob value text sent, empty when none was.
  std::string valueText() const {
    for (auto line = rig.notes.lines.rbegin(); line != rig.notes.lines.rend(); ++line)
      if (line->rfind("knobValue 0 0 ", 0) == 0)
        return line->substr(14);
    return std::string();
  }
  /// The value text that a knob value shows, "(none)" when the knob sends none.
  std::string valueText(double knob) {
    rig.notes.lines.clear();
    rack.setEffectKnob(0, 0, knob);
    const std::string text = valueText();
    return text.empty() ? "(none)" : text;
  }

  EffectRig rig;
  DeckEffectsRack rack;
  RackRender render;
};

/// frames of a ramp that every float holds exactly: frame / 2^24.
inline std::vector<double> rampSignal(int frames) {
  std::vector<double> ramp(frames);
  for (int i = 0; i < frames; ++i)
    ramp[i] = i / 16777216.0;
  return ramp;
}
