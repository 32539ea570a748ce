// MIDI output assignments on a device with an in-process output port: the bytes each output type
// sends for a value (clamped to the message's range), action pulses, flashing in the beat, the type
// a new source picks, and the assignment file's element.

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "MIDIDeviceTestSupport.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"

namespace {

// Creates outputs on the fixture's device, binds them to a source property, drives values in and
// compares the bytes that were sent. Values arrive either directly through sourceValueChanged or
// by setting the property, as the flashing test does. takeSent hands over the bytes so far, so it
// also serves to discard what the set-up sent before the step under test. Settings are changed
// through an OutputRecord found by the output's number. The last tests read and write the same
// settings through a StateXmlElement.
const std::string kSource = "/Engine/Master/Level";

class OutputTest : public DeviceFixture, public ::testing::Test {
protected:
  OutputTest() { continuous(kSource, 0.5f); }

  OutputAssignment::ControllerSource source() { return OutputAssignment::ControllerSource::of(property(kSource)); }
};

struct ValueCase {
  const char* name;
  int type;
  int index;
  std::function<void(OutputRecord&)> settings;
  float value;
  Bytes expected;
};

class OutputValues : public OutputTest, public ::testing::WithParamInterface<ValueCase> {};

void none(OutputRecord&) {}
// Sets only the width of 12 notes; the first note is the case's index, so index 36 gives 36 to 47.
void range36(OutputRecord& r) {
  r.setNoteRange(12);
}
// On the 0 to 127 scale, 0.2 * 127 = 25.4 is sent as 25 and 0.8 * 127 = 101.6 as 102: the limits
// are rounded, not cut.
void controlRange(OutputRecord& r) {
  r.setMinValue(0.2f);
  r.setMaxValue(0.8f);
}

}  // namespace

TEST_P(OutputValues, AValueBecomesTheBytesOfItsType) {
  const ValueCase& c = GetParam();
  MIDIOutputAssignment* output = addOutput(1, kSource, c.type, c.index);
  c.settings(*outputRecord(1));
  // Drops whatever creating and configuring the output sent; the comparison below demands exactly
  // one message.
  takeSent();
  output->sourceValueChanged(c.value, false);
  EXPECT_EQ(takeSent(), std::vector<Bytes>{c.expected});
}

