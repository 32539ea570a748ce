#pragma once
// One built-in effect at place 0 of a real rack, switched on as an insert at mix 1, with the render
// helper at 44.1 kHz and 120 BPM.

#include <algorithm>
#include <string>
#include <vector>

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "tests/engine/effects/EffectRender.h"

struct OneEffectRack {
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
  /// The last knob value text sent.
  std::string valueText() const {
    for (auto line = rig.notes.lines.rbegin(); line != rig.notes.lines.rend(); ++line)
      if (line->rfind("knobValue 0 0 ", 0) == 0)
        return line->substr(14);
    return std::string();
  }

  EffectRig rig;
  DeckEffectsRack rack;
  RackRender render;
};
