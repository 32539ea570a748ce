// The default lookups over "DefaultAssignments.xml": which element a learned assignment gets by
// its target's group, message tag and kind, the deck in condition names, the setup lookup, calls
// that read no file, hostile files, and the file that ships with the program.
#include <gtest/gtest.h>

#include "KeyboardTestSupport.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "engine/controllers/MIDIDevice.h"
#include "fakes/WarningCapture.h"

namespace {

using namespace AssignmentRecord;

// Three levels decide a lookup: the target's group or DefaultPath, then the message tag, then the
// kind. The group for Play has deliberate gaps, such as no Action for keys and no TwoStateValue
// for notes, so that the fallback can be seen.
const QByteArray kFile = R"(<Defaults>
 <DefaultPath>
  <CCAssignment><ContinuousValue ControllerType="Fader" SoftTakeOver="Off"/></CCAssignment>
  <NoteAssignment><TwoStateValue ControllerType="Button" ButtonInteraction="ToggleValues"/></NoteAssignment>
  <KeyAssignment>
   <TwoStateValue KeyInteraction="ToggleValues"><Condition Name="QuickCueModeDeckN" Value="Set"/></TwoStateValue>
   <Action KeyInteraction="TriggerAction"><Condition Name="DeckNMode" Value="On"/></Action>
  </KeyAssignment>
 </DefaultPath>
 <EngineDeckNDeckPlay>
  <NoteAssignment><HoldAction ControllerType="Button" ButtonInteraction="HoldAction"/></NoteAssignment>
  <KeyAssignment>
   <TwoStateValue KeyInteraction="HoldAction"><Condition Name="/Engine/DeckN/Deck/Play" Value="On"/></TwoStateValue>
  </KeyAssignment>
  <Setups><JogWheelA ControllerType="Relative" JogType="B"/></Setups>
 </EngineDeckNDeckPlay>
</Defaults>)";

struct LookupCase {
  const char* name;
  const char* tag;
  const char* path;
  const char* kind;
  bool applied;
  int interaction;            // of a key assignment; the MIDI cases check their controller type
  const char* conditionName;  // the condition the default gave, or null
};

// Joins the keyboard fixture with gtest's parameters, so each case starts with its own keyboard,
// learner and state map.
class Lookups : public KeyboardFixture, public ::testing::TestWithParam<LookupCase> {};

}  // namespace

TEST_P(Lookups, TheTargetsGroupThenTheCatchAll) {
  const LookupCase& c = GetParam();
  useDefaults(kFile);
  KeyInputAssignment* assignment = keyboard->createKeyAssignment(2);
  Assignment* result = learner->applyDefaultAssignment(assignment, c.tag, c.path, c.kind);
  // Success hands back the same assignment that was passed in, and a failed lookup gives null.
  EXPECT_EQ(result, c.applied ? assignment : nullptr);
  // The two cases that find no default expect HoldAction, the value a new key assignment already
  // has, so this also shows that a failed lookup changes nothing.
  EXPECT_EQ(assignment->keyInteractionType(), c.interaction);
  if (c.conditionName) {
    // Stops here if the condition is missing, because the next line reads the first entry.
    ASSERT_EQ(assignment->conditions().size(), 1u);
    EXPECT_EQ(assignment->conditions()[0]->name(), c.conditionName);
  } else {
    EXPECT_TRUE(assignment->conditions().empty());
  }
}

