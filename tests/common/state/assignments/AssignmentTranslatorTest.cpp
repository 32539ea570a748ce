/*
 * Checks the translator that edits an assignment record, a 212-byte condition block followed by
 * the target path and its NUL. Setters and raw commands both end in a new property state, which
 * the tests read back through propertyState() and compare with a byte layout written out here. The
 * later tests cover what lies outside the record: condition menus built from the control states
 * published in the same map, and the wait for the target property to receive its first state.
 */
#include <gtest/gtest.h>

#include "AssignmentTestSupport.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/WarningCapture.h"

namespace AssignmentTranslatorTestLocal {

// The condition block's layout (a type 15 record starts with it), written out here so that a
// wrong layout in the product's record struct cannot agree with itself.
constexpr int kConditionTextSize = 25;
constexpr int kCondNameOffset = 0;  // four names, then four states, 25 bytes each
// Four names of 25 bytes fill 0 to 99, so the states start at 100 and the numeric fields at 200.
constexpr int kCondStateOffset = 100;
constexpr int kOrConditionOffset = 200;
constexpr int kAutoDeckSwitchOffset = 204;
// The block ends at 212, where the path begins; bytes 201 and 211 belong to no field.
constexpr int kConditionOptionOffset = 208;

QByteArray bytesOf(const State& state) {
  return QByteArray(state.data(), state.size());
}

// The 25-byte field text as the record stores it.
QByteArray field(const char* text) {
  QByteArray bytes(kConditionTextSize, '\0');
  // The text may have at most 24 bytes: the copy is not limited, and the 25th byte must stay NUL.
  std::memcpy(bytes.data(), text, std::strlen(text));
  return bytes;
}

class AssignmentRecordTest : public ::testing::Test {
protected:
  // Declared before the translator, whose initializer already uses the map.
  AssignmentMap process;
  ilx::RefPtr<AssignmentTranslator> assignment =
      process.make<AssignmentTranslator>("/Engine/Device1/Assignment1", AssignmentTranslator::createInitialState());
  State state() { return assignment->propertyState(); }
};

TEST_F(AssignmentRecordTest, FreshRecordThenPathKeepsTheConditions) {
  const State fresh = AssignmentTranslator::createInitialState();
  EXPECT_EQ(fresh.type(), StateType::Assignment);
  // An empty path still has its NUL, hence 213 bytes and not 212.
  EXPECT_EQ(bytesOf(fresh), QByteArray(213, '\0'));

  assignment->setCondName(1, "Shift");
  assignment->setCondState(1, "On");
  assignment->setOrCondition(true);
  assignment->setAutoDeckSwitch(2);
  assignment->setConditionOption(1);
  // Set last, so the record grows from 213 to 212 + 24 = 236 bytes with the conditions already in
  // place, and they must survive.
  assignment->setPath("/Engine/Deck1/Deck/Play");

  QByteArray expected(212, '\0');
  expected.replace(kCondNameOffset + 25, 25, field("Shift"));
  expected.replace(kCondStateOffset + 25, 25, field("On"));
  expected[kOrConditionOffset] = 1;
  expected[kAutoDeckSwitchOffset] = 2;
  expected[kConditionOptionOffset] = 1;
  expected += QByteArray("/Engine/Deck1/Deck/Play", 24);  // with its NUL
  EXPECT_EQ(state().type(), StateType::Assignment);
  EXPECT_EQ(state().size(), 236);
  EXPECT_EQ(bytesOf(state()), expected);
  EXPECT_EQ(assignment->path(), "/Engine/Deck1/Deck/Play");
  EXPECT_EQ(assignment->condName(1), "Shift");
  EXPECT_EQ(assignment->condState(1), "On");
  EXPECT_TRUE(assignment->orCondition());
  EXPECT_EQ(assignment->autoDeckSwitch(), 2);
  EXPECT_EQ(assignment->conditionOption(), 1);
  EXPECT_TRUE(assignment->showDeckSwitch());
}

TEST_F(AssignmentRecordTest, DeckSwitchShowsOnlyForDeckBoundTargets) {
  // The table pins the rule from both sides: /Deck counts once something stands before it, as in
  // x/Deck, but not at the very start, not in lower case, and not for the deck switch itself.
  const struct {
    const char* path;
    bool shown;
  } cases[] = {
      {"/Engine/Deck1/Deck/Play", true},
      {"/Engine/Deck1/DeckSwitch", false},
      {"/Deck1/Play", false},
      {"", false},
      {"/Engine/Mixer/Crossfader", false},
      {"x/Deck", true},
      {"/Engine/deck1/Play", false},
  };
  for (const auto& c : cases) {
    assignment->setPath(c.path);
    EXPECT_EQ(assignment->showDeckSwitch(), c.shown) << c.path;
  }
  EXPECT_EQ(AssignmentTranslator::entriesDeckSwitch(), (QStringList{"Off", "Left", "Right"}));
}

// A field keeps at most 24 bytes of UTF-8, never half a character, and always ends inside itself.
TEST_F(AssignmentRecordTest, ConditionTextsAreCutToTheirField) {
  const QString umlauts13 = QString(13, QChar(0xC4));  // 26 bytes of UTF-8
  const struct {
    QString given;
    QString stored;
  } cases[] = {
      {QString(30, 'x'), QString(24, 'x')},
      {QString(24, 'y'), QString(24, 'y')},
      {umlauts13, QString(12, QChar(0xC4))},
      {"a" + umlauts13, "a" + QString(11, QChar(0xC4))},  // the 12th character would be split
      {QString("ab") + QChar(0) + "cd", "ab"},
      {"", ""},
  };
  // The rows write to the same two fields in turn, so a shorter text must also clear what a longer
  // one left: after the 23 bytes of the fourth row, ab has to be followed by 23 NULs.
  for (const auto& c : cases) {
    assignment->setCondName(3, c.given);
    assignment->setCondState(0, c.given);
    EXPECT_EQ(assignment->condName(3), c.stored) << c.given.toStdString();
    EXPECT_EQ(assignment->condState(0), c.stored);
    const QByteArray stored = c.stored.toUtf8();
    QByteArray expected(kConditionTextSize, '\0');
    expected.replace(0, stored.size(), stored);
    EXPECT_EQ(bytesOf(state()).mid(kCondNameOffset + 3 * kConditionTextSize, kConditionTextSize), expected);
  }
}

TEST_F(AssignmentRecordTest, FieldFromThePeerIsStoredTerminatedAndPadded) {
  QByteArray garbage(kConditionTextSize, 'z');
  garbage[3] = '\0';  // text "zzz", then bytes that must not survive
  // The commands for the four names are numbered in sequence, so adding 2 addresses the third name
  // at offset 50.
  assignment->sendCommand(State(TranslatorCommand::AssignmentSetCondName1 + 2, garbage.constData(), garbage.size()));
  EXPECT_EQ(bytesOf(state()).mid(kCondNameOffset + 2 * kConditionTextSize, kConditionTextSize), field("zzz"));

  const QByteArray unterminated(kConditionTextSize, 'w');
  assignment->sendCommand(
      State(TranslatorCommand::AssignmentSetCondState1, unterminated.constData(), unterminated.size()));
  // All 25 bytes were text, so the last one gives way to the NUL at offset 124.
  EXPECT_EQ(assignment->condState(0), QString(24, 'w'));
  EXPECT_EQ(state().data()[kCondStateOffset + 24], '\0');

  // A path without its NUL still ends with the record.
  assignment->sendCommand(State(TranslatorCommand::AssignmentSetPath, "/P", 2));
  // Two bytes came in and three are stored, the added NUL being byte 214.
  EXPECT_EQ(state().size(), 212 + 3);
  EXPECT_EQ(assignment->path(), "/P");
  EXPECT_EQ(state().data()[214], '\0');
}

TEST_F(AssignmentRecordTest, ClearEmptiesTheConditionsAndKeepsPathAndReservedBytes) {
  for (int k = 0; k < 4; ++k) {
    assignment->setCondName(k, QString("Name%1").arg(k));
    assignment->setCondState(k, QString("State%1").arg(k));
  }
  assignment->setOrCondition(true);
  assignment->setAutoDeckSwitch(1);
  assignment->setConditionOption(7);
  assignment->setPath("/Engine/Deck2/Deck/Cue");
  // Reserved bytes are not ours to change.
  State withReserved = state().deepCopy();
  // Distinct values in two gaps, one right behind the or-condition and one at the block's end,
  // would expose a clear that wipes the whole block at once.
  withReserved.write<uint8_t>(201, 0xAB);
  withReserved.write<uint8_t>(211, 0xCD);
  assignment->property()->setStateRaw(withReserved);

  assignment->sendCommand(State(TranslatorCommand::AssignmentClearConditions, 0));
  QByteArray expected(212, '\0');
  expected[201] = char(0xAB);
  expected[211] = char(0xCD);
  expected += QByteArray("/Engine/Deck2/Deck/Cue", 23);
  EXPECT_EQ(bytesOf(state()), expected);
}

// Malformed commands, and records shorter than their layout, leave the record as it is.
TEST_F(AssignmentRecordTest, MalformedCommandsAndShortRecordsChangeNothing) {
  assignment->setPath("/Engine/Deck1/Deck/Play");
  const State before = state();
  const State commands[] = {
      State(TranslatorCommand::AssignmentSetPath, 0),
      State(TranslatorCommand::AssignmentSetCondName1, 24),
      State(TranslatorCommand::AssignmentSetCondState1 + 3, 1),
      State(TranslatorCommand::AssignmentSetAutoDeckSwitch, 3),
      State(TranslatorCommand::AssignmentSetOrCondition, 0),
      State(TranslatorCommand::AssignmentSetConditionOption, 0),
      State(TranslatorCommand::MIDIInputSetFirst, 4),  // another record kind's command
      State(1099, 4),
  };
  for (const State& command : commands) {
    const State result = assignment->translateState(before, command);
    EXPECT_TRUE(result.sameContent(before)) << command.type();
    // The same data pointer shows that the old state itself was returned, without a copy made on
    // the way.
    EXPECT_EQ(result.data(), before.data()) << "not even copied: " << command.type();
  }

  // One byte less than the smallest record. The 30-byte payload below is long enough for a 25-byte
  // text, so the refusal must come from the record's size.
  const State shortRecord(StateType::Assignment, 212);
  for (int type = TranslatorCommand::AssignmentClearConditions; type <= TranslatorCommand::AssignmentSetConditionOption;
       ++type) {
    const State result = assignment->translateState(shortRecord, State(type, 30));
    EXPECT_TRUE(result.sameContent(shortRecord)) << type;
  }
}

TEST_F(AssignmentRecordTest, ConditionsHashFollowsTheTextsOnly) {
  const uint fresh = assignment->conditionsHash();
  assignment->setOrCondition(true);
  assignment->setAutoDeckSwitch(2);
  assignment->setPath("/Engine/Deck1/Deck/Play");
  // The flags and the path have changed by now, so an equal hash shows that they stay out of it.
  EXPECT_EQ(assignment->conditionsHash(), fresh);
  assignment->setCondState(3, "On");
  const uint withState = assignment->conditionsHash();
  EXPECT_NE(withState, fresh);
  assignment->setCondName(0, "Shift");
  EXPECT_NE(assignment->conditionsHash(), withState);
}

TEST(AssignmentValidation, RecordsShorterThanTheirLayoutAreRefused) {
  const struct {
    int type;
    int shortest;  // the smallest size a translator can read
  } cases[] = {
      {StateType::Assignment, 213},
      {StateType::MIDIInputAssignment, 293},
      {StateType::MIDIOutputAssignment, 249},
      {StateType::KeyInputAssignment, 253},
      {StateType::Time, 6},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(TranslatorFactory::validateState(State(c.type, c.shortest))) << c.type;
    EXPECT_TRUE(TranslatorFactory::validateState(State(c.type, c.shortest + 40))) << c.type;
    QString reason;
    // One byte less than the layout; this is the call that fills in the reason checked below.
    EXPECT_FALSE(TranslatorFactory::validateState(State(c.type, c.shortest - 1), &reason)) << c.type;
    EXPECT_FALSE(TranslatorFactory::validateState(State(c.type, 0))) << c.type;
    EXPECT_TRUE(reason.contains("layout")) << reason.toStdString();
  }
}

TEST(AssignmentValidation, PeerRecordTooShortKeepsTheStandingRecord) {
  WarningCapture warnings;
  AssignmentMap process;
  Property* property = process.make("/Engine/Device1/Assignment1", AssignmentTranslator::createInitialState());
  // receiveState() validates, unlike the setStateRaw() behind make(), so the 100-byte record is
  // turned away with a warning.
  process.map->receiveState("/Engine/Device1/Assignment1", State(StateType::Assignment, 100));
  EXPECT_EQ(property->state().size(), 213);
  ASSERT_EQ(warnings.warnings().size(), 1);
  EXPECT_TRUE(warnings.warnings()[0].contains("Refused state for /Engine/Device1/Assignment1"));
}

// ---- condition menus ----

class ConditionMenus : public ::testing::Test {
protected:
  void SetUp() override {
    // The order of publication gives the menu positions used below: Shift is 0 and
    // QuickCueModeDeck1 is 1.
    process.addControlState("Shift", {"Off", "On"});
    process.addControlState("QuickCueModeDeck1", {"Cue", "Loop", "Roll"});
  }
  AssignmentMap process;
  // Created before SetUp() publishes the control states, so the menus have to be read from the map
  // when asked for.
  ilx::RefPtr<AssignmentTranslator> assignment =
      process.make<AssignmentTranslator>("/Engine/Device1/Assignment1", AssignmentTranslator::createInitialState());
};

TEST_F(ConditionMenus, EmptyConditionHasNoMenuPosition) {
  // Without a condition the position is -1, while the state position falls back to 0, the "--"
  // entry.
  EXPECT_EQ(assignment->conditionIndex(0), -1);
  EXPECT_EQ(assignment->conditionStateIndex(0), 0);
  EXPECT_EQ(assignment->entriesCondState(0), QStringList{"--"});
  assignment->setCondName(2, "Unknown");
  EXPECT_EQ(assignment->conditionIndex(2), -1);
  EXPECT_EQ(assignment->entriesCondState(2), QStringList{"--"});
}

TEST_F(ConditionMenus, ChoosingAControlStateSelectsItsFirstState) {
  // A new name makes the old state text meaningless, so the first state is written along with it.
  assignment->setConditionIndex(1, 1);
  EXPECT_EQ(assignment->condName(1), "QuickCueModeDeck1");
  EXPECT_EQ(assignment->condState(1), "Cue");
  EXPECT_EQ(assignment->conditionIndex(1), 1);
  EXPECT_EQ(assignment->entriesCondState(1), (QStringList{"Cue", "Loop", "Roll"}));

  assignment->setConditionStateIndex(1, 2);
  EXPECT_EQ(assignment->condState(1), "Roll");
  EXPECT_EQ(assignment->conditionStateIndex(1), 2);

  assignment->setConditionIndex(1, 1);  // the same control state: its state stays
  EXPECT_EQ(assignment->condState(1), "Roll");

  assignment->setConditionIndex(1, 0);
  EXPECT_EQ(assignment->condName(1), "Shift");
  EXPECT_EQ(assignment->condState(1), "Off");

  assignment->setConditionIndex(1, -1);  // no condition
  EXPECT_EQ(assignment->condName(1), "");
  EXPECT_EQ(assignment->conditionIndex(1), -1);
}

// Positions from the skin outside their menus leave the record as it is.
TEST_F(ConditionMenus, PositionsOutsideTheMenusChangeNothing) {
  assignment->setConditionIndex(0, 0);
  const State before = assignment->propertyState();
  // Cleared so that an empty list afterwards proves that no position was turned into a command.
  process.pipe.frames.clear();
  // Two control states allow 0 and 1, and Shift has two states as well, so 2 is the first position
  // past either menu; conditions run from 0 to 3.
  assignment->setConditionIndex(0, 2);
  assignment->setConditionIndex(0, 1000);
  assignment->setConditionIndex(4, 0);
  assignment->setConditionIndex(-1, 0);
  assignment->setConditionStateIndex(0, 2);
  assignment->setConditionStateIndex(0, -1);
  assignment->setConditionStateIndex(7, 0);
  assignment->setCondName(4, "Shift");
  assignment->setCondState(-1, "On");
  EXPECT_TRUE(process.pipe.frames.isEmpty());
  EXPECT_TRUE(assignment->propertyState().sameContent(before));
  EXPECT_EQ(assignment->condName(4), "");
  EXPECT_EQ(assignment->conditionIndex(4), -1);
  EXPECT_EQ(assignment->entriesCondState(-1), QStringList{"--"});
}

TEST(ConditionMenusWithoutControlStates, NothingToChooseFrom) {
  AssignmentMap process;
  auto assignment =
      process.make<AssignmentTranslator>("/Engine/Device1/Assignment1", AssignmentTranslator::createInitialState());
  assignment->setCondName(0, "Shift");
  EXPECT_EQ(assignment->conditionIndex(0), -1);
  // Position 0 lies outside an empty menu, so the name written before stays.
  assignment->setConditionIndex(0, 0);
  EXPECT_EQ(assignment->condName(0), "Shift");
  EXPECT_EQ(assignment->entriesCondState(0), QStringList{"--"});
}

// ---- target ----

TEST(TargetProperty, TranslatorChangeIsAnnouncedOnceTheTargetArrives) {
  LinkedAssignmentMaps link;
  auto [onEngine, onPanel] = link.shared("/Engine/Device1/Assignment1", AssignmentTranslator::createInitialState());
  auto assignment = onPanel->translatorAs<AssignmentTranslator>();
  ASSERT_TRUE(assignment);
  // Keeps the signals in order, so a second announcement shows as well as a missing one.
  std::vector<std::string> heard;
  QObject::connect(assignment.get(), &AssignmentTranslator::pathChanged, [&] { heard.push_back("path"); });
  QObject::connect(assignment.get(), &AssignmentTranslator::changed, [&] { heard.push_back("changed"); });
  QObject::connect(assignment.get(), &AssignmentTranslator::condMenusChanged, [&] { heard.push_back("menus"); });

  assignment->setPath("/Engine/Deck1/Deck/Play");
  link.pump();
  // Setting the path on the panel is announced once there, although the change also travels to the
  // engine.
  EXPECT_EQ(heard, (std::vector<std::string>{"path", "changed"}));
  EXPECT_EQ(onEngine->translatorAs<AssignmentTranslator>()->path(), "/Engine/Deck1/Deck/Play");

  // Asking for the target creates the property on the panel and starts the wait for its first
  // state.
  Property* target = assignment->targetProperty();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->path(), "/Engine/Deck1/Deck/Play");
  EXPECT_TRUE(target->state().isNone());
  EXPECT_FALSE(assignment->targetControllerTranslator());

