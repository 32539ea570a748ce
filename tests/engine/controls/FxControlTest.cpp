// The effect slot node: the offered effects, each effect's starting profile and editability, what a
// repeated or recalled choice keeps, the parameter button in its toggling, held, shifted and tapping
// forms, the effect's texts and chain state, and the emptied slot. The slots sit on real signal
// paths whose racks note every call.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/effects/DeckEffectsRack.h"
#include "tests/engine/controls/FxTree.h"

namespace FxControlTestLocal {

// Passed along with a change to mark it as recalled from a snapshot. The user's own changes pass 0
// in the same place.
constexpr int kRecalled = 4;

// Compares whole lines, so "rack0.setEffectEnabled 0 0" does not match a longer call that begins
// the same way.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The entry list is compared in full and in order, because an effect's place in the list is also
// its index: "Delay" is 1, after the empty entry at 0.
TEST(FxControl, OffersTheEffectsInOrderAfterAnEmptyEntry) {
  FxTree tree(1);
  Property* effect = tree.slot(0, 0, "Effect");
  QStringList entries;
  for (int i = 0; i < StringListTranslator::entryCount(effect->state()); ++i)
    entries << QString::fromUtf8(StringListTranslator::entryBytes(effect->state(), i));
  EXPECT_EQ(entries, (QStringList{"", "Delay", "Reverb", "Flanger", "Phaser", "Dual-Filter", "Distortion", "Strobe",
                                  "Reverse", "Beat-Reverse", "Brake", "Repeat", "Resonator", "Compressor"}));
}

// Each row is a profile: whether the effect starts enabled, its mix, its send mode and its knob.
// "Repeat" is the row that starts switched off.
TEST(FxControl, ChoosingAnEffectAppliesItsProfile) {
  struct Case {
    const char* effect;
    bool enable;
    float mix;
    bool send;
    float knob;
  };
  const Case cases[] = {
      {"Delay", true, 0.5f, true, 0.0f},        {"Reverb", true, 0.5f, true, 0.0f},
      {"Dual-Filter", true, 1.0f, false, 0.5f}, {"Brake", true, 1.0f, false, 0.05f},
      {"Repeat", false, 1.0f, false, 0.0f},     {"Compressor", true, 1.0f, false, 0.0f},
      {"Reverse", true, 1.0f, false, 0.0f},     {"Phaser", true, 0.5f, false, 0.0f},
  };
  for (const Case& c : cases) {
    FxTree tree(2);
    // Settings of an earlier effect that the profile replaces.
    tree.choose(1, 1, "Flanger");
    // 0.6 and 0.3 occur in no row, and the send mode is set to the opposite of the expected one,
    // so a setting the profile failed to write would show.
    Velk::setControllerValue(tree.slot(1, 1, "Mix"), 0.6f);
    Velk::setControllerValue(tree.slot(1, 1, "ParamKnob"), 0.3f);
    Velk::setSwitch(tree.slot(1, 1, "SendMode"), !c.send);
    tree.device->log.clear();

    tree.choose(1, 1, c.effect);
    EXPECT_EQ(Velk::switchState(tree.slot(1, 1, "Enable")), c.enable) << c.effect;
    EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(1, 1, "Mix")), c.mix) << c.effect;
    EXPECT_EQ(Velk::switchState(tree.slot(1, 1, "SendMode")), c.send) << c.effect;
    EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(1, 1, "ParamKnob")), c.knob) << c.effect;
    ilx::RefPtr<NormalizedFloatTranslator> knob =
        tree.slot(1, 1, "ParamKnob")->translatorAs<NormalizedFloatTranslator>();
    // The profile moves the knob's default as well as its value, so a reset of the knob returns to
    // the new effect's start, such as 0.05 for "Brake".
    EXPECT_FLOAT_EQ(knob->defaultValue(), c.knob) << c.effect;
    const std::vector<std::string> calls = tree.rackCalls(1);
    // The next two lines index the list, so the test has to stop here if it is too short.
    ASSERT_GE(calls.size(), 2u) << c.effect;
    // The order matters: the button goes up before the new effect is set, so a button still held
    // does not carry over into it. The first number is the place in the rack, the last the
    // button's state.
    EXPECT_EQ(calls[0], "rack1.setEffectButton 1 0 0") << c.effect;
    EXPECT_EQ(calls[1], std::string("rack1.setEffect 1 ") + c.effect) << c.effect;
    EXPECT_TRUE(tree.rackCalls(0).empty()) << c.effect;
  }
}