// The types treat 0.5 differently: 0.5 * 127 = 63.5 becomes 64 as a velocity but 63 as aftertouch,
// and for NoteOnNoteOff exactly 0.5 is still off. A range of 12 notes has 11 steps, so 0.5 * 11 =
// 5.5 is cut to 5, note 41. With the largest int as the range, 36 plus the range no longer fits an
// int, yet the note has to end at 127. Not a number is sent as 0.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputValues,
    ::testing::Values(
        ValueCase{"NoteOffAtAHalf", MIDIOutputAssignment::NoteOnNoteOff, 0x24, none, 0.5f, {0x80, 0x24, 0x00}},
        ValueCase{"NoteOnAboveAHalf", MIDIOutputAssignment::NoteOnNoteOff, 0x24, none, 0.51f, {0x90, 0x24, 0x7F}},
        ValueCase{"VelocityRounds", MIDIOutputAssignment::NoteVelocity, 0x24, none, 0.5f, {0x90, 0x24, 0x40}},
        ValueCase{"ControlRangeBottom", MIDIOutputAssignment::ControlChange, 7, controlRange, 0.0f, {0xB0, 0x07, 25}},
        ValueCase{"ControlRangeTop", MIDIOutputAssignment::ControlChange, 7, controlRange, 1.0f, {0xB0, 0x07, 102}},
        ValueCase{"NoteRangeFirst", MIDIOutputAssignment::NoteOnRange, 36, range36, 0.0f, {0x90, 36, 0x7F}},
        ValueCase{"NoteRangeMiddle", MIDIOutputAssignment::NoteOnRange, 36, range36, 0.5f, {0x90, 41, 0x7F}},
        ValueCase{"NoteRangeLast", MIDIOutputAssignment::NoteOnRange, 36, range36, 1.0f, {0x90, 47, 0x7F}},
        ValueCase{"InvertedNoteRange",
                  MIDIOutputAssignment::NoteOnRange,
                  36,
                  [](OutputRecord& r) {
                    // Inverted, 0.25 counts as 0.75: 0.75 * 11 = 8.25 is cut to 8, so the note is
                    // 36 + 8 = 44.
                    r.setNoteRange(12);
                    r.setInvert(true);
                  },
                  0.25f,
                  {0x90, 44, 0x7F}},
        ValueCase{"AftertouchTruncates", MIDIOutputAssignment::Aftertouch, 0x24, none, 0.5f, {0xA0, 0x24, 63}},
        // Values outside 0..1 stay inside the message's range.
        ValueCase{"ControlAboveOne", MIDIOutputAssignment::ControlChange, 7, none, 1.2f, {0xB0, 0x07, 0x7F}},
        ValueCase{"ControlBelowZero", MIDIOutputAssignment::ControlChange, 7, none, -0.5f, {0xB0, 0x07, 0x00}},
        ValueCase{"NoteRangeAboveOne", MIDIOutputAssignment::NoteOnRange, 36, range36, 2.0f, {0x90, 47, 0x7F}},
        ValueCase{"NoteRangeBelowZero", MIDIOutputAssignment::NoteOnRange, 36, range36, -1.0f, {0x90, 36, 0x7F}},
        ValueCase{"PitchAboveOne", MIDIOutputAssignment::PitchWheel, 0, none, 1.5f, {0xE0, 0x7F, 0x7F}},
        // A range reaching past the last note ends there, up to the int range.
        ValueCase{"NoteRangePastTheLastNote", MIDIOutputAssignment::NoteOnRange, 120, range36, 1.0f, {0x90, 127, 0x7F}},
        ValueCase{"NoteRangeOfTheIntRange",
                  MIDIOutputAssignment::NoteOnRange,
                  36,
                  [](OutputRecord& r) { r.setNoteRange(std::numeric_limits<int>::max()); },
                  1.0f,
                  {0x90, 127, 0x7F}},
        ValueCase{
            "ControlNotANumber", MIDIOutputAssignment::ControlChange, 7, none, std::nanf(""), {0xB0, 0x07, 0x00}}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

TEST_F(OutputTest, AnActionPulseStartsAboveTheThresholdAndEndsAtTheFirstTickAfterItsLength) {
  MIDIOutputAssignment* output = addOutput(1, kSource, MIDIOutputAssignment::NoteOnNoteOff, 0x24);
  output->setMode(MIDIOutputAssignment::ShowActionTriggered);
  advance(0.01);
  takeSent();
  output->sourceValueChanged(0.99f, false);
  EXPECT_TRUE(takeSent().empty());
  output->sourceValueChanged(1.0f, false);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x90, 0x24, 0x7F}}));
  // No pulse length was set, so the initial 0.1 s applies. The steps reach 0.06, 0.09 and 0.12 s
  // after the start; the length passes within the third, which sends the note off although no
  // lower value has arrived.
  advance(0.06);
  EXPECT_TRUE(takeSent().empty());
  advance(0.03);
  EXPECT_TRUE(takeSent().empty()) << "0.09 s";
  advance(0.03);
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x80, 0x24, 0x00}}));
  // The finished pulse must not start again by itself while time goes on.
  advance(0.2);
  EXPECT_TRUE(takeSent().empty());
}

TEST_F(OutputTest, AChangeInTheDarkHalfShowsAtTheNextLitHalfWithTheLatestValue) {
  addOutput(1, kSource, MIDIOutputAssignment::ControlChange, 7);
  // Begins in the lit half, so that the first value goes out before the dark half is reached.
  ASSERT_TRUE(advanceUntilFlash(true));
  source()->setFlashing(true);
  source()->setValue(0.8f, 0, 0);
  advance(0.0);
  ASSERT_FALSE(takeSent().empty());
  ASSERT_TRUE(advanceUntilFlash(false));
  ASSERT_FALSE(takeSent().empty());
  ASSERT_EQ(sent().back(), (Bytes{0xB0, 0x07, 0x00})) << "dark";
  // Two changes in the dark must give one message, with the second value: 0.4 * 127 = 50.8 is sent
  // as 51, while 0.3 would have given 38.
  source()->setValue(0.3f, 0, 0);
  source()->setValue(0.4f, 0, 0);
  EXPECT_TRUE(takeSent().empty()) << "held for the lit half";
  ASSERT_TRUE(advanceUntilFlash(true));
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xB0, 0x07, 51}}));
}

