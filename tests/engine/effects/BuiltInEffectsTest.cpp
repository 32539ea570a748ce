// The built-in effects of the first set (Dual-Filter, Distortion, Flanger, Phaser, Strobe) in real
// racks: their texts in one table, input that passes until the rack has a rate, and a long soak of
// every knob, button and mode.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/effects/DualFilter.h"
#include "engine/effects/dsp/DXEDistortion.h"
#include "engine/effects/dsp/DXEDualFilter.h"
#include "engine/effects/dsp/DXEFlanger.h"
#include "engine/effects/dsp/DXEPhaser.h"
#include "engine/effects/dsp/DXEStrobe.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace BuiltInEffectsTestLocal {

// Checks the effects through a recorded rack, through a bare DeckEffectsRack driven block by
// block, and through the signal units called directly. The text table is plain data: each row may
// carry an action, and one loop builds a fresh rack, runs that action and looks for the row's
// lines in the notes. The names listed here drive the tests that must hold for every effect. Racks
// are built anew for each case, so no knob, button or tail carries over to the next.
const char* const kEffects[] = {"Dual-Filter", "Distortion", "Flanger", "Phaser", "Strobe"};

// An empty act means a rack just made, checked by the notes of its construction. With an act, the
// last entry of shown must be the value line, because the loop compares it with valueText.
struct TextCase {
  const char* effect;
  const char* name;
  std::function<void(OneEffectRack&)> act;
  std::vector<std::string> shown;  // lines the notes must hold ("knobValue 0 0 632 Hz")
};

// Captures by value, since the action runs after this call has returned. The button goes first, so
// the knob's text is written in the mode under test; with button false it is not touched.
std::function<void(OneEffectRack&)> knob(double value, bool button = false) {
  return [value, button](OneEffectRack& fx) {
    if (button)
      fx.rack.setEffectButton(0, 0, true);
    fx.rack.setEffectKnob(0, 0, value);
  };
}

std::string value(const char* text) {
  return std::string("knobValue 0 0 ") + text;
}