  heard.clear();
  link.engine->createProperty("/Engine/Deck1/Deck/Play",
                              TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
  link.pump();
  // The record has not changed, yet path and changed are sent too: what the path leads to is
  // different now.
  EXPECT_EQ(heard, (std::vector<std::string>{"path", "changed", "menus"}));
  const auto controller = assignment->targetControllerTranslator();
  ASSERT_TRUE(controller);
  EXPECT_STREQ(controller->kindName(), "TwoStateValue");

  heard.clear();
  link.engine->getProperty("/Engine/Deck1/Deck/Play")->translatorAs<TwoStateTranslator>()->setState(true);
  link.pump();
  EXPECT_TRUE(heard.empty());  // announced once; the assignment itself did not change
}

TEST(TargetProperty, RetargetedWaitListensToTheNewTargetOnly) {
  AssignmentMap process;
  auto assignment =
      process.make<AssignmentTranslator>("/Engine/Device1/Assignment1", AssignmentTranslator::createInitialState());
  int announced = 0;
  QObject::connect(assignment.get(), &AssignmentTranslator::condMenusChanged, [&] { ++announced; });

  assignment->setPath("/First");
  // The wait on /First begins here and must be given up once the assignment points elsewhere.
  assignment->targetProperty();
  assignment->setPath("/Second");
  Property* second = assignment->targetProperty();
  announced = 0;
  process.map->getProperty("/First")->setStateRaw(text("first"));
  EXPECT_EQ(announced, 0);
  second->setStateRaw(text("second"));
  EXPECT_EQ(announced, 1);
  EXPECT_FALSE(assignment->targetControllerTranslator());  // a text is no controller-facing control

  assignment->setPath("");
  EXPECT_EQ(assignment->targetProperty(), nullptr);
}

}  // namespace AssignmentTranslatorTestLocal