// The deck of the target replaces DeckN inside a condition name: for Deck4, QuickCueModeDeckN
// becomes QuickCueModeDeck4. It stays as written when the target names no deck, as with MasterDeck
// or "Deck 1" with its space, and when the name begins with DeckN, as DeckNMode does.
INSTANTIATE_TEST_SUITE_P(
    DefaultAssignments, Lookups,
    ::testing::Values(LookupCase{"GroupDefaultWithItsDeck", "KeyAssignment", "/Engine/Deck2/Deck/Play", "TwoStateValue",
                                 true, HoldAction, "/Engine/Deck2/Deck/Play"},
                      LookupCase{"GroupLacksTheKindSoTheCatchAll", "KeyAssignment", "/Engine/Deck3/Deck/Play", "Action",
                                 true, TriggerAction, "DeckNMode"},
                      LookupCase{"NoDeckLeavesDeckN", "KeyAssignment", "/Engine/Master/MasterDeck", "TwoStateValue",
                                 true, ToggleValues, "QuickCueModeDeckN"},
                      LookupCase{"ADeckTurnsDeckNIntoIt", "KeyAssignment", "/Engine/Deck4/Deck/Cue", "TwoStateValue",
                                 true, ToggleValues, "QuickCueModeDeck4"},
                      LookupCase{"DeckNAtTheStartStays", "KeyAssignment", "/Engine/Deck2/Deck/Cue", "Action", true,
                                 TriggerAction, "DeckNMode"},
                      LookupCase{"APathWithASpaceUsesTheCatchAll", "KeyAssignment", "/Engine/Deck 1/Deck/Play",
                                 "TwoStateValue", true, ToggleValues, "QuickCueModeDeckN"},
                      LookupCase{"NoSuchKind", "KeyAssignment", "/Engine/Deck1/Deck/Play", "Meter", false, HoldAction,
                                 nullptr},
                      LookupCase{"NoSuchMessage", "ShiftKeyAssignment", "/Engine/Deck1/Deck/Play", "TwoStateValue",
                                 false, HoldAction, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultAssignments, TheTargetKeyNamesTheDeck) {
  // Starts at -1, which is no result the calls below give, so the first check proves that the deck
  // was written.
  int deck = -1;
  EXPECT_EQ(AssignmentLearner::targetKey("/Engine/Deck2/Deck/Play", &deck), "EngineDeckNDeckPlay");
  EXPECT_EQ(deck, 2);
  EXPECT_EQ(AssignmentLearner::targetKey("/Engine/Master/MasterDeck", &deck), "EngineMasterMasterDeck");
  // A path without a deck sets 0 and does not leave the 2 of the call before.
  EXPECT_EQ(deck, 0);
  // A backslash separates like a slash and both are dropped. Only a deck after a separator becomes
  // DeckN, so this one keeps its number in the key and reports deck 0.
  EXPECT_EQ(AssignmentLearner::targetKey("Deck1\\Gain", &deck), "Deck1Gain") << "Deck1 at the very start stays";
  EXPECT_EQ(deck, 0);
}

TEST(DefaultAssignments, ACatchAllAloneServesAnyContinuousTargetLearnedByAControlChange) {
  KeyboardFixture f;
  f.useDefaults(R"(<Defaults><DefaultPath><CCAssignment><ContinuousValue ControllerType="Fader"/></CCAssignment>
                   </DefaultPath></Defaults>)");
  // One target is on a deck and two are not, and none has a group in this file, so all three have
  // to be served by DefaultPath.
  for (const char* path : {"/Engine/Master/Crossfader", "/Engine/Deck3/Mixer/Volume", "/Engine/Sampler/Pitch"}) {
    // A new assignment for each path, so the controller type checked below cannot be left over
    // from the round before.
    MIDIInputAssignment assignment(2, 40, "Deck Unit", f.map.get(), nullptr, nullptr);
    EXPECT_EQ(f.learner->applyDefaultAssignment(&assignment, "CCAssignment", path, "ContinuousValue"), &assignment)
        << path;
    EXPECT_EQ(assignment.controllerType(), MIDIInputAssignmentTranslator::FaderKnob) << path;
  }
}

TEST(DefaultAssignments, AGroupWithoutTheKindFallsBackToTheCatchAllsMessage) {
  KeyboardFixture f;
  f.useDefaults(kFile);
  MIDIInputAssignment assignment(2, 40, "Deck Unit", f.map.get(), nullptr, nullptr);
  // The group for Play does have a NoteAssignment, but it holds only HoldAction. The fallback
  // therefore depends on the kind being found and not just on the group, and ToggleValues comes
  // from DefaultPath.
  ASSERT_TRUE(
      f.learner->applyDefaultAssignment(&assignment, "NoteAssignment", "/Engine/Deck1/Deck/Play", "TwoStateValue"));
  EXPECT_EQ(assignment.buttonInteractionType(), ToggleValues);
}

TEST(DefaultAssignments, EmptyArgumentsReadNoFile) {
  KeyboardFixture f;
  // Points to a folder that does not exist, so any attempt to read the file would leave a warning.
  // That makes the silence after the four incomplete calls a proof that none of them tried.
  f.learner->setDefaultAssignmentsPath(f.defaultsFolder.filePath("missing"));
  KeyInputAssignment* assignment = f.keyboard->createKeyAssignment(2);
  WarningCapture capture;
  EXPECT_EQ(f.learner->applyDefaultAssignment(assignment, "", "/Engine/Deck1/Deck/Play", "TwoStateValue"), nullptr);
  EXPECT_EQ(f.learner->applyDefaultAssignment(assignment, "KeyAssignment", "", "TwoStateValue"), nullptr);
  EXPECT_EQ(f.learner->applyDefaultAssignment(assignment, "KeyAssignment", "/Engine/Deck1/Deck/Play", ""), nullptr);
  EXPECT_EQ(f.learner->applyDefaultAssignment(nullptr, "KeyAssignment", "/Engine/Deck1/Deck/Play", "TwoStateValue"),
            nullptr);
  EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join("\n").toStdString();
  // The counter-check: with all arguments given the same call does try the file and logs, so the
  // path set above really leads nowhere.
  EXPECT_EQ(f.learner->applyDefaultAssignment(assignment, "KeyAssignment", "/Engine/Deck1/Deck/Play", "TwoStateValue"),
            nullptr);
  EXPECT_TRUE(capture.warnings().contains("Learner: Cannot open DefaultAssignments.xml !"));
}

TEST(DefaultAssignments, TheSetupLookupFindsItsElementInsideAGroup) {
  KeyboardFixture f;
  f.useDefaults(kFile);
  MIDIInputAssignment assignment(2, 40, "Deck Unit", f.map.get(), nullptr, nullptr);
  // Only the element's name is given, no target or message tag. The search has to go down through
  // the group and its Setups element to find it.
  EXPECT_EQ(f.learner->applyDefaultSetup(&assignment, "JogWheelA"), &assignment);
  EXPECT_EQ(assignment.controllerType(), MIDIInputAssignmentTranslator::JogEncoder);
  // Unlike the assignment lookup, which gives null when it finds nothing, this one returns the
  // assignment even for an unknown setup. The result cannot be used to tell whether a setup was
  // applied.
  EXPECT_EQ(f.learner->applyDefaultSetup(&assignment, "NoSuchSetup"), &assignment);
}

TEST(DefaultAssignments, AnOutputMadeFromADefinitionGetsItsSetup) {
  KeyboardFixture f;
  f.useDefaults(R"(<Defaults><EngineDeckNDeckPlay><LedSetup Mode="ShowValueIncremented"/></EngineDeckNDeckPlay>
                   </Defaults>)");
  // The learner is handed to the device here, because the device itself looks up the setup that a
  // definition names.
  MIDIDevice device(5, "Deck Unit", f.map.get(), nullptr, nullptr, f.learner.get());
  MIDIMessageDefinition definition;
  definition.isInput = false;
  definition.msgType = MIDIMessageDefinition::Note;
  definition.index = 0x24;
  definition.channel = 2;
  // Names the element in the file above. Its Mode must end up in the record, while the message
  // type comes from the definition, where Note becomes NoteOnNoteOff.
  definition.defSetup = "LedSetup";
  MIDIOutputAssignment* output = device.createOutputAssignment(7, &definition);
  EXPECT_EQ(output->msgType(), int(MIDIOutputAssignment::NoteOnNoteOff));
  // Read from the state map and not from the returned object, which shows that the setup reached
  // the published record.
  EXPECT_EQ(f.property("/Engine/Device5/Assignment7")->translatorAs<MIDIOutputAssignmentTranslator>()->mode(),
            int(MIDIOutputAssignment::ShowValueIncremented));
}

class HostileDefaults : public KeyboardFixture, public ::testing::TestWithParam<std::pair<const char*, QByteArray>> {};

TEST_P(HostileDefaults, LearnNothingAndLog) {
  useDefaults(GetParam().second);
  // The target and the learning state are prepared with valid data, so the defaults file is the
  // only thing that can keep the key from being learned.
  twoState("/Engine/Deck1/Deck/Play");
  learn("/Engine/Deck1/Deck/Play");
  // Starts just before the key press, so what it holds belongs to the attempt to learn.
  WarningCapture capture;
  press(Qt::Key_P, 33);
  // No half-made assignment may stay behind when the defaults cannot be read.
  EXPECT_TRUE(keyboard->keyAssignments().empty());
  EXPECT_TRUE(capture.warnings().contains("Learner: Cannot init DefaultAssignments dom document!"))
      << capture.warnings().join("\n").toStdString();
}

// Each file is broken in a different way, yet all must end in the same warning. The one with the
// zero byte passes its length of 35, since a plain C string would end at that byte and the rest
// would be lost.
INSTANTIATE_TEST_SUITE_P(
    DefaultAssignments, HostileDefaults,
    ::testing::Values(std::make_pair("NestedEntities",
                                     QByteArray(R"(<!DOCTYPE d [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]>
                                                         <d><DefaultPath b="&b;"/></d>)")),
                      std::make_pair("TooLarge", QByteArray("<d>") + QByteArray(5 * 1024 * 1024, ' ') + "</d>"),
                      std::make_pair("TooDeep", QByteArray("<e>").repeated(200) + QByteArray("</e>").repeated(200)),
                      std::make_pair("ManyAttributes",
                                     [] {
                                       QByteArray text = "<d><DefaultPath";
                                       // Distinct names a0 to a99, so the text is well formed and
                                       // only the number of attributes stands out.
                                       for (int i = 0; i < 100; ++i)
                                         text += " a" + QByteArray::number(i) + "=\"1\"";
                                       return text + "/></d>";
                                     }()),
                      std::make_pair("NulByte", QByteArray("<d><DefaultPath>\0</DefaultPath></d>", 35)),
                      std::make_pair("Cut", kFile.left(kFile.size() / 2))),
    [](const auto& info) { return std::string(info.param.first); });

TEST(DefaultAssignments, TheShippedFileHasADefaultForEveryTagAndKind) {
  KeyboardFixture f;
  for (const char* tag : {"CCAssignment", "PitchAssignment", "NoteAssignment", "ShiftCCAssignment",
                          "ShiftPitchAssignment", "ShiftNoteAssignment"}) {
    for (const char* kind : {"ContinuousValue", "DiscreteValue", "TwoStateValue", "HoldAction", "Action", "Meter"}) {
      // Made anew for each of the 36 pairs of tag and kind, so no setting carries over from one
      // lookup to the next.
      MIDIInputAssignment assignment(2, 40, "Deck Unit", f.map.get(), nullptr, nullptr);
      EXPECT_TRUE(f.learner->applyDefaultAssignment(&assignment, tag, "/Engine/Deck1/Deck/Any", kind)) << tag << kind;
    }
  }
  for (const char* tag : {"KeyAssignment", "ShiftKeyAssignment"}) {
    for (const char* kind : {"ContinuousValue", "DiscreteValue", "TwoStateValue", "HoldAction", "Action", "Meter"}) {
      KeyInputAssignment* assignment = f.keyboard->createKeyAssignment(2);
      EXPECT_TRUE(f.learner->applyDefaultAssignment(assignment, tag, "/Engine/Deck1/Deck/Any", kind)) << tag << kind;
      // Removed again so that the next of the 12 key lookups starts with a new assignment and not
      // with what this one was given.
      f.keyboard->removeKeyAssignment(assignment);
    }
  }
  // What a DJ expects of a fader and of a button.
  MIDIInputAssignment fader(2, 40, "Deck Unit", f.map.get(), nullptr, nullptr);
  f.learner->applyDefaultAssignment(&fader, "CCAssignment", "/Engine/Master/Crossfader", "ContinuousValue");
  EXPECT_EQ(fader.controllerType(), MIDIInputAssignmentTranslator::FaderKnob);
  // Device 2 and assignment 40 are the numbers passed to the constructor, and they form the path
  // of the record. Soft takeover matters for a fader, whose position may differ from the value
  // when it is first moved.
  EXPECT_TRUE(
      f.property("/Engine/Device2/Assignment40")->translatorAs<MIDIInputAssignmentTranslator>()->softTakeOver());
}