TEST(FxControl, ReverseLocksTheSlotsSettingsAndDelayUnlocksThem) {
  FxTree tree(1);
  // Used for both halves of the test. "ParamButton" is not in the list because it stays usable
  // under "Reverse", as its own check shows.
  const char* locked[] = {"Enable", "Mix", "SendMode", "ParamKnob"};
  tree.choose(0, 0, "Reverse");
  for (const char* name : locked)
    EXPECT_FALSE(Velk::isEditable(tree.slot(0, 0, name))) << name;
  EXPECT_TRUE(Velk::isEditable(tree.slot(0, 0, "ParamButton")));
  tree.choose(0, 0, "Delay");
  for (const char* name : locked)
    EXPECT_TRUE(Velk::isEditable(tree.slot(0, 0, name))) << name;
}

// Choosing the effect a slot already has is no new choice, so the profile is not applied again.
// The parameter button is the exception: it comes up for "Repeat" and "Brake" but stays down for
// "Flanger".
TEST(FxControl, TheSameEffectAgainKeepsTheSettingsAndReleasesAHeldOrBrakeButton) {
  struct Case {
    const char* effect;
    bool released;
  };
  for (const Case& c : {Case{"Repeat", true}, Case{"Brake", true}, Case{"Flanger", false}}) {
    FxTree tree(1);
    tree.choose(0, 0, c.effect);
    // These settings differ from the profiles of "Repeat" and "Brake", which have mix 1, send off
    // and knobs at 0 and 0.05. A profile applied again would overwrite them.
    Velk::setControllerValue(tree.slot(0, 0, "Mix"), 0.4f);
    Velk::setControllerValue(tree.slot(0, 0, "ParamKnob"), 0.7f);
    Velk::setSwitch(tree.slot(0, 0, "SendMode"), true);
    // Left down on purpose, so that the second choice finds a pressed button to release or keep.
    Velk::setSwitch(tree.slot(0, 0, "ParamButton"), true);
    tree.device->log.clear();

    // A controller assigning the same entry once more.
    tree.choose(0, 0, c.effect);
    EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "Mix")), 0.4f) << c.effect;
    EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "ParamKnob")), 0.7f) << c.effect;
    EXPECT_TRUE(Velk::switchState(tree.slot(0, 0, "SendMode"))) << c.effect;
    EXPECT_EQ(Velk::switchState(tree.slot(0, 0, "ParamButton")), !c.released) << c.effect;
  }
}

// A snapshot brings its own settings, so a recalled effect must not overwrite them with its
// profile. The second half does the same for the button's state: a recalled change is passed to
// the rack, a user's is not.
TEST(FxControl, ARecalledEffectKeepsTheSnapshotsSettingsAndOnlyARecalledButtonStateActs) {
  FxTree tree(1);
  tree.choose(0, 0, "Flanger");
  Velk::setControllerValue(tree.slot(0, 0, "Mix"), 0.4f);
  Velk::setControllerValue(tree.slot(0, 0, "ParamKnob"), 0.7f);
  Velk::setSwitch(tree.slot(0, 0, "Enable"), false);
  tree.choose(0, 0, "Brake", kRecalled);
  EXPECT_EQ(Velk::selectedText(tree.slot(0, 0, "Effect")), "Brake");
  // Enable does not follow the rule for mix and knob: it was switched off above and comes on with
  // the recalled effect.
  EXPECT_TRUE(Velk::switchState(tree.slot(0, 0, "Enable")));
  // The profile of "Brake" would have made these 1 and 0.05.
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "Mix")), 0.4f);
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "ParamKnob")), 0.7f);

  ilx::RefPtr<TwoStateTranslator> state = tree.slot(0, 0, "ParamButtonState")->translatorAs<TwoStateTranslator>();
  tree.device->log.clear();
  state->setValue(1.0f, 0, 0);
  EXPECT_TRUE(tree.rackCalls(0).empty()) << "a user's change";
  // Back to 0, so that the recalled 1 is a real change. This step must stay silent too, as the
  // list below holds one call.
  state->setValue(0.0f, 0, 0);
  state->setValue(1.0f, 0, kRecalled);
  EXPECT_EQ(tree.rackCalls(0), (std::vector<std::string>{"rack0.setEffectButton 0 0 1"}));
}

