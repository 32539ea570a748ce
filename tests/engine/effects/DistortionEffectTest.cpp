// The "Distortion" effect and its unit: the crusher's holds and levels and the drive's limit in a
// real rack, the clean path at drive 0 against its formula, and the drive's 10 ms glide.
#include <gtest/gtest.h>

#include <cmath>

#include "common/state/translators/TwoStateTranslator.h"
#include "engine/effects/dsp/DXEDistortion.h"
#include "tests/engine/effects/OneEffectRack.h"

namespace {

std::vector<double> sine(int frames, double hz, double amplitude) {
  std::vector<double> out(frames);
  for (int i = 0; i < frames; ++i)
    out[i] = amplitude * std::sin(2.0 * M_PI * hz * i / RackRender::kRate);
  return out;
}

TEST(DistortionEffect, CrusherAtFullKnobHoldsEachValueFor441FramesOnTheFinestLevels) {
  // 1 kHz repeats itself every 441 frames, so its holds all meet the same value; 1234.5 Hz does not.
  for (double hz : {1000.0, 1234.5}) {
    SCOPED_TRACE(hz);
    OneEffectRack distortion("Distortion");
    distortion.rack.setEffectButton(0, 0, true);
    distortion.rack.setEffectKnob(0, 0, 1.0);
    const std::vector<double> output = distortion.render.runMono(sine(44100, hz, 0.5));
    const int from = static_cast<int>(0.15 * RackRender::kRate);
    std::vector<int> changes;
    for (int i = from; i < static_cast<int>(output.size()); ++i) {
      const double steps = output[i] * 32768.0;
      ASSERT_EQ(steps, std::round(steps)) << i;
      if (output[i] != output[i - 1])
        changes.push_back(i);
    }
    for (size_t k = 1; k < changes.size(); ++k)
      EXPECT_EQ(changes[k] - changes[k - 1], 441) << changes[k];
    if (hz != 1000.0) {
      EXPECT_GE(changes.size(), 60u);
    }
  }
}

TEST(DistortionEffect, FullDriveStaysBelowThreeQuarters) {
  OneEffectRack distortion("Distortion");
  distortion.rack.setEffectKnob(0, 0, 1.0);
  distortion.settle();
  double peak = 0.0;
  for (double x : distortion.render.runMono(noise(5 * 44100, 5, 1.0)))
    peak = std::max(peak, std::fabs(x));
  EXPECT_LT(peak, 0.75);
  EXPECT_GT(peak, 0.5);
}

TEST(DistortionUnit, AtDriveZeroTheOutputIsTheInputLessHalfItsLowPass) {
  DXEDistortion unit(44100.0, nullptr);
  unit.setParameters(0.0, 0.0, 0.0, false);
  const std::vector<double> input = noise(20000, 9);
  std::vector<double> output(input.size());
  unit.process(input.data(), output.data(), static_cast<int>(input.size()));
  double low = 0.0;
  for (size_t i = 0; i < input.size(); ++i) {
    low += (input[i] - low) * (500.0 / 44100.0);
    ASSERT_NEAR(output[i], input[i] - 0.5 * low, 1e-12) << i;
  }
}

TEST(DistortionUnit, ADriveChangeLandsOnItsTargetAfter10Ms) {
  // Without the bass emphasis the unit's states do not depend on the drive: two units fed the same
  // input agree exactly once their drives agree.
  DXEDistortion landed(44100.0, nullptr), gliding(44100.0, nullptr);
  landed.setParameters(1.0, 0.0, 0.0, false);
  gliding.setParameters(0.0, 0.0, 0.0, false);
  std::vector<double> silence(1000, 0.0), scratch(1000);
  landed.process(silence.data(), scratch.data(), 1000);
  gliding.process(silence.data(), scratch.data(), 1000);
  gliding.setParameters(1.0, 0.0, 0.0, false);

  const std::vector<double> input = noise(2000, 4);
  std::vector<double> expected(input.size()), output(input.size());
  landed.process(input.data(), expected.data(), static_cast<int>(input.size()));
  gliding.process(input.data(), output.data(), static_cast<int>(input.size()));
  int firstEqual = -1;
  for (int i = 0; i < static_cast<int>(input.size()); ++i) {
    if (output[i] == expected[i] && firstEqual < 0)
      firstEqual = i;
    if (firstEqual >= 0) {
      ASSERT_EQ(output[i], expected[i]) << i;
    }
  }
  EXPECT_NEAR(firstEqual, 440, 1);  // the 441st frame: 10 ms at 44.1 kHz
}

TEST(DistortionUnit, TheMasterBassEmphasisShapesTheDriveFromTheNextBlock) {
  EffectRig rig;
  Property* emphasis = rig.map->getProperty("/Engine/Master/DistortionBassEmphasis");
  auto setEmphasis = [emphasis](bool on) {
    emphasis->setState(TwoStateTranslator::createInitialState(on, false, "Off", "On"), false);
  };
  setEmphasis(true);
  DXEDistortion emphasised(44100.0, rig.listener.get()), plain(44100.0, nullptr);
  const std::vector<double> input = noise(4096, 12, 0.5);
  std::vector<double> a(input.size()), b(input.size());
  for (DXEDistortion* unit : {&emphasised, &plain})
    unit->setParameters(1.0, 0.0, 0.0, false);
  auto run = [&](DXEDistortion& unit, std::vector<double>& out) {
    unit.process(input.data(), out.data(), static_cast<int>(input.size()));
  };
  run(emphasised, a);
  run(plain, b);
  EXPECT_NE(a, b);  // the switch was on when the unit was made
  setEmphasis(false);
  // Without the emphasis both units follow the same input to the same states.
  for (int block = 0; block < 20; ++block) {
    run(emphasised, a);
    run(plain, b);
  }
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_NEAR(a[i], b[i], 1e-9) << i;
}

}  // namespace