TEST_F(OutputTest, ANewSourcePicksATypeThatCanShowIt) {
  // Both states are in place before setPath, since the type is picked when the path is set.
  property("/Engine/Deck1/PlayCue/Time")->setState(TimeTranslator::createInitialState(), true);
  property("/Engine/Deck1/Deck/TrackName")->setState(StringTranslator::createInitialState("Track"), true);
  MIDIOutputAssignment* time = device->createOutputAssignment(1);
  outputRecord(1)->setPath("/Engine/Deck1/PlayCue/Time");
  EXPECT_EQ(time->msgType(), MIDIOutputAssignment::Time);
  MIDIOutputAssignment* text = device->createOutputAssignment(2);
  outputRecord(2)->setPath("/Engine/Deck1/Deck/TrackName");
  EXPECT_EQ(text->msgType(), MIDIOutputAssignment::Text);
  MIDIOutputAssignment* value = device->createOutputAssignment(3);
  // Starts from another type, so that the ControlChange expected below has to come from setPath.
  outputRecord(3)->setMsgType(MIDIOutputAssignment::NoteOnNoteOff);
  outputRecord(3)->setPath(QString::fromStdString(kSource));
  EXPECT_EQ(value->msgType(), MIDIOutputAssignment::ControlChange);
  // Without a value face these send nothing.
  takeSent();
  time->refresh();
  text->refresh();
  EXPECT_TRUE(takeSent().empty());
}

// ---- the element --------------------------------------------------------------------------------

namespace {

StateXmlElement element(std::vector<std::pair<QString, QString>> attributes) {
  StateXmlElement e;
  e.tag = "VelkMIDIOutputAssignment";
  e.attributes = std::move(attributes);
  return e;
}

QString attributeOf(const StateXmlElement& e, const char* name) {
  return e.attribute(name);
}

}  // namespace

TEST_F(OutputTest, TheElementFallsBackWhereItsValuesAreMissingOrOutOfRange) {
  // check gets both objects: type, index and channel are read from the assignment; mode, limits
  // and pulse length from the record.
  struct Case {
    const char* name;
    std::vector<std::pair<QString, QString>> attributes;
    std::function<void(MIDIOutputAssignment&, OutputRecord&)> check;
  };
  const Case cases[] = {
      {"NoTypeIsNoteOnNoteOff",
       {{"OutputIndex", "5"}},
       [](MIDIOutputAssignment& o, OutputRecord&) { EXPECT_EQ(o.msgType(), MIDIOutputAssignment::NoteOnNoteOff); }},
      {"IndexAbove127IsZero",
       {{"OutputType", "ControlChange"}, {"OutputIndex", "200"}},
       [](MIDIOutputAssignment& o, OutputRecord&) { EXPECT_EQ(o.msgIndex(), 0); }},
      {"ChannelZeroIsOne",
       {{"OutputChannel", "0"}},
       [](MIDIOutputAssignment& o, OutputRecord&) { EXPECT_EQ(o.msgChannel(), 1); }},
      {"HostileNumbersAreZero",
       {{"Mode", "ShowValueOn"}, {"MaxValue", "nan"}, {"MinValue", "1e39"}, {"PulseLength", "inf"}},
       [](MIDIOutputAssignment&, OutputRecord& r) {
         EXPECT_EQ(r.mode(), MIDIOutputAssignment::ShowActionTriggered);
         // 1e39 lies above the largest float, about 3.4e38, so it is treated like nan and inf and
         // gives 0. An unusable PulseLength thus becomes 0, whereas a missing one leaves the
         // initial 0.1.
         EXPECT_EQ(r.maxValue(), 0.0f);
         EXPECT_EQ(r.minValue(), 0.0f);
         EXPECT_EQ(r.pulseLength(), 0.0f);
       }},
  };
  int number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets an output of its own, so settings read by an earlier case cannot hide a wrong
    // fallback.
    MIDIOutputAssignment* output = device->createOutputAssignment(number);
    output->readXml(element(c.attributes));
    c.check(*output, *outputRecord(number));
    ++number;
  }
}

