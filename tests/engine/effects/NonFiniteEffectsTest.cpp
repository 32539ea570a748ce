// Numbers that are not finite, and the largest ones, in every built-in effect of a real rack: in one
// sample of the input, in the knob (also while the brake brakes), the mix and the tap, as an insert
// and as a send. Nothing crashes, every block is finite, the rack counts what it replaced, and once
// the engine tick has rebuilt what broke the effect sounds again like a twin that never met the bad
// number.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "tests/engine/effects/OneEffectRack.h"

namespace NonFiniteEffectsTestLocal {

const char* const kEffects[] = {"Reverb", "Flanger",  "Delay",     "Dual-Filter", "Distortion",
                                "Phaser", "Strobe",   "Brake",     "Reverse",     "Beat-Reverse",
                                "Repeat", "Re-Order", "Resonator", "Compressor",  "Feedback"};

const double kInf = std::numeric_limits<double>::infinity();
const double kBadNumbers[] = {std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, DBL_MAX, -DBL_MAX};

constexpr int kBlock = RackRender::kBlock;

/// One block of noise: the same for a block number.
std::vector<double> noiseBlock(int block, int channel) {
  return noise(kBlock, unsigned(2 * block + channel), 0.5);
}

/// An effect at knob 0.5 with its button on (the brake brakes), fully wet, and its twin, which is
/// set up and fed alike but never meets the bad number.
struct Pair {
  Pair(const char* name, bool send) : hit(name), twin(name) {
    for (OneEffectRack* rack : {&hit, &twin}) {
      rack->rack.setEffectRackDefaultMode(!send);
      rack->rack.setEffectSendMode(0, send);
      rack->rack.setEffectKnob(0, 0, 0.5);
      rack->rack.setEffectButton(0, 0, 1);
      rack->settle();
    }
  }
  /// Runs the next block of noise through both, the hit one with change applied to its copy first;
  /// false (after a failure) when the hit block is not finite.
  template <class Change>
  bool block(Change change, const std::string& label) {
    std::vector<double> left = noiseBlock(_block, 0), right = noiseBlock(_block, 1);
    ++_block;
    std::vector<double> twinLeft = left, twinRight = right;
    change(left, right);
    hit.render.runBlock(left.data(), right.data(), kBlock);
    twin.render.runBlock(twinLeft.data(), twinRight.data(), kBlock);
    for (int i = 0; i < kBlock; ++i)
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) {
        ADD_FAILURE() << label << ": frame " << i << " of block " << _block << " is " << left[i] << ", " << right[i];
        return false;
      }
    _hitWetness += squaredDifference(left, _block);
    _twinWetness += squaredDifference(twinLeft, _block);
    return true;
  }
  bool block(const std::string& label) {
    return block([](std::vector<double>&, std::vector<double>&) {}, label);
  }
  /// After 40 blocks for the engine ticks to rebuild what broke, 40 more in which the hit effect is
  /// about as wet as its twin (neither changes the signal, or both do).
  void expectRecovery(const std::string& label) {
    for (int block = 0; block < 40; ++block)
      ASSERT_TRUE(this->block(label));
    _hitWetness = _twinWetness = 0.0;
    for (int block = 0; block < 40; ++block)
      ASSERT_TRUE(this->block(label));
    if (_twinWetness > 1e-6) {
      EXPECT_GT(_hitWetness, 0.1 * _twinWetness) << label << " (twin " << _twinWetness << ")";
    }
  }

  OneEffectRack hit, twin;

private:
  static double squaredDifference(const std::vector<double>& out, int block) {
    const std::vector<double> in = noiseBlock(block - 1, 0);
    double sum = 0.0;
    for (int i = 0; i < kBlock; ++i)
      sum += (out[i] - in[i]) * (out[i] - in[i]);
    return sum;
  }

  int _block = 0;
  double _hitWetness = 0.0, _twinWetness = 0.0;
};

std::string labelOf(const char* name, bool send, const char* what, double bad) {
  return std::string(name) + (send ? " send " : " insert ") + what + " " + QString::number(bad).toStdString();
}

TEST(NonFiniteEffects, ABadInputSampleLeavesEveryBlockFiniteAndTheEffectRecovers) {
  for (const char* name : kEffects) {
    // Reverse turns the deck's source round and never takes the block (its rack is not run).
    if (std::string(name) == "Reverse")
      continue;
    for (bool send : {false, true})
      for (double bad : kBadNumbers) {
        const std::string label = labelOf(name, send, "input", bad);
        Pair pair(name, send);
        const bool finite = pair.block(
            [bad](std::vector<double>& left, std::vector<double>& right) {
              left[100] = bad;
              right[101] = bad;
            },
            label);
        ASSERT_TRUE(finite);
        if (!std::isfinite(bad)) {
          EXPECT_GE(pair.hit.rack.replacedSampleCount(), 2u) << label;
        }
        pair.expectRecovery(label);
      }
  }
}

TEST(NonFiniteEffects, BadKnobMixAndTapValuesLeaveEveryBlockFiniteAndAreUndone) {
  using Setter = void (*)(DeckEffectsRack&, double);
  const struct {
    const char* what;
    Setter set;
    double good;
  } controls[] = {
      {"knob", [](DeckEffectsRack& rack, double value) { rack.setEffectKnob(0, 0, value); }, 0.5},
      {"mix", [](DeckEffectsRack& rack, double value) { rack.setEffectMix(0, value); }, 1.0},
      {"tap", [](DeckEffectsRack& rack, double value) { rack.setEffectTap(0, value); }, -1.0},
  };
  for (const char* name : kEffects)
    for (bool send : {false, true})
      for (const auto& control : controls)
        for (double bad : kBadNumbers) {
          const std::string label = labelOf(name, send, control.what, bad);
          Pair pair(name, send);
          control.set(pair.hit.rack, bad);
          for (int block = 0; block < 10; ++block)
            ASSERT_TRUE(pair.block(label));
          // A tap has no neutral value: only the finite blocks count for it.
          if (control.good < 0.0)
            continue;
          control.set(pair.hit.rack, control.good);
          pair.expectRecovery(label);
        }
}

}  // namespace NonFiniteEffectsTestLocal
