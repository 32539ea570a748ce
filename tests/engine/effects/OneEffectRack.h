#pragma once
// One built-in effect, switched on, in the first place of a real deck rack, with the render helper
// that runs audio through it at 44.1 kHz in 512-frame blocks.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/effects/EffectRender.h"

struct OneEffectRack {
  /// The effect of a type name at mix 1, switched on; bpm as RackRender.
  explicit OneEffectRack(const char* name, double bpm = 120.0) : rack(0, rig.listener.get()), render(rack, bpm) {
    rack.setEffect(0, name);
    rack.setEffectMix(0, 1.0);
    rack.setEffectEnabled(0, true);
  }
  bool noted(const std::string& line) const {
    return std::find(rig.notes.lines.begin(), rig.notes.lines.end(), line) != rig.notes.lines.end();
  }
  /// The value text that a knob value shows.
  std::string valueText(double knob) {
    rig.notes.lines.clear();
    rack.setEffectKnob(0, 0, knob);
    for (const std::string& line : rig.notes.lines)
      if (line.rfind("knobValue 0 0 ", 0) == 0)
        return line.substr(14);
    return "(none)";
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
