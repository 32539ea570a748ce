// DeltaActionTranslator and MeterTranslator.
#include <cmath>
#include <limits>

#include "ControllerTestSupport.h"
#include "common/state/translators/DeltaActionTranslator.h"
#include "common/state/translators/MeterTranslator.h"

using namespace ControllerTest;

namespace {

// Two names for the same fixture, so that the tests of each class form a suite of their own.
class DeltaAction : public ControllerFixture {};
class Meter : public ControllerFixture {};

// The twelve bytes that both classes start with: change kind at offset 0, last source at 4, then
// one byte each for flashing, editable, picked up and show soft. A new control starts out editable
// and picked up.
QByteArray initialHeader() {
  return Payload().i32(0).i32(0).u8(0).u8(1).u8(1).u8(0).data;
}

TEST_F(DeltaAction, InitialStateIsByteExact) {
  const State s = DeltaActionTranslator::createInitialState();
  EXPECT_EQ(s.type(), 6);
  ASSERT_EQ(s.size(), 16);
  EXPECT_EQ(QByteArray(s.data(), 16), initialHeader() + Payload().f32(0).data);
  EXPECT_TRUE(DeltaActionTranslator::isValidState(s));
  // The size must match exactly: one byte less or more is refused, and so is the right size under
  // another type.
  EXPECT_FALSE(DeltaActionTranslator::isValidState(State(6, 15)));
  EXPECT_FALSE(DeltaActionTranslator::isValidState(State(6, 17)));
  EXPECT_FALSE(DeltaActionTranslator::isValidState(State(12, 16)));
}

// The value is the last step and not a sum: two steps of 0.25 leave 0.25. The second step writes
// the same value again but must still be reported, or a turning jog wheel would seem to stand
// still.
TEST_F(DeltaAction, StepsAreNewAssignmentsEachTime) {
  Property* p = make("/Jog", DeltaActionTranslator::createInitialState());
  auto t = translatorOf<DeltaActionTranslator>(p);
  RecordingObserver observer;
  p->addObserver(&observer);
  // Drops whatever was recorded up to here, so the count below covers the steps only.
  observer.events.clear();
  t->incValue(0.25f, 1, 0, false);
  t->incValue(0.25f, 1, 0, false);
  EXPECT_EQ(t->value(), 0.25f);
  EXPECT_EQ(t->changeKind(), 1);
  EXPECT_EQ(observer.count("state /Jog"), 2);
  // A step down is stored as a negative value and gets change kind 2, where a step up gets 1.
  t->decValue(0.25f, 1, 0, false);
  EXPECT_EQ(t->value(), -0.25f);
  EXPECT_EQ(t->changeKind(), 2);
  const std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].type(), 1019);
  // The payload holds the signed step and then the limit. The sign is already applied when
  // decValue sends it, as the third command shows.
  EXPECT_EQ(QByteArray(sent[0].data(), 8), Payload().f32(0.25f).f32(1).data);
  EXPECT_EQ(sent[2].type(), 1020);
  EXPECT_EQ(QByteArray(sent[2].data(), 8), Payload().f32(-0.25f).f32(1).data);
  // Merging two steps would lose one of them, although they look identical.
  EXPECT_FALSE(t->canMergeCommands(sent[0], sent[1]));
  // The observer lives on the stack while the property belongs to the fixture, so it has to be
  // taken off before the test returns.
  p->removeObserver(&observer);
}

TEST_F(DeltaAction, SetValueIsNotClamped) {
  auto t = translatorOf<DeltaActionTranslator>(make("/Encoder", DeltaActionTranslator::createInitialState()));
  t->setValue(-3.0f, 4, -1);
  EXPECT_EQ(t->value(), -3.0f);
  EXPECT_EQ(t->unnormalizedValue(), -3.0f);
  EXPECT_EQ(t->changeKind(), -1);
  // Offset 4 of the header holds the source of the last set.
  EXPECT_EQ(t->property()->state().read<int32_t>(4), 4);
  t->resetToDefault();
  EXPECT_EQ(t->value(), 0.0f);
  EXPECT_EQ(t->changeKind(), 3);
  t->setValue(2.0f, 1, 0);
  t->recallValue();  // clears
  EXPECT_EQ(t->value(), 0.0f);
  EXPECT_EQ(t->changeKind(), 0);
  EXPECT_EQ(t->defaultValue(), 0.0f);
  EXPECT_STREQ(t->kindName(), "ContinuousValue");
  // Empties the queue of the sets above, so that the check below sees only what storeValue and
  // releaseTakeover send, which is nothing.
  takeCommands();
  t->storeValue();
  t->releaseTakeover();
  EXPECT_TRUE(takeCommands().empty());
}

