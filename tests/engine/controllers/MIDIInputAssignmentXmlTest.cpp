// The assignment file's element of a MIDI input assignment: every attribute and word the reader
// knows, a written element that restores the record it came from (with its attributes in the
// file's order), and hostile elements that must change nothing they should not.
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "ControllerTestSupport.h"

namespace MIDIInputAssignmentXmlTestLocal {

using Record = MIDIInputAssignmentTranslator;
using Attributes = std::vector<std::pair<QString, QString>>;

// Attributes keep the order given here, so a test can choose which one the reader meets first. The
// children stay empty, and tests that need conditions add them afterwards.
StateXmlElement elementWith(const Attributes& attributes) {
  StateXmlElement element;
  element.tag = "VelkMIDIInputAssignment";
  element.attributes = attributes;
  return element;
}

// The tests place this element below an assignment element. An empty name is possible here, and
// ConditionsAreFoundAtAnyDepthInDocumentOrder uses one to show that such a condition is dropped.
StateXmlElement condition(const QString& name, const QString& value) {
  StateXmlElement element;
  element.tag = "Condition";
  element.attributes = {{"Name", name}, {"Value", value}};
  return element;
}

// Six significant digits hide the error of widening a float to double: 0.1f widens to about
// 0.100000001 and still prints as "0.1". Codes and flags pass through the same conversion and
// print as "3" or "1", so one text comparison serves all read cases. Whole numbers from 1000000 up
// would switch to exponent form.
QString number(double value) {
  return QString::number(value, 'g', 6);
}

// Not derived from ::testing::Test, so that ReadXml can add TestWithParam and XmlElement can add
// Test without inheriting two copies of the gtest base.
struct XmlFixture : MidiAssignmentFixture {
  // Dereferences without a check, so the fixture's record must exist before a field reader calls
  // this.
  Record& r() { return *record(); }
};

// One row of the read table: the optional `before` element is read, then `attributes`, and the
// text that `field` returns must equal `expected`. The name becomes part of the gtest test name,
// so it must be unique in the suite and hold only letters, digits and underscores.
struct ReadCase {
  const char* name;
  Attributes before;  // read first, to show that an unknown word keeps it
  Attributes attributes;
  // Takes the fixture as an argument because the table is built apart from the fixture object on
  // which a case runs.
  std::function<QString(XmlFixture&)> field;
  QString expected;
};

class ReadXml : public XmlFixture, public ::testing::TestWithParam<ReadCase> {};

// Builds a case that reads a single attribute. Without `before`, the text is read straight over
// the values of a new assignment.
ReadCase word(const char* name, const char* attribute, const char* text, std::function<QString(XmlFixture&)> field,
              QString expected, Attributes before = {}) {
  return {name, std::move(before), {{attribute, text}}, std::move(field), std::move(expected)};
}

// These readers are shared by several cases and by the generated word lists. They go through
// number(), so an enum is compared by its numeric code and a flag as "0" or "1".
auto controllerType = [](XmlFixture& f) { return number(f.r().controllerType()); };
auto buttonInteraction = [](XmlFixture& f) { return number(f.r().buttonInteractionType()); };
auto jogInteraction = [](XmlFixture& f) { return number(f.r().jogInteractionType()); };
auto inputType = [](XmlFixture& f) { return number(f.r().msgType()); };
auto jogType = [](XmlFixture& f) { return number(f.r().jogType()); };
auto resetAfterJogUse = [](XmlFixture& f) { return number(f.r().resetJogAfterUse()); };
auto autoRepeat = [](XmlFixture& f) { return number(f.r().autoRepeat()); };
auto invert = [](XmlFixture& f) { return number(f.r().invert()); };
auto softTakeOver = [](XmlFixture& f) { return number(f.r().softTakeOver()); };
auto resetOnDeckSwitch = [](XmlFixture& f) { return number(f.r().resetOnDeckSwitch()); };
auto tellExpression = [](XmlFixture& f) { return number(f.r().conditionOption()); };
auto conditionOperator = [](XmlFixture& f) { return number(f.r().orCondition()); };
auto deckSwitch = [](XmlFixture& f) { return number(f.r().autoDeckSwitch()); };
auto msgIndex = [](XmlFixture& f) { return number(f.r().msgIndex()); };

std::vector<ReadCase> readCases() {
  // The rows pin two kinds of fallback. An unknown ControllerType, ButtonInteraction,
  // JogInteraction, InputType or JogType keeps the earlier setting: "Knob" after "Fader" stays 1.
  // The flags and DeckSwitch are set by any word instead: "Centre" after "Left" gives 0, and any
  // SoftTakeOver text but "Off" turns it on, as "x" does. Index text is decimal only, so "0x10"
  // gives 0. ChangeIndex is added to InputIndex1, 10 + 5 = 15, but for a pitch wheel it is added
  // to 0, giving 5.
  std::vector<ReadCase> cases = {
      word(
          "DestinationPath", "DestinationPath", "/Engine/Deck1/Deck/Play",
          [](XmlFixture& f) { return f.assignment->targetPath(); }, "/Engine/Deck1/Deck/Play"),
      word(
          "RangeMax", "RangeMax", "0.8", [](XmlFixture& f) { return number(f.r().rangeMax()); }, "0.8"),
      word(
          "RangeMin", "RangeMin", "0.1", [](XmlFixture& f) { return number(f.r().rangeMin()); }, "0.1"),
      word("InputIndex1", "InputIndex1", "10", msgIndex, "10"),
      word("InputIndex1NotANumber", "InputIndex1", "ten", msgIndex, "0"),
      word("InputIndex1Hex", "InputIndex1", "0x10", msgIndex, "0"),
      word(
          "InputIndex2", "InputIndex2", "40", [](XmlFixture& f) { return number(f.r().msgIndexFine()); }, "40"),
      word(
          "InputChannel", "InputChannel", "3", [](XmlFixture& f) { return number(f.r().msgChannel()); }, "3"),
      word(
          "DirectFeedbackIndex", "DirectFeedbackIndex", "5",
          [](XmlFixture& f) { return number(f.r().directFeedbackIndex()); }, "5"),
      word(
          "NoteRange", "NoteRange", "24", [](XmlFixture& f) { return number(f.r().noteRange()); }, "24"),
      word(
          "JogAcceleration", "JogAcceleration", "0.5", [](XmlFixture& f) { return number(f.r().jogAcceleration()); },
          "0.5"),
      word(
          "JogSensivity", "JogSensivity", "2", [](XmlFixture& f) { return number(f.r().jogSensivity()); }, "2"),
      word(
          "ButtonValue1", "ButtonValue1", "0.25", [](XmlFixture& f) { return number(f.r().value1()); }, "0.25"),
      word(
          "ButtonValue2", "ButtonValue2", "0.75", [](XmlFixture& f) { return number(f.r().value2()); }, "0.75"),
      word(
          "IncDecResolution", "IncDecResolution", "0.05", [](XmlFixture& f) { return number(f.r().resolution()); },
          "0.05"),
      word(
          "IncDecFineResolution", "IncDecFineResolution", "0.005",
          [](XmlFixture& f) { return number(f.r().fineResolution()); }, "0.005"),
      word("ResetAfterJogUseOn", "ResetAfterJogUse", "On", resetAfterJogUse, "1"),
      word("ResetAfterJogUseTrue", "ResetAfterJogUse", "true", resetAfterJogUse, "0", {{"ResetAfterJogUse", "On"}}),
      word("SoftTakeOverOff", "SoftTakeOver", "Off", softTakeOver, "0"),
      word("SoftTakeOverOther", "SoftTakeOver", "x", softTakeOver, "1", {{"SoftTakeOver", "Off"}}),
      word("ResetOnDeckSwitchOn", "ResetOnDeckSwitch", "On", resetOnDeckSwitch, "1"),
      word("ResetOnDeckSwitchTrue", "ResetOnDeckSwitch", "true", resetOnDeckSwitch, "0", {{"ResetOnDeckSwitch", "On"}}),
      word("TellExpressionTrue", "TellExpression", "True", tellExpression, "1"),
      word("TellExpressionLower", "TellExpression", "true", tellExpression, "0", {{"TellExpression", "True"}}),
      word("ConditionOperatorOr", "ConditionOperator", "Or", conditionOperator, "1"),
      word("ConditionOperatorAnd", "ConditionOperator", "And", conditionOperator, "0", {{"ConditionOperator", "Or"}}),
      word("DeckSwitchLeft", "DeckSwitch", "Left", deckSwitch, "1"),
      word("DeckSwitchRight", "DeckSwitch", "Right", deckSwitch, "2"),
      word("DeckSwitchOther", "DeckSwitch", "Centre", deckSwitch, "0", {{"DeckSwitch", "Left"}}),
      word("ControllerTypeUnknown", "ControllerType", "Knob", controllerType, "1", {{"ControllerType", "Fader"}}),
      word("ButtonInteractionUnknown", "ButtonInteraction", "Press", buttonInteraction, "3",
           {{"ButtonInteraction", "ToggleValues"}}),
      word("JogInteractionUnknown", "JogInteraction", "Spin", jogInteraction, "1",
           {{"JogInteraction", "SetDeckSpeed"}}),
      word("InputTypeUnknown", "InputType", "SysEx", inputType, "2", {{"InputType", "ControlChange"}}),
      word("JogTypeUnknown", "JogType", "E", jogType, "3", {{"JogType", "D"}}),
      word("JogTypeLowerCase", "JogType", "b", jogType, "0"),
      word("AutoRepeatOther", "AutoRepeat", "yes", autoRepeat, "0", {{"AutoRepeat", "On"}}),
      word("InvertOther", "Invert", "no", invert, "0", {{"Invert", "On"}}),
      {"ChangeIndexAddsToInputIndex1", {}, {{"InputIndex1", "10"}, {"ChangeIndex", "5"}}, msgIndex, "15"},
      {"ChangeIndexOfAPitchWheelCountsFrom0",
       {},
       {{"InputType", "PitchWheel"}, {"InputIndex1", "10"}, {"ChangeIndex", "5"}},
       msgIndex,
       "5"},
  };
  // In this list and the four below it, a word's position is the code the record must hold:
  // "Fader" is 1 and "OnOffSwitch" is 5. Add or move a word only in step with the enum, because a
  // shift changes the expected code of the words after it.
  const QStringList controllerWords = {"Button", "Fader", "Relative", "MultiButton", "KeyboardRange", "OnOffSwitch"};
  const QStringList buttonWords = {"TriggerAction", "HoldAction", "SetToValue", "ToggleValues", "ToggleDefaultAndLast",
                                   "HoldValue",     "IncValue",   "DecValue",   "ResetValue"};
  const QStringList inputWords = {"Note",       "NoteRange",     "ControlChange",  "PitchWheel",
                                  "Aftertouch", "ProgramChange", "ChannelPressure"};
  const QStringList jogWords = {"A", "B", "C", "D"};
  const QStringList jogInteractionWords = {"RelativeChange", "SetDeckSpeed"};
  // Static because the cases outlive this call: a local vector would free the characters before
  // gtest used the names. The lists give 28 names and the loop over the "On" words 6, so the 34
  // fit in the reserved 64 and the vector never grows while it is filled.
  static std::vector<QByteArray> names;  // the cases keep pointers to their names
  names.reserve(64);
  // Each word is read over the next word's setting, so that a word that changes nothing fails.
  auto addWords = [&](const char* attribute, const QStringList& words,
                      const std::function<QString(XmlFixture&)>& field) {
    for (int code = 0; code < words.size(); ++code) {
      // Attribute and word together keep the names unique, since "NoteRange" is a word of
      // InputType as well as an attribute. The name must be stored before the case below takes its
      // pointer from names.back().
      names.push_back(QByteArray(attribute) + words[code].toLatin1());
      // The remainder wraps the last word round to the first: JogType "D", code 3, is read over (3
      // + 1) % 4 = 0, which is "A". A list needs at least two words, or a word would be read over
      // itself and prove nothing.
      const Attributes before = {{attribute, words[(code + 1) % words.size()]}};
      cases.push_back({names.back().constData(), before, {{attribute, words[code]}}, field, number(code)});
    }
  };
  addWords("ControllerType", controllerWords, controllerType);
  addWords("ButtonInteraction", buttonWords, buttonInteraction);
  addWords("InputType", inputWords, inputType);
  addWords("JogType", jogWords, jogType);
  addWords("JogInteraction", jogInteractionWords, jogInteraction);
  // AutoRepeat and Invert accept three spellings, unlike ResetAfterJogUse and ResetOnDeckSwitch,
  // for which the table above expects "true" to turn the flag off.
  for (const char* on : {"On", "true", "True"}) {
    names.push_back(QByteArray("AutoRepeat") + on);
    cases.push_back({names.back().constData(), {}, {{"AutoRepeat", on}}, autoRepeat, "1"});
    names.push_back(QByteArray("Invert") + on);
    cases.push_back({names.back().constData(), {}, {{"Invert", on}}, invert, "1"});
  }
  return cases;
}

TEST_P(ReadXml, AnAttributeSetsItsField) {
  const ReadCase& c = GetParam();
  if (!c.before.empty())
    assignment->readXml(elementWith(c.before));
  // Reads into the same assignment as the `before` element, so whatever this element leaves alone
  // still shows the earlier setting.
  assignment->readXml(elementWith(c.attributes));
  EXPECT_EQ(c.field(*this), c.expected);
}

// The generator replaces gtest's default numbering with the case name, so a failure reads as
// .../JogTypeD and not as an index into the table.
INSTANTIATE_TEST_SUITE_P(Attributes, ReadXml, ::testing::ValuesIn(readCases()),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct XmlElement : XmlFixture, ::testing::Test {
  /// The record bytes of the node of assignment number n.
  QByteArray recordBytes(int n) {
    // The node's state is a local copy, and the QByteArray constructor copies the bytes, so the
    // result stays valid after the state is gone.
    const State state = property("/Engine/Device2/Assignment" + std::to_string(n))->state();
    return QByteArray(state.data(), state.size());
  }
  // Keeps document order and would keep duplicates, so comparing with an expected list checks the
  // order, the absence of extra attributes and that none is written twice.
  static QStringList namesOf(const StateXmlElement& element) {
    QStringList names;
    for (const auto& attribute : element.attributes)
      names << attribute.first;
    return names;
  }
  /// Writes assignment 17, reads the element into a new assignment 40, and compares the records.
  void roundTrip(const QStringList& expectedOrder) {
    StateXmlElement element = elementWith({});
    assignment->writeXml(element);
    EXPECT_EQ(namesOf(element), expectedOrder);
    // The numbers 2 and 40 must match the path that recordBytes(40) looks up,
    // /Engine/Device2/Assignment40. The copy stays in scope until the comparison below is done.
    MIDIInputAssignment copy(2, 40, device.name(), map.get(), &device, nullptr);
    copy.readXml(element);
    // Comparing whole records also covers fields that the writer left out: they must equal the
    // defaults of the new assignment, or the bytes differ. Hex makes a mismatch readable in the
    // failure message.
    EXPECT_EQ(recordBytes(40).toHex(), recordBytes(17).toHex());
  }
};

TEST_F(XmlElement, AWrittenButtonRestoresItsRecordInTheFilesOrder) {
  twoState("/Engine/Deck2/Deck/Play");
  record()->setPath("/Engine/Deck2/Deck/Play");
  record()->setRangeMax(0.75f);
  record()->setRangeMin(0.25f);
  record()->setControllerType(Record::Button);
  record()->setButtonInteractionType(AssignmentRecord::ToggleValues);
  record()->setValue1(0.5f);
  record()->setValue2(0.125f);
  // Unlike 0.75, 0.25, 0.5 and 0.125, the values 0.05 and 0.002 have no exact binary form. The
  // written text must therefore carry enough digits to parse back to the very same float bits.
  record()->setResolution(0.05f);
  record()->setFineResolution(0.002f);
  record()->setMsgType(Record::NoteRange);
  record()->setMsgIndex(48);
  record()->setMsgIndexFine(12);
  record()->setMsgChannel(16);
  record()->setDirectFeedbackIndex(9);
  record()->setNoteRange(24);
  record()->setAutoRepeat(true);
  record()->setInvert(true);
  record()->setResetOnDeckSwitch(true);
  record()->setOrCondition(true);
  record()->setConditionOption(1);
  record()->setAutoDeckSwitch(2);
  // Conditions do not appear in the attribute list expected below. Their names, values and order
  // are checked only by the record comparison in roundTrip.
  assignment->addCondition("Shift");
  assignment->setConditionValue("Shift", "Pressed");
  assignment->addCondition("Alt");
  assignment->setConditionValue("Alt", "Released");
  roundTrip({"DestinationPath", "RangeMax",     "RangeMin",          "ControllerType",       "ButtonInteraction",
             "ButtonValue1",    "ButtonValue2", "IncDecResolution",  "IncDecFineResolution", "InputType",
             "InputIndex1",     "InputIndex2",  "InputChannel",      "DirectFeedbackIndex",  "NoteRange",
             "AutoRepeat",      "Invert",       "ResetOnDeckSwitch", "ConditionOperator",    "TellExpression",
             "DeckSwitch"});
}

TEST_F(XmlElement, AWrittenJogRestoresItsRecordInTheFilesOrder) {
  record()->setPath("/Engine/Deck1/Deck/Pitch");
  record()->setControllerType(Record::JogEncoder);
  record()->setJogInteractionType(Record::SetDeckSpeed);
  record()->setMsgType(Record::ControlChange);
  record()->setMsgIndex(20);
  record()->setJogType(Record::TypeC);
  record()->setResetJogAfterUse(true);
  record()->setJogSensivity(2.5f);
  record()->setJogAcceleration(0.75f);
  // Turned off on purpose: the element of a new assignment has no SoftTakeOver attribute, as the
  // next test shows, while this one must have it.
  record()->setSoftTakeOver(false);
  record()->setAutoDeckSwitch(1);
  // No range is set here and no RangeMax or RangeMin is expected. JogInteraction takes the place
  // that ButtonInteraction has in a button's element.
  roundTrip({"DestinationPath", "ControllerType", "JogInteraction", "InputType", "InputIndex1", "InputChannel",
             "JogType", "ResetAfterJogUse", "JogSensivity", "JogAcceleration", "SoftTakeOver", "DeckSwitch"});
}

TEST_F(XmlElement, ANewAssignmentWritesOnlyWhatEveryElementHas) {
  StateXmlElement element = elementWith({});
  assignment->writeXml(element);
  EXPECT_EQ(namesOf(element),
            (QStringList{"ControllerType", "ButtonInteraction", "InputType", "InputIndex1", "InputChannel"}));
  EXPECT_EQ(element.attribute("InputChannel"), "-1");
  EXPECT_EQ(element.attribute("ButtonInteraction"), "HoldAction");

  // A pitch wheel has no index to store, so the 77 set next must be written as "0". This agrees
  // with the read case in which ChangeIndex counts from 0.
  record()->setMsgType(Record::PitchWheel);
  record()->setMsgIndex(77);
  record()->setControllerType(Record::FaderKnob);
  record()->setValue1(0.5f);  // a button's value: not written for a fader
  // Starts from an empty element again, so that attributes left from the first write cannot
  // satisfy or spoil the checks below.
  element = elementWith({});
  assignment->writeXml(element);
  EXPECT_EQ(element.attribute("InputIndex1"), "0");
  // isNull() tells a missing attribute from one written with empty text, which isEmpty() would
  // not.
  EXPECT_TRUE(element.attribute("ButtonValue1").isNull());
  EXPECT_EQ(element.attribute("ControllerType"), "Fader");
}

// ---- hostile elements ---------------------------------------------------------------------------

const char* const kFloatAttributes[] = {"RangeMax",     "RangeMin",     "JogAcceleration",  "JogSensivity",
                                        "ButtonValue1", "ButtonValue2", "IncDecResolution", "IncDecFineResolution"};

// Covers the same eight fields as kFloatAttributes. A new float attribute has to be added to both
// lists, or its field goes unchecked.
bool recordIsFinite(Record& r) {
  for (float value : {r.rangeMax(), r.rangeMin(), r.jogAcceleration(), r.jogSensivity(), r.value1(), r.value2(),
                      r.resolution(), r.fineResolution()})
    if (!std::isfinite(value))
      return false;
  return true;
}

TEST_F(XmlElement, NumbersThatAreNotFiniteReadAsZero) {
  // "1e40" and "-1e39" are finite as doubles but lie beyond the float limit of about 3.4e38, so
  // they become infinite only when narrowed. A check made on the double alone would let them
  // through.
  for (const char* text : {"nan", "NaN", "inf", "-inf", "1e40", "-1e39"}) {
    Attributes attributes;
    for (const char* name : kFloatAttributes)
      attributes.emplace_back(name, text);
    assignment->readXml(elementWith(attributes));
    EXPECT_TRUE(recordIsFinite(*record())) << text;
    EXPECT_EQ(record()->value1(), 0.0f) << text;
    EXPECT_EQ(record()->rangeMax(), 0.0f) << text;
  }
}

TEST_F(XmlElement, AnIndexSumBeyondTheIntRangeLeavesTheIndex) {
  // 10 + 2147483647 is 2147483657, ten above the largest int. The addition is dropped as a whole,
  // so the index is neither wrapped nor clamped.
  assignment->readXml(elementWith({{"InputIndex1", "10"}, {"ChangeIndex", "2147483647"}}));
  EXPECT_EQ(record()->msgIndex(), 10);
  // The same at the lower end: -10 - 2147483647 is -2147483657, below the smallest int,
  // -2147483648.
  assignment->readXml(elementWith({{"InputIndex1", "-10"}, {"ChangeIndex", "-2147483647"}}));
  EXPECT_EQ(record()->msgIndex(), -10);
  // This element has no InputIndex1, so the -10 left by the previous read is the expected result.
  // The check depends on the order of these reads.
  assignment->readXml(elementWith({{"ChangeIndex", "99999999999"}}));  // not an int: adds 0
  EXPECT_EQ(record()->msgIndex(), -10);
}

TEST_F(XmlElement, ExtremeNoteRangesNeverSetAValueOutsideTheTarget) {
  continuous("/Engine/Deck1/Deck/Volume", 0.3f);
  // A range of -5 or 0 has no notes, so no key may be accepted. With 2147483647, first note plus
  // range exceeds the int limit, which would break a range check done in plain int arithmetic.
  for (const char* range : {"-5", "0", "2147483647"}) {
    SCOPED_TRACE(range);
    assignment->readXml(elementWith({{"DestinationPath", "/Engine/Deck1/Deck/Volume"},
                                     {"ControllerType", "KeyboardRange"},
                                     {"InputType", "NoteRange"},
                                     {"InputIndex1", "60"},
                                     {"NoteRange", range},
                                     {"SoftTakeOver", "Off"}}));
    const bool positive = QString(range).toLongLong() > 0;
    for (int note : {0, 59, 60, 61, 127}) {
      // The lowest note is 60, so with the widest range 0 and 59 are refused while 60, 61 and 127
      // are accepted. The target is checked after refused notes too.
      EXPECT_EQ(assignment->handleNoteOn(1, note, 100, 0.0), positive && note >= 60) << note;
      const float value = valueOf(property("/Engine/Deck1/Deck/Volume"));
      EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << value;
    }
  }
  // The widest range still spreads its notes from 0.
  assignment->handleNoteOn(1, 60, 100, 0.0);
  // Note 60 is the first of the range, so its offset is 0 and it gives the bottom of the target.
  // The assignment still has the widest range from the last pass of the loop.
  EXPECT_EQ(valueOf(property("/Engine/Deck1/Deck/Volume")), 0.0f);
}

TEST_F(XmlElement, OnlyFourOfAThousandConditionsAreKept) {
  StateXmlElement element = elementWith({});
  for (int i = 0; i < 1000; ++i)
    element.children.push_back(condition(QString("State%1").arg(i), "On"));
  assignment->readXml(element);
  // The first four in document order are kept, State0 to State3, and later ones do not replace
  // them. The list and the record's slots must agree, so the fourth is checked in both.
  ASSERT_EQ(assignment->conditions().size(), 4u);
  EXPECT_EQ(assignment->conditions()[3]->name(), "State3");
  EXPECT_EQ(record()->condState(3), "On");
}

TEST_F(XmlElement, ConditionsAreFoundAtAnyDepthInDocumentOrder) {
  StateXmlElement element = elementWith({});
  StateXmlElement group;
  group.tag = "Group";
  // The group must be filled before it is pushed below, because push_back stores a copy and later
  // changes to `group` would not reach the element.
  group.children.push_back(condition("Shift", "Pressed"));
  element.children.push_back(group);
  element.children.push_back(condition("Alt", "Released"));
  // A condition without a name is skipped, which is why three conditions in the element leave two
  // in the list.
  element.children.push_back(condition("", "Pressed"));
  assignment->readXml(element);
  ASSERT_EQ(assignment->conditions().size(), 2u);
  EXPECT_EQ(assignment->conditions()[0]->name(), "Shift");
  EXPECT_EQ(assignment->conditions()[1]->value(), "Released");
}

TEST_F(XmlElement, ALongConditionNameIsCutToItsField) {
  const QString longName(300, QChar('x'));
  StateXmlElement element = elementWith({});
  element.children.push_back(condition(longName, "Pressed"));
  assignment->readXml(element);
  // Of the 300 characters 24 remain. The empty second name checked next shows that the rest did
  // not spill into the following slot.
  EXPECT_EQ(record()->condName(0), QString(24, QChar('x')));
  EXPECT_EQ(record()->condName(1), "");
  ASSERT_EQ(assignment->conditions().size(), 1u);
  EXPECT_TRUE(assignment->conditionsMet());
}

TEST_F(XmlElement, ReadingRebuildsTheDevicesIndexOnce) {
  // Taken just before the read, so rebuilds during the fixture's setup do not count. The element
  // sets type, index and channel together, and the device must rebuild once for the whole read,
  // not once for each attribute.
  const int before = device.rebuilds;
  assignment->readXml(elementWith({{"InputType", "ControlChange"}, {"InputIndex1", "10"}, {"InputChannel", "2"}}));
  EXPECT_EQ(device.rebuilds, before + 1);
}

}  // namespace MIDIInputAssignmentXmlTestLocal