// For "Flanger" a press flips the state and the release leaves it; for "Reverse" the state lasts
// as long as the press. The shifted button acts while held, even on a toggling effect.
TEST(FxControl, TheButtonTogglesOrActsWhileHeldByEffectAndShiftAlwaysActsWhileHeld) {
  FxTree tree(1);
  tree.choose(0, 0, "Flanger");
  tree.device->log.clear();
  Velk::setSwitch(tree.slot(0, 0, "ParamButton"), true);
  Velk::setSwitch(tree.slot(0, 0, "ParamButton"), false);
  EXPECT_TRUE(Velk::switchState(tree.slot(0, 0, "ParamButtonState"))) << "toggled on";
  // The state is already on, yet the press still sends the button down again: the second of the
  // three calls expected below. Letting go then switches off what the plain button had toggled on.
  Velk::setSwitch(tree.slot(0, 0, "ParamButtonShift"), true);
  EXPECT_TRUE(Velk::switchState(tree.slot(0, 0, "ParamButtonState")));
  Velk::setSwitch(tree.slot(0, 0, "ParamButtonShift"), false);
  EXPECT_FALSE(Velk::switchState(tree.slot(0, 0, "ParamButtonState")));
  EXPECT_EQ(tree.rackCalls(0), (std::vector<std::string>{"rack0.setEffectButton 0 0 1", "rack0.setEffectButton 0 0 1",
                                                         "rack0.setEffectButton 0 0 0"}));

  tree.choose(0, 0, "Reverse");
  tree.device->log.clear();
  Velk::setSwitch(tree.slot(0, 0, "ParamButton"), true);
  EXPECT_TRUE(Velk::switchState(tree.slot(0, 0, "ParamButtonState")));
  Velk::setSwitch(tree.slot(0, 0, "ParamButton"), false);
  EXPECT_FALSE(Velk::switchState(tree.slot(0, 0, "ParamButtonState")));
  EXPECT_EQ(tree.rackCalls(0),
            (std::vector<std::string>{"rack0.setEffectButton 0 0 1", "rack0.setEffectButton 0 0 0"}));
}

TEST(FxControl, DelayTapsSetTheDelayFromPairsWithinASecond) {
  FxTree tree(2);
  tree.choose(0, 1, "Delay");
  // The clock is set before the press, so the tap carries that time. Each tap is a full press and
  // release.
  const auto tap = [&](double at) {
    tree.clock = at;
    Velk::setSwitch(tree.slot(0, 1, "ParamButton"), true);
    Velk::setSwitch(tree.slot(0, 1, "ParamButton"), false);
  };
  tree.device->log.clear();
  tap(100.0);
  tap(100.5);
  // The gap between the taps goes out in milliseconds: 100.5 - 100.0 = 0.5 s, sent as 500 for
  // place 1.
  EXPECT_EQ(tree.device->log.starting("rack0.setEffectTap"), (std::vector<std::string>{"rack0.setEffectTap 1 500"}));
  // The release sends the button up; a press sends nothing.
  EXPECT_EQ(tree.device->log.countStarting("rack0.setEffectButton 1 0 1"), 0);
  EXPECT_EQ(tree.device->log.countStarting("rack0.setEffectButton 1 0 0"), 2);

  tree.device->log.clear();
  tap(200.0);
  tap(201.2);  // too late: the first of a new pair
  EXPECT_TRUE(tree.device->log.starting("rack0.setEffectTap").empty());
  // A gap of 0 is sent as 1 ms, the shortest delay. It also proves that the late tap before it was
  // kept as the first of a pair.
  tap(201.2);  // the same clock value
  EXPECT_EQ(tree.device->log.starting("rack0.setEffectTap"), (std::vector<std::string>{"rack0.setEffectTap 1 1"}));

  // The engine tick ends a waiting first tap once its second is overdue.
  tree.device->log.clear();
  tap(300.0);
  tree.clock = 301.0;
  // Runs the slot's own tick by hand, one second after the waiting tap. The tap at 301.3 then
  // opens a new pair, and the one at 301.5 closes it with 200 ms.
  tree.slotNode(0, 1).updateTime(301.0, 0.01, tree.timer.get());
  tap(301.3);
  tap(301.5);
  EXPECT_EQ(tree.device->log.starting("rack0.setEffectTap"), (std::vector<std::string>{"rack0.setEffectTap 1 200"}));
}

