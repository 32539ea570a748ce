// The effects rack with test effects of known formulas: the default and the send/insert arrangement,
// chained inserts and their tails, which places are reported as chained, clearing and refused names,
// the bypass of a new effect, places outside the rack, and the retirement of replaced effects.
#include <gtest/gtest.h>

#include <functional>

#include "fakes/WarningCapture.h"
#include "tests/engine/effects/EffectRender.h"

namespace {

// The test effects, by the type names that make them.
const std::map<int, std::pair<double, double>> kFormulas = {
    {1, {2.0, 0.0}},  // "Reverb": 2x
    {2, {3.0, 0.0}},  // "Flanger": 3x
    {6, {2.0, 0.5}},  // "Phaser": 2x + 0.5, a tail that is there without input
    {7, {1.0, 0.0}},  // "Strobe": x
    {8, {0.0, 1.0}},  // "Brake": 1
};

/// Puts an enabled effect at mix 1 into a place, as an insert or a send.
void put(DeckEffectsRack& rack, int place, const char* name, bool send = false) {
  // A new effect starts at mix 0 and would not be heard without setEffectMix. If the place stays
  // empty, the three later calls add no warning of their own: the VST place case expects a single
  // one for the whole put.
  rack.setEffect(place, name);
  rack.setEffectSendMode(place, send);
  rack.setEffectMix(place, 1.0);
  rack.setEffectEnabled(place, true);
}

void insertSendInsert(DeckEffectsRack& rack) {
  put(rack, 0, "Reverb");
  put(rack, 1, "Flanger", true);
  put(rack, 2, "Phaser");
}

// Both sends read the dry 0.1 and give 0.1 and 0.2; the insert turns their sum 0.3 into 1.1, which
// is added to the dry signal: 1.2.
void twoSendsAndAChainedInsert(DeckEffectsRack& rack) {
  rack.setEffectRackDefaultMode(false);
  put(rack, 0, "Strobe", true);
  put(rack, 1, "Reverb", true);
  put(rack, 2, "Phaser");
}

// The warning is compared as a whole, so this text has to match to the character; the refused name
// follows in quotes.
const char* const kInvalid =
    "void __thiscall EffectsRack::setEffect(int,const class juce::String &) Invalid effect type: ";

struct RackCase {
  const char* name;
  // Sets the scene; the notes it causes are dropped before act runs.
  std::function<void(DeckEffectsRack&)> before;
  std::function<void(DeckEffectsRack&)> act;  // its chain notes and warnings are checked
  double output;                              // of a constant 0.1 once every ramp settled
  std::vector<std::string> chainNotes;
  QStringList warnings;
};

TEST(EffectsRack, Cases) {
  const RackCase cases[] = {
      {"default mode: in place order, the send adding its output where it stands",
       insertSendInsert,
       [](DeckEffectsRack& rack) { rack.setEffectRackDefaultMode(true); },
       2.0 * (0.2 + 3.0 * 0.2) + 0.5,
       {"chain 0 0 not chained", "chain 0 1 not chained", "chain 0 2 not chained"},
       {}},
      {"send/insert: the insert behind the send processes the send's output",
       insertSendInsert,
       [](DeckEffectsRack& rack) { rack.setEffectRackDefaultMode(false); },
       0.2 + (2.0 * (3.0 * 0.2) + 0.5),
       {"chain 0 0 not chained", "chain 0 1 not chained", "chain 0 2 chained"},
       {}},
      {"two sends: the chained insert processes their sum",
       twoSendsAndAChainedInsert,
       [](DeckEffectsRack&) {},
       0.1 + (2.0 * (0.1 + 0.2) + 0.5),
       {},
       {}},
      {"sends off: the chained insert's tail is still added",
       twoSendsAndAChainedInsert,
       [](DeckEffectsRack& rack) {
         // Switching a send off does not unchain the insert behind it: place 2 is reported as
         // chained both times. It then processes silence, which leaves its tail of 0.5 on top of
         // the dry 0.1.
         rack.setEffectEnabled(0, false);
         rack.setEffectEnabled(1, false);
       },
       0.1 + 0.5,
       {"chain 0 0 not chained", "chain 0 1 not chained", "chain 0 2 chained", "chain 0 1 not chained",
        "chain 0 2 chained"},
       {}},
      {"switching place 2 reports places 2 and 3 only",
       [](DeckEffectsRack& rack) {
         for (int place = 0; place < 4; ++place)
           put(rack, place, "Strobe");
         // Off first, so that act makes a real change. The 1x effects keep the output at 0.1
         // either way.
         rack.setEffectEnabled(2, false);
       },
       [](DeckEffectsRack& rack) { rack.setEffectEnabled(2, true); },
       0.1,
       {"chain 0 2 not chained", "chain 0 3 not chained"},
       {}},
      {"a space clears a place and reports nothing",
       insertSendInsert,
       [](DeckEffectsRack& rack) { rack.setEffect(2, " "); },
       0.2 + 3.0 * 0.2,
       {},
       {}},
      {"an unknown name leaves the place empty",
       [](DeckEffectsRack& rack) { put(rack, 0, "Reverb"); },
       [](DeckEffectsRack& rack) { rack.setEffect(0, "Shuffle"); },
       0.1,
       {},
       {QString(kInvalid) + "\"Shuffle\""}},
      {"a built-in name at the VST place leaves it empty",
       [](DeckEffectsRack&) {},
       [](DeckEffectsRack& rack) { put(rack, 4, "Delay"); },
       0.1,
       {},
       {QString(kInvalid) + "\"Delay\""}},
      {"a new effect under the bypass is bypassed",
       [](DeckEffectsRack& rack) { rack.setBypassed(true); },
       [](DeckEffectsRack& rack) { put(rack, 0, "Reverb"); },
       0.1,
       {"chain 0 0 not chained", "chain 0 0 not chained", "chain 0 0 not chained"},
       {}},
  };
  for (const RackCase& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRig rig;
    DeckEffectsRack rack(0, rig.listener.get(), linearEffects(kFormulas));
    RackRender render(rack);
    c.before(rack);
    // Clearing the notes and starting the capture have to stand between before and act, or the
    // setup's own notes would count as act's.
    rig.notes.lines.clear();
    WarningCapture capture;
    c.act(rack);
    std::vector<std::string> chainNotes;
    // rfind from position 0 matches at the start of the line, so labels and other notes are left
    // out.
    for (const std::string& line : rig.notes.lines)
      if (line.rfind("chain ", 0) == 0)
        chainNotes.push_back(line);
    EXPECT_EQ(chainNotes, c.chainNotes);
    EXPECT_EQ(capture.warnings(), c.warnings);
    // A mix ramp from 0 to 1 is done in eleven blocks; 40 leave ample room, and just the last
    // sample is compared.
    const std::vector<double> out = render.runConstant(0.1, 40 * RackRender::kBlock);
    EXPECT_NEAR(out.back(), c.output, 1e-9);
  }
}

TEST(EffectsRack, PlacesOutsideTheRackChangeNothing) {
  EffectRig rig;
  DeckEffectsRack rack(2, rig.listener.get(), linearEffects(kFormulas));
  RackRender render(rack);
  put(rack, 0, "Reverb");
  rig.notes.lines.clear();
  WarningCapture capture;
  // Just below the first place, just above the VST place 4, and far out.
  for (int place : {-1, 5, 1000}) {
    rack.setEffect(place, "Reverb");
    rack.setEffectKnob(place, 0, 0.5);
    rack.setEffectTap(place, 300.0);
    rack.setEffectMix(place, 0.0);
    rack.setEffectEnabled(place, false);
    rack.setEffectButton(place, 0, 1);
    rack.setEffectSendMode(place, true);
    EXPECT_EQ(rack.effectAt(place), nullptr);
    EXPECT_FALSE(rack.isEffectChained(place));
  }
  // Three places times seven setters; the two queries, effectAt and isEffectChained, answer
  // without a warning.
  EXPECT_EQ(capture.warnings().size(), 21);
  // The deck is counted from 0 in the constructor and from 1 in the text, so deck 2 reads as 3.
  EXPECT_EQ(capture.warnings().front(), "EffectsRack::setEffect: there is no effect place -1 on deck 3");
  EXPECT_TRUE(rig.notes.lines.empty());
  // Still 2 x 0.1: the refused calls did not fall through to the effect at place 0.
  EXPECT_NEAR(render.runConstant(0.1, 40 * RackRender::kBlock).back(), 0.2, 1e-12);
}

TEST(EffectsRack, PluginPathAtTheVstPlaceLeavesItEmptyWithAWarning) {
  EffectRig rig;
  DeckEffectsRack rack(0, rig.listener.get());
  WarningCapture capture;
  rack.setEffect(EffectsRack::kVstPlace, "/home/dj/plugins/echo.so");
  EXPECT_EQ(rack.vstSlotEffect(), nullptr);
  EXPECT_EQ(capture.warnings(),
            QStringList{"EffectsRack::setEffect: VST effects are not available; place 4 of deck 1 stays empty for "
                        "/home/dj/plugins/echo.so"});
}

TEST(EffectsRack, ReplacedEffectsAreFreedOnceNoBlockHoldsThem) {
  EffectRig rig;
  DeckEffectsRack rack(0, rig.listener.get(), linearEffects(kFormulas));
  RackRender render(rack);
  put(rack, 0, "Reverb");
  // A weak pointer, so that the test does not itself keep the effect alive.
  std::weak_ptr<Effect> first = rack.effectAt(0);
  // A block that took the first effect is still running while the place changes.
  rack.beginBlock();
  put(rack, 0, "Flanger");
  // The running block may still use the first effect, so idle has to keep it until endBlock, and
  // the next idle frees it.
  rack.idle();
  EXPECT_FALSE(first.expired());
  rack.endBlock();
  rack.idle();
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(rack.retiredCount(), 0);
}

TEST(EffectsRack, ARackThatGoesLeavesTheOtherRacksTheirScratchBuffers) {
  EffectRig rig;
  auto first = std::make_unique<DeckEffectsRack>(0, rig.listener.get(), linearEffects(kFormulas));
  DeckEffectsRack second(1, rig.listener.get(), linearEffects(kFormulas));
  put(second, 0, "Reverb");
  RackRender render(second);
  // The first rack goes while the second lives on, before the second has run a block. Its 2 x 0.1
  // must still come out right.
  first.reset();
  EXPECT_NEAR(render.runConstant(0.1, 40 * RackRender::kBlock).back(), 0.2, 1e-12);
}

}  // namespace