TEST_F(DeltaAction, StringIsPrintfG) {
  // The g format keeps six significant digits and turns to exponents below 1e-4 and from 1e6 on:
  // 100000 stays plain, while 1234567 is rounded to 1.23457e+06.
  const struct {
    float v;
    const char* text;
  } cases[] = {{0.1f, "0.1"},      {1234567.0f, "1.23457e+06"},
               {0.0f, "0"},        {-0.25f, "-0.25"},
               {1e-5f, "1e-05"},   {100000.0f, "100000"},
               {-1e30f, "-1e+30"}, {std::numeric_limits<float>::infinity(), "inf"}};
  auto t = translatorOf<DeltaActionTranslator>(make("/Text", DeltaActionTranslator::createInitialState()));
  for (const auto& c : cases) {
    t->setValue(c.v, 0, 0);
    EXPECT_EQ(t->string(), QString(c.text)) << c.text;
  }
  // Writes through Qt's property system by name. The text is derived from the value, so it still
  // shows the infinity of the last row.
  t->QObject::setProperty("string", "7");  // accepted and ignored
  EXPECT_EQ(t->string(), QString("inf"));
}

TEST_F(DeltaAction, CommandEffects) {
  // The fields are moved away from their initial values, so that a command that touches a field it
  // should leave alone shows up in the table.
  State base = DeltaActionTranslator::createInitialState();
  base.write<int32_t>(0, 9);
  base.write<int32_t>(4, 7);
  base.write<uint8_t>(9, 0);   // not editable
  base.write<uint8_t>(10, 0);  // not picked up
  base.write<uint8_t>(11, 1);  // show soft
  base.write<float>(12, 0.5f);
  // Steps and the clearing command 1024 set the last source to 0, while the flag commands 1021 to
  // 1023 leave the 7 in place. A step counts as up only if it is above zero, so the zero step gets
  // change kind 2. Command 1026 does what 1025 does and also makes the control editable. The type
  // 1027 is foreign here and changes nothing.
  const struct {
    const char* label;
    State command;
    float value;
    int changeKind, lastSource, flashing, editable, pickedUp, showSoft;
  } cases[] = {
      {"1018", Payload().i32(4).i32(3).f32(-2).command(1018), -2.0f, 4, 3, 0, 0, 0, 1},
      {"1019", Payload().f32(0.5f).f32(9).command(1019), 0.5f, 1, 0, 0, 0, 0, 1},
      {"1019 zero", Payload().f32(0).f32(9).command(1019), 0.0f, 2, 0, 0, 0, 0, 1},
      {"1020", Payload().f32(-0.5f).f32(9).command(1020), -0.5f, 2, 0, 0, 0, 0, 1},
      {"1021", Payload().u8(1).command(1021), 0.5f, 8, 7, 1, 0, 0, 1},
      {"1022", Payload().u8(1).command(1022), 0.5f, 5, 7, 0, 1, 0, 1},
      {"1023", Payload().u8(0).command(1023), 0.5f, 6, 7, 0, 0, 0, 0},
      {"1024", Payload().command(1024), 0.0f, 0, 0, 0, 0, 0, 1},
      {"1025", Payload().command(1025), 0.5f, 6, 0, 0, 0, 1, 0},
      {"1026 reload", Payload().command(1026), 0.5f, 6, 0, 0, 1, 1, 0},
      {"1027 not ours", Payload().u8(1).command(1027), 0.5f, 9, 7, 0, 0, 0, 1},
  };
  auto t = translatorOf<DeltaActionTranslator>(make("/Effects", base));
  for (const auto& c : cases) {
    // Works on a copy: each row starts from the same base, and the property itself is not touched.
    const State after = t->translateState(base, c.command);
    EXPECT_EQ(after.read<float>(12), c.value) << c.label;
    EXPECT_EQ(after.read<int32_t>(0), c.changeKind) << c.label;
    EXPECT_EQ(after.read<int32_t>(4), c.lastSource) << c.label;
    EXPECT_EQ(after.read<uint8_t>(8), c.flashing) << c.label;
    EXPECT_EQ(after.read<uint8_t>(9), c.editable) << c.label;
    EXPECT_EQ(after.read<uint8_t>(10), c.pickedUp) << c.label;
    EXPECT_EQ(after.read<uint8_t>(11), c.showSoft) << c.label;
  }
  // Short commands and short states.
  const int payload[] = {12, 8, 8, 1, 1, 1, 0, 0, 0};
  // The table gives the least payload for types 1018 to 1026. One byte less must leave the state
  // as it was, for example 11 bytes for 1018. Types with a 0 need no payload and skip that check.
  for (int type = 1018; type <= 1026; ++type) {
    if (payload[type - 1018] > 0) {
      EXPECT_TRUE(t->translateState(base, State(type, payload[type - 1018] - 1)).sameContent(base)) << type;
    }
    // A state one byte short of 16 must come back unchanged, even for a command that is long
    // enough.
    const State shortState(6, base.data(), 15);
    EXPECT_TRUE(t->translateState(shortState, State(type, 12)).sameContent(shortState)) << type;
  }
  // The reload after a state file restore sends 1026.
  takeCommands();
  t->stateLoaded();
  const std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), 1026);
  // The property was made from the base with editable off, so true here means that the reload was
  // applied locally as well.
  EXPECT_TRUE(t->editable());
  t->setFlashing(true);
  t->setEditable(false);
  t->setShowSoft(true);
  const std::vector<State> flags = takeCommands();
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[0].type(), 1021);
  EXPECT_EQ(flags[1].type(), 1022);
  EXPECT_EQ(flags[2].type(), 1023);
  EXPECT_TRUE(t->flashing());
  EXPECT_FALSE(t->editable());
}