TEST(FxControl, TheEffectsTextsAndChainStateReachOnlyTheirOwnSlot) {
  FxTree tree(2);
  tree.listener->effectKnobLabelChanged(1, 1, "FBK");
  tree.listener->effectKnobToolTipChanged(1, 1, "Feedback");
  tree.listener->effectKnobValueTextChanged(1, 1, "42 %");
  tree.listener->effectButtonLabelChanged(1, 1, "Tap");
  tree.listener->effectButtonToolTipChanged(1, 1, "Tap Tempo");
  // The listener's flag and the state run opposite ways: true leaves "Chained" off, and false
  // switches it on.
  tree.listener->effectChainStateChanged(1, 1, true);
  EXPECT_EQ(Velk::textOf(tree.slot(1, 1, "ParamKnobLabel")), "FBK");
  EXPECT_EQ(Velk::textOf(tree.slot(1, 1, "ParamKnobToolTip")), "Feedback");
  EXPECT_EQ(Velk::textOf(tree.slot(1, 1, "ParamKnobValue")), "42 %");
  EXPECT_EQ(Velk::textOf(tree.slot(1, 1, "ParamButtonLabel")), "Tap");
  EXPECT_EQ(Velk::textOf(tree.slot(1, 1, "ParamButtonToolTip")), "Tap Tempo");
  EXPECT_FALSE(Velk::switchState(tree.slot(1, 1, "Chained")));
  tree.listener->effectChainStateChanged(1, 1, false);
  EXPECT_TRUE(Velk::switchState(tree.slot(1, 1, "Chained")));
  // Looks at the seven other slots of the four decks with two places each. It runs while "Chained"
  // is on in slot 1, 1, so a change that spread would be caught.
  for (int deck = 0; deck < 4; ++deck)
    for (int place = 0; place < 2; ++place)
      if (deck != 1 || place != 1) {
        EXPECT_EQ(Velk::textOf(tree.slot(deck, place, "ParamKnobLabel")), "") << deck << place;
        EXPECT_FALSE(Velk::switchState(tree.slot(deck, place, "Chained"))) << deck << place;
      }
}