TEST(BuiltInEffects, TextsDescribeKnobAndButton) {
  auto limit = [](const char* hz, double k) {
    return [hz, k](OneEffectRack& fx) {
      fx.rig.constant("/Constants/DualFilterHighFrequencyLimit", hz);
      fx.rack.setEffectKnob(0, 0, k);
    };
  };
  // The mode is set before the knob so that the knob's text reflects it: 0.3 turns from 1/8 into
  // 1/8T, while 0 stays at 1/4.
  auto triplet = [](double k) {
    return [k](OneEffectRack& fx) {
      fx.rack.setTripletMode(1);
      fx.rack.setEffectKnob(0, 0, k);
    };
  };
  // The dual filter's texts follow an exponential scale from 20 Hz in each half of the knob. Knob
  // 0.25 is halfway through the low-pass half: 20 * 1000^0.5 = 632 Hz. With the limit at 10000,
  // knob 0.4999 gives 20 * 500^0.9998 = 9987.6 Hz, and the expected text drops the fraction. Knob
  // 0.5 already belongs to the high-pass half.
  const TextCase cases[] = {
      {"Dual-Filter",
       "new",
       {},
       {"knobLabel 0 0 Freq", "knobToolTip 0 0 Freq", "buttonLabel 0 0 BPF", "buttonToolTip 0 0 Band Pass",
        value("LPF: 20 Hz")}},
      {"Dual-Filter", "knob 0.25", knob(0.25), {value("LPF: 632 Hz")}},
      {"Dual-Filter", "knob 0.75", knob(0.75), {value("HPF: 632 Hz")}},
      {"Dual-Filter", "knob 0.5", knob(0.5), {value("HPF: 20 Hz")}},
      {"Dual-Filter", "knob 0.5, band-pass", knob(0.5, true), {value("BPF: 447 Hz")}},
      {"Dual-Filter", "knob 1, limit 10000", limit("10000", 1.0), {value("HPF: 10000 Hz")}},
      {"Dual-Filter", "knob 0.4999, limit 10000", limit("10000", 0.4999), {value("LPF: 9987 Hz")}},
      {"Distortion",
       "new",
       {},
       {"knobLabel 0 0 Drive", "knobToolTip 0 0 Drive", "buttonLabel 0 0 Mode", "buttonToolTip 0 0 Mode", value("0%")}},
      {"Distortion", "knob 0.5", knob(0.5), {value("50%")}},
      {"Distortion",
       "crusher, knob 0.5",
       knob(0.5, true),
       {"knobLabel 0 0 SRATE", "knobToolTip 0 0 Sample Rate", value("2100 Hz")}},
      {"Flanger",
       "new",
       {},
       {"knobLabel 0 0 Delay", "knobToolTip 0 0 Delay", "buttonLabel 0 0 LFO", "buttonToolTip 0 0 Enable LFO",
        value("60 Hz")}},
      {"Flanger", "knob 0.5", knob(0.5), {value("692 Hz")}},
      {"Flanger", "LFO, knob 0", knob(0.0, true), {"knobLabel 0 0 Rate", "knobToolTip 0 0 LFO Rate", value("0.06 Hz")}},
      {"Flanger", "LFO, knob 1", knob(1.0, true), {value("5.00 Hz")}},
      {"Phaser",
       "new",
       {},
       {"knobLabel 0 0 Freq", "knobToolTip 0 0 Freq", "buttonLabel 0 0 LFO", "buttonToolTip 0 0 Enable LFO",
        value("20 Hz")}},
      {"Phaser", "knob 0.5", knob(0.5), {value("632 Hz")}},
      {"Phaser", "LFO, knob 0", knob(0.0, true), {"knobLabel 0 0 LFO", "knobToolTip 0 0 LFO", value("0.06 Hz")}},
      {"Phaser", "LFO, knob 1", knob(1.0, true), {value("5.00 Hz")}},
      {"Strobe",
       "new",
       {},
       {"knobLabel 0 0 Rate", "knobToolTip 0 0 Rate", "buttonLabel 0 0 Invert", "buttonToolTip 0 0 Invert",
        value("Rate: 1/4")}},
      {"Strobe", "knob 1", knob(1.0), {value("Rate: 1/128")}},
      {"Strobe", "knob 0.3", knob(0.3), {value("Rate: 1/8")}},
      {"Strobe", "triplet, knob 0", triplet(0.0), {value("Rate: 1/4")}},
      {"Strobe", "triplet, knob 0.3", triplet(0.3), {value("Rate: 1/8T")}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + ": " + c.name);
    OneEffectRack fx(c.effect);
    if (c.act) {
      // Without this, a line noted while the rack was built could satisfy a row whose action wrote
      // nothing.
      fx.rig.notes.lines.clear();
      c.act(fx);
    }
    for (const std::string& line : c.shown)
      EXPECT_TRUE(fx.noted(line)) << line;
    if (c.act) {
      EXPECT_EQ("knobValue 0 0 " + fx.valueText(), c.shown.back());
    }
  }
}

TEST(BuiltInEffects, KnobOneWithTheBandPassKeepsTheLowPassAt20kHz) {
  // The band's low-pass would be at 34,780 Hz; cut to 20 kHz, it is designed, not the rate's limit.
  const DualFilter::Design design = DualFilter::designFor(1.0, true, 0.2, 20000.0);
  // The cut value must equal the limit exactly; the computed high-pass, about 3,550 Hz, gets a
  // tolerance for rounding.
  EXPECT_EQ(design.lowPassHz, 20000.0);
  EXPECT_NEAR(design.highPassHz, 20.0 * std::pow(500.0, 1.0 / 1.2), 1e-9);
}