TEST_F(Meter, InitialStateIsByteExact) {
  const State s = MeterTranslator::createInitialState();
  EXPECT_EQ(s.type(), 12);
  ASSERT_EQ(s.size(), 16);
  EXPECT_EQ(QByteArray(s.data(), 16), initialHeader() + QByteArray(4, '\0'));
  EXPECT_TRUE(MeterTranslator::isValidState(s));
  // Thirteen bytes would hold the header and one byte more, but the full 16 are required.
  EXPECT_FALSE(MeterTranslator::isValidState(State(12, 13)));
}

TEST_F(Meter, LevelFromValue) {
  // The level is the value times 255 with the fraction cut off, limited to 0..255. So 0.5 gives
  // 127.5 and then 127, 0.004 gives 1.02 and then 1, and 0.0039 stays just below 1 and gives 0.
  // Not a number counts as 0.
  const struct {
    float v;
    int level;
  } cases[] = {{1.0f, 255},  {0.5f, 127}, {0.0f, 0},  {0.999f, 254}, {0.004f, 1},
               {0.0039f, 0}, {1.5f, 255}, {-0.2f, 0}, {1e9f, 255},   {std::nanf(""), 0}};
  auto t = translatorOf<MeterTranslator>(make("/Engine/MasterMeter", MeterTranslator::createInitialState()));
  for (const auto& c : cases) {
    // Source 7 and change kind 3 are passed on purpose: the command has room for the level only,
    // so neither may appear in the state.
    t->setValue(c.v, 7, 3);
    const std::vector<State> sent = takeCommands();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type(), 1027);
    EXPECT_EQ(sent[0].size(), 1);
    EXPECT_EQ(sent[0].read<uint8_t>(0), c.level) << c.v;
    // Reading back divides the level by 255, so a set of 0.5 returns about 0.498.
    EXPECT_FLOAT_EQ(t->value(), c.level / 255.0f) << c.v;
    EXPECT_FLOAT_EQ(t->unnormalizedValue(), c.level / 255.0f) << c.v;
    // Change kind and last source are never changed by the meter's commands.
    EXPECT_EQ(t->property()->state().read<int32_t>(0), 0);
    EXPECT_EQ(t->property()->state().read<int32_t>(4), 0);
  }
  t->resetToDefault();
  EXPECT_EQ(t->value(), 0.0f);
}

TEST_F(Meter, OutputOnly) {
  auto t = translatorOf<MeterTranslator>(make("/Engine/CueMeter", MeterTranslator::createInitialState()));
  t->setValue(0.5f, 0, 0);
  takeCommands();
  // Taken after a set, so that the comparison below runs against a level other than 0, and
  // recallValue or a step would show.
  const State before = t->property()->state();
  t->incValue(0.1f, 1, 0, true);
  t->decValue(0.1f, 0, 1, true);
  t->storeValue();
  t->recallValue();
  t->releaseTakeover();
  t->setEditable(false);
  t->setShowSoft(true);
  t->setLearnedExpression("x");
  EXPECT_TRUE(takeCommands().empty());
  EXPECT_TRUE(t->property()->state().sameContent(before));
  EXPECT_TRUE(t->editable());
  EXPECT_EQ(t->changeKind(), 0);
  EXPECT_EQ(t->string(), QString());
  EXPECT_EQ(t->defaultValue(), 0.0f);
  EXPECT_STREQ(t->kindName(), "Meter");
  // Unlike the calls above, flashing does work on a meter. It sends its own command and leaves the
  // change kind at 0.
  t->setFlashing(true);
  const std::vector<State> sent = takeCommands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type(), 1028);
  EXPECT_EQ(sent[0].read<uint8_t>(0), 1);
  EXPECT_TRUE(t->flashing());
  EXPECT_EQ(t->property()->state().read<int32_t>(0), 0);
  // Short and foreign commands.
  const State now = t->property()->state();
  // The first two lack the one byte they need; the other two types do not belong to the meter.
  for (const State& command : {State(1027, 0), State(1028, 0), State(1026, 4), State(1029, 1)})
    EXPECT_TRUE(t->translateState(now, command).sameContent(now)) << command.type();
  // Only the twelve header bytes, with no room for a level.
  const State shortState(12, now.data(), 12);
  EXPECT_TRUE(t->translateState(shortState, Payload().u8(9).command(1027)).sameContent(shortState));
}

}  // namespace