// Emptying clears the labels and settings and locks the slot, the parameter button included, which
// "Reverse" leaves usable. The knob's value text stays as it was.
TEST(FxControl, AnEmptiedSlotIsSwitchedOffAndLockedAndKeepsItsKnobValueText) {
  FxTree tree(1);
  tree.choose(0, 0, "Brake");
  tree.listener->effectKnobLabelChanged(0, 0, "Speed");
  tree.listener->effectKnobValueTextChanged(0, 0, "5 %");
  tree.listener->effectButtonLabelChanged(0, 0, "Brake!");
  Velk::setSwitch(tree.slot(0, 0, "SendMode"), true);
  tree.device->log.clear();
  tree.choose(0, 0, "");
  // As with any choice, the button's release comes first, so the effect is the second call. Its
  // empty name leaves a blank at the end of the line.
  EXPECT_EQ(tree.rackCalls(0)[1], "rack0.setEffect 0 ");
  EXPECT_TRUE(contains(tree.rackCalls(0), "rack0.setEffectEnabled 0 0"));
  EXPECT_FALSE(Velk::switchState(tree.slot(0, 0, "Enable")));
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "Mix")), 0.0f);
  EXPECT_FALSE(Velk::switchState(tree.slot(0, 0, "SendMode")));
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "ParamKnob")), 0.0f);
  for (const char* name : {"Enable", "Mix", "SendMode", "ParamKnob", "ParamButton"})
    EXPECT_FALSE(Velk::isEditable(tree.slot(0, 0, name))) << name;
  EXPECT_EQ(Velk::textOf(tree.slot(0, 0, "ParamKnobLabel")), "");
  EXPECT_EQ(Velk::textOf(tree.slot(0, 0, "ParamButtonLabel")), "");
  EXPECT_EQ(Velk::textOf(tree.slot(0, 0, "ParamKnobValue")), "5 %");
  // Choosing Brake again is a new choice: its profile applies.
  tree.choose(0, 0, "Brake");
  // The emptied slot has no effect to compare with, so "Brake" is not taken as a repeated choice:
  // the mix goes from 0 to the profile's 1.
  EXPECT_FLOAT_EQ(Velk::controllerValue(tree.slot(0, 0, "Mix")), 1.0f);
}

// Deck 3 and place 1 are the last of each, so an index that is dropped or swapped changes the
// expected line.
TEST(FxControl, EachSettingReachesItsPlaceInTheRack) {
  struct Case {
    const char* state;
    float value;
    const char* call;
  };
  const Case cases[] = {
      {"Enable", 1.0f, "rack3.setEffectEnabled 1 1"},
      {"Mix", 0.5f, "rack3.setEffectMix 1 0.5"},
      {"SendMode", 1.0f, "rack3.setEffectSendMode 1 1"},
      {"ParamKnob", 0.25f, "rack3.setEffectKnob 1 0 0.25"},
  };
  for (const Case& c : cases) {
    FxTree tree(2);
    // Switches are set through the same call as the knobs, with 1 for on.
    Velk::setControllerValue(tree.slot(3, 1, c.state), c.value);
    // The calls of all racks are compared, so the setting must cause exactly one call and none on
    // another deck.
    EXPECT_EQ(tree.allRackCalls(), (std::vector<std::string>{c.call})) << c.state;
  }
}

/// The parts of FxTree with the real effects rack.
class RealRackParts : public FakeSignalPathParts {
public:
  using FakeSignalPathParts::FakeSignalPathParts;
  // Replaces just the rack; the other parts stay those of the fake. The real rack takes neither
  // the device nor the location control, so those parameters have no names.
  std::unique_ptr<EffectsRack> createEffectsRack(int deck, EngineListener* listener, Device*,
                                                 LocationControl*) override {
    return std::make_unique<DeckEffectsRack>(deck, listener);
  }
};

TEST(FxControl, ARealEffectShowsItsValueTextInTheSlot) {
  // With false the tree waits for start(), which leaves time to put the path with the real rack in
  // place of deck 0's.
  FxTree tree(1, false);
  auto parts = std::make_shared<RealRackParts>(tree.device->log);
  tree.device->paths[0] =
      std::make_shared<SignalPath>(0, tree.listener.get(), tree.device.get(), nullptr, nullptr, parts);
  tree.start();
  tree.choose(0, 0, "Strobe");
  Velk::setControllerValue(tree.slot(0, 0, "ParamKnob"), 0.3f);
  EXPECT_EQ(Velk::textOf(tree.slot(0, 0, "ParamKnobLabel")), "Rate");
  // The text comes from the real effect through the listener: at 0.3 "Strobe" reports a rate of
  // 1/8, with the label repeated in front.
  EXPECT_EQ(Velk::textOf(tree.slot(0, 0, "ParamKnobValue")), "Rate: 1/8");
}

}  // namespace FxControlTestLocal