// A learned control's default set-up is read over the output its definition made: without an
// index of its own, the definition's stays.
TEST_F(OutputTest, ASetUpWithoutAnIndexKeepsTheDefinitionsIndex) {
  MIDIMessageDefinition definition;
  definition.msgType = MIDIMessageDefinition::Note;
  // Differs from 0, the index an out-of-range attribute gives, so a reader that fell back to 0
  // here would be noticed.
  definition.index = 0x2A;
  definition.channel = 2;
  MIDIOutputAssignment* output = device->createOutputAssignment(1, &definition);
  outputRecord(1)->setPath(QString::fromStdString(kSource));
  output->readXml(element({{"OutputType", "NoteOnNoteOff"}, {"OutputChannel", "2"}}));
  EXPECT_EQ(output->msgIndex(), 0x2A);
  takeSent();
  output->sourceValueChanged(1.0f, false);
  // The low four bits of the status hold the channel minus one, so 0x91 is a note on for channel
  // 2.
  EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x91, 0x2A, 0x7F}}));
}

TEST_F(OutputTest, TheElementRoundTripsAndLeavesOutInitialValues) {
  MIDIOutputAssignment* first = device->createOutputAssignment(1);
  // The values have to differ from the initial ones, which are left out on writing; MinValue is
  // not given, so it must be missing below. 0.25 and 0.75 are exact in binary, so their text comes
  // back unchanged.
  first->readXml(element({{"SourcePath", QString::fromStdString(kSource)},
                          {"Mode", "ShowValueIncremented"},
                          {"OutputType", "NoteOnRange"},
                          {"OutputIndex", "36"},
                          {"OutputChannel", "3"},
                          {"NoteRange", "8"},
                          {"Invert", "On"},
                          {"PulseLength", "0.25"},
                          {"MaxValue", "0.75"},
                          {"ConditionOperator", "Or"},
                          {"DeckSwitch", "Right"}}));
  StateXmlElement written;
  first->writeXml(written);
  EXPECT_EQ(attributeOf(written, "SourcePath"), QString::fromStdString(kSource));
  EXPECT_EQ(attributeOf(written, "Mode"), "ShowValueIncremented");
  EXPECT_EQ(attributeOf(written, "OutputType"), "NoteOnRange");
  EXPECT_EQ(attributeOf(written, "OutputIndex"), "36");
  EXPECT_EQ(attributeOf(written, "OutputChannel"), "3");
  EXPECT_EQ(attributeOf(written, "NoteRange"), "8");
  EXPECT_EQ(attributeOf(written, "Invert"), "True");
  EXPECT_EQ(attributeOf(written, "PulseLength"), "0.25");
  EXPECT_EQ(attributeOf(written, "MaxValue"), "0.75");
  EXPECT_TRUE(attributeOf(written, "MinValue").isNull());
  EXPECT_EQ(attributeOf(written, "ConditionOperator"), "Or");
  EXPECT_EQ(attributeOf(written, "DeckSwitch"), "Right");

  MIDIOutputAssignment* second = device->createOutputAssignment(2);
  second->readXml(written);
  StateXmlElement again;
  second->writeXml(again);
  // Compared with the written form rather than the first input, because "On" has already become
  // "True" there.
  EXPECT_EQ(again.attributes, written.attributes);

  // The initial pulse length is not written, and a reader keeps its own.
  MIDIOutputAssignment* plain = device->createOutputAssignment(3);
  StateXmlElement initial;
  plain->writeXml(initial);
  EXPECT_TRUE(attributeOf(initial, "PulseLength").isNull());
  EXPECT_TRUE(attributeOf(initial, "FlashInBeatSpeed").isNull());
  EXPECT_TRUE(attributeOf(initial, "NoteRange").isNull());
  MIDIOutputAssignment* reader = device->createOutputAssignment(4);
  reader->readXml(initial);
  // Nothing in the element sets the length, so this is the reader's own initial value. Leaving it
  // out loses nothing only as long as writer and reader start from the same one.
  EXPECT_FLOAT_EQ(outputRecord(4)->pulseLength(), 0.1f);
}