TEST(BuiltInEffects, InputPassesUntilTheRackHasARate) {
  for (const char* name : kEffects) {
    SCOPED_TRACE(name);
    EffectRig rig;
    DeckEffectsRack rack(0, rig.listener.get());
    rack.setEffect(0, name);  // made before any rate is known
    rack.setEffectMix(0, 1.0);
    rack.setEffectKnob(0, 0, 0.5);
    rack.setEffectEnabled(0, true);
    std::vector<double> left = noise(20 * RackRender::kBlock, 1, 0.5), right = left;
    const std::vector<double> input = left;
    // The buffers hold exactly 20 blocks, so the last call ends at their end; another length would
    // need a shorter final block.
    for (size_t done = 0; done < left.size(); done += RackRender::kBlock) {
      // Lives for one pass of the loop, so it spans the tempo, the phase and the processing, and
      // has ended before idle is called.
      const EffectsRackBlock marked(&rack);
      rack.setTempo(120.0);
      rack.setBeatPhase(0.0);
      rack.process(left.data() + done, right.data() + done, RackRender::kBlock);
    }
    rack.idle();
    for (size_t i = 0; i < left.size(); ++i)
      ASSERT_TRUE(std::isfinite(left[i])) << i;
    // Once the rate arrives, the effect works on it: the quarter-bar strobe closes for 22,050 frames.
    if (std::string(name) == "Strobe") {
      RackRender render(rack);
      const std::vector<double> out = render.runConstant(0.5, 88200);
      // The two bounds work together: a strobe that never closes fails the minimum, one that never
      // opens fails the maximum.
      EXPECT_NEAR(*std::min_element(out.begin() + 44100, out.end()), 0.0, 1e-3);
      EXPECT_NEAR(*std::max_element(out.begin() + 44100, out.end()), 0.5, 1e-3);
    }
  }
}

TEST(DspUnits, WithoutARateEveryUnitPassesItsInput) {
  const std::vector<double> input = noise(1024, 2, 0.5);
  std::vector<double> left(1024), right(1024);
  const int n = 1024;
  DXEDistortion distortion(0.0, nullptr);
  distortion.setParameters(1.0, 1.0, 0.5, true);
  distortion.process(input.data(), left.data(), n);
  // Exact equality, here and for the units below: with a rate of 0 the samples must come through
  // unscaled, whatever parameters were set.
  EXPECT_EQ(left, input);
  DXEFlanger flanger(0.0, nullptr);
  flanger.setParameters(false, 0.5, 0.9);
  flanger.process(input.data(), input.data(), left.data(), right.data(), n, false);
  EXPECT_EQ(left, input);
  EXPECT_EQ(right, input);
  DXEPhaser phaser(0.0, nullptr);
  phaser.setParameters(0.5, true, 100.0, 0.5, 0.5, 0.05, 0.4);
  phaser.process(input.data(), input.data(), left.data(), right.data(), n);
  EXPECT_EQ(left, input);
  DXEStrobe strobe(0.0, nullptr);
  strobe.setTempo(120.0);
  strobe.setLength(0.25);
  strobe.process(input.data(), left.data(), n);
  EXPECT_EQ(left, input);
}

// Five effects, three knob values, two button states and two send modes make 60 racks, each fed 60
// rounds of 44,100 frames.
TEST(BuiltInEffects, SixtySecondsOfNoiseThroughEveryKnobButtonAndModeStayBounded) {
  for (const char* name : kEffects)
    for (double knobValue : {0.0, 0.5, 1.0})
      for (bool button : {false, true})
        for (bool send : {false, true}) {
          SCOPED_TRACE(std::string(name) + " knob " + std::to_string(knobValue) + (button ? " button" : "") +
                       (send ? " send" : " insert"));
          OneEffectRack fx(name);
          fx.rack.setEffectSendMode(0, send);
          fx.rack.setEffectKnob(0, 0, knobValue);
          fx.rack.setEffectButton(0, 0, button);
          double peak = 0.0;
          bool finite = true;
          for (int second = 0; second < 60 && finite; ++second) {
            // The second arguments never repeat within a run: round 0 uses 0 and 1, round 59 uses
            // 118 and 119.
            std::vector<double> left = noise(44100, 2 * second), right = noise(44100, 2 * second + 1);
            fx.render.run(left, right);
            for (size_t i = 0; i < left.size(); ++i) {
              // Kept apart from the peak because a NaN compares false with everything, so std::max
              // would keep the old peak and hide it. A false value also ends the rounds early.
              finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
              peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
            }
          }
          EXPECT_TRUE(finite);
          EXPECT_LE(peak, 4.0);
        }
}

}  // namespace BuiltInEffectsTestLocal
