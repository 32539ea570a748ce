// The assignment editor's node as the panel uses it, on the handler that made it: the device list,
// the info and headline records of the selected device, the display texts and the commands.

#include <gtest/gtest.h>

#include <string>

#include "AssignmentFileTestSupport.h"
#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "fakes/RecordingControllerDevice.h"

using namespace AssignmentFiles;

namespace AssignmentOperatorTestLocal {

// Ends in a slash, so the helpers below can append a state's name directly.
constexpr char kOperator[] = "/Engine/AssignmentOperator/";
constexpr char kPlay2[] = "/Engine/Deck2/Deck/Play";
constexpr char kPlay1[] = "/Engine/Deck1/Deck/Play";

/// The handler with controllers on the fake ports; "Test Deck" answers as the known model, whose
/// definition offers two output messages.
struct OperatorTree : FileTree {
  // The order counts: the device files, the ports and the prepared answer must be in place before
  // `analyzeMidiDevices`, which identifies the controllers from them.
  explicit OperatorTree(const QStringList& controllers = {"Unit"}) {
    writeText(
        assignments.filePath("KnownMIDIDevices.xml"),
        "<KnownMIDIDevices><IdRequest message=\"7E 7F 06 01\"/>"
        "<Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\" deviceInfo=\"Outputs.xml\"/></KnownMIDIDevices>");
    // These values come back in the clear-name test: choosing "Pad" must give an output index 40
    // and channel 3.
    writeText(assignments.filePath("DeviceInfoFiles/Outputs.xml"),
              "<DeviceInfo>"
              "<OutputMIDIMessage Name=\"Fader\" MsgType=\"CC\" Index=\"7\" Channel=\"1\"/>"
              "<OutputMIDIMessage Name=\"Pad\" MsgType=\"Note\" Index=\"40\" Channel=\"3\"/>"
              "</DeviceInfo>");
    for (const QString& name : controllers)
      fakePorts->addDevicePort(name, true, true);
    // The port called "Unit" answers the identity request as the known model, so tests open it as
    // "Test Deck". A tree built without "Unit" has no identified device.
    if (controllers.contains("Unit"))
      fakePorts->respond("Unit", kIdentityRequest, kTestDeckAnswer, 1);
    handler->analyzeMidiDevices(false);
  }
  // The switch is turned on first, since the handler is then asked for the open device by its
  // place among the input names. Callers check the pointer before they use it.
  MIDIDevice* open(const QString& name) {
    setOn(deviceSwitch(name), true);
    return handler->openDevice(handler->inputDisplayNames().indexOf(name));
  }

  Property* state(const char* name) { return property(std::string(kOperator) + name); }
  QStringList devices() { return list(std::string(kOperator) + "ControllerDevices")->entries(); }
  int deviceIndex() { return list(std::string(kOperator) + "ControllerDevices")->index(); }
  // Looks the name up in the list as shown, so a device whose name was altered for the list has to
  // be given in its listed form. Of two equal names this picks the first.
  void selectDevice(const QString& name) {
    list(std::string(kOperator) + "ControllerDevices")->setIndex(devices().indexOf(name));
  }
  QStringList listed() { return state("Assignments")->childListTranslator()->children(); }
  // Going back to off makes the next trigger a change again. The off half runs no command of its
  // own: one trigger of `NewInputAssignment` leaves exactly one new input.
  void trigger(const char* name) {
    setOn(state(name), true);
    setOn(state(name), false);
  }
  void write(const char* name, const QString& text) { state(name)->translatorAs<StringTranslator>()->setString(text); }
  QString textOf(const char* name) { return StringTranslator::stringOf(state(name)->state()); }
  ilx::RefPtr<AssignmentInfoTranslator> info(const QString& path) {
    return property(path.toStdString())->translatorAs<AssignmentInfoTranslator>();
  }
  // Keeps the order of the device's assignments, so a comparison also notices when entries have
  // changed places.
  static std::vector<QString> targets(const MIDIDevice& device) {
    std::vector<QString> paths;
    for (const auto& input : device.inputAssignments())
      paths.push_back(input->targetPath());
    return paths;
  }
};

QByteArray bytesOf(const State& state) {
  // Passing the size copies the whole state. Without it the copy would stop at the first zero
  // byte, and these records contain several.
  return QByteArray(state.data(), state.size());
}

// ---- the records ---------------------------------------------------------------------------------

TEST(AssignmentOperator, ADeviceWithOnlyTellExpressionAssignmentsListsNothing) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  // The assignment exists on the device before it is selected, so the empty list comes from the
  // flag and not from a missing assignment. No headline is left standing alone either.
  device->createInputAssignment(600)->setTellExpression(true);
  tree.selectDevice("Test Deck");
  EXPECT_TRUE(tree.listed().isEmpty());
}

TEST(AssignmentOperator, ANewInputIsListedUnderItsHeadlineByteForByte) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  tree.selectDevice("Test Deck");
  tree.trigger("NewInputAssignment");

  EXPECT_EQ(tree.listed(), (QStringList{"/Engine/AssignmentOperator/AssignmentHeadline0",
                                        "/Engine/AssignmentOperator/AssignmentInfo0"}));
  auto headline = tree.info("/Engine/AssignmentOperator/AssignmentHeadline0");
  EXPECT_EQ(headline->path(), "New Input Assignments");
  // 8392704 is 8388608 + 4096, that is 2^23 + 2^12. The "Engine" headline in the next test has bit
  // 12 as well, but not bit 23.
  EXPECT_EQ(headline->flags(), 8392704) << "bits 12 and 23";
  // 255 sets a headline apart from the entries, whose types in these tests are 0 for a MIDI input,
  // 1 for a MIDI output and 2 for a key.
  EXPECT_EQ(headline->type(), 255);

  const int id = device->id();
  ASSERT_EQ(id, 1) << "the keyboard is device 0";
  // The zero at the end is appended as a character of its own, because adding the literal stops
  // before its terminator. Both sides are compared as hex so that a failure prints readable bytes.
  const QByteArray expected = QByteArray::fromHex(
                                  "01000000810000"
                                  "0020A107000A000000") +
                              "Unassigned" + '\0';
  EXPECT_EQ(bytesOf(tree.property("/Engine/AssignmentOperator/AssignmentInfo0")->state()).toHex(), expected.toHex());
  // Assignments made by the editor are numbered from 500000, well away from the learner's numbers,
  // which start at 100000. The path is published so that the panel can find the new entry.
  EXPECT_EQ(tree.textOf("LatestAssignment"), "/Engine/Device1/Assignment500000");
  // A new input points at `NoOperation`, which is the path that is displayed as "Unassigned".
  EXPECT_EQ(OperatorTree::targets(*device), std::vector<QString>{"/Engine/Master/NoOperation"});
}

TEST(AssignmentOperator, EntriesOfBothDirectionsShareTheirCategorysHeadline) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  // The two paths name different decks and go in different directions, yet both belong to the
  // engine category. That is why one headline and two entries are expected.
  device->createInputAssignment(600)->setTargetPath(kPlay2);
  device->createOutputAssignment(602)->setSourcePath(kPlay1);
  tree.selectDevice("Test Deck");

  EXPECT_EQ(tree.listed(),
            (QStringList{"/Engine/AssignmentOperator/AssignmentHeadline0", "/Engine/AssignmentOperator/AssignmentInfo0",
                         "/Engine/AssignmentOperator/AssignmentInfo1"}));
  auto headline = tree.info("/Engine/AssignmentOperator/AssignmentHeadline0");
  EXPECT_EQ(headline->path(), "Engine");
  EXPECT_EQ(headline->flags(), (1 << 12) | (1 << 14) | (1 << 18));
  auto input = tree.info("/Engine/AssignmentOperator/AssignmentInfo0");
  auto output = tree.info("/Engine/AssignmentOperator/AssignmentInfo1");
  // 9 is bits 0 and 3, while the output's 6 is bits 1 and 2, so the two entries have no flag in
  // common although they stand under one headline.
  EXPECT_EQ(input->flags(), 9);
  EXPECT_EQ(input->type(), 0);
  EXPECT_EQ(input->path(), "Deck2 - Play");
  EXPECT_EQ(input->pathToAssignment(), "/Engine/Device1/Assignment600");
  EXPECT_EQ(output->flags(), 6);
  EXPECT_EQ(output->type(), 1);
}

TEST(AssignmentOperator, DisplayTextsAndCategories) {
  // The leading `/Engine` or `/GUI` is dropped and the rest joined with " - ". The inner `Deck`
  // goes too, as do the group names of control states, browser and deck switches. The two rows
  // under `ControllerDevicesControl` show the limit: `DeckSwitchLeft` stands alone, while another
  // name there keeps its group. Loading a track counts as browser although its path lies under a
  // deck.
  const struct Case {
    const char* path;
    const char* text;
    int category;
  } cases[] = {
      {"/Engine/Deck1/Deck/Play", "Deck1 - Play", AssignmentOperator::EngineCategory},
      {"/Engine/Deck3/Deck/LoadTrackToDeck", "Deck3 - LoadTrackToDeck", AssignmentOperator::BrowserCategory},
      {"/Engine/ControlStates/Shift", "Shift", AssignmentOperator::ControlStatesCategory},
      {"/GUI/A/B", "A - B", AssignmentOperator::GuiCategory},
      {"foo", "foo", AssignmentOperator::OtherCategory},
      {"/Engine/Master/NoOperation", "Unassigned", AssignmentOperator::NewCategory},
      {"/Engine/Browser/ScrollList", "ScrollList", AssignmentOperator::BrowserCategory},
      {"/Engine/ControllerDevicesControl/DeckSwitchLeft", "DeckSwitchLeft", AssignmentOperator::DeckSwitchCategory},
      {"/Engine/ControllerDevicesControl/RefreshControllerDevices",
       "ControllerDevicesControl - RefreshControllerDevices", AssignmentOperator::OtherCategory},
  };
  for (const Case& c : cases) {
    // Set anew for each row, so that a category left over from the row before cannot pass for this
    // one's result.
    int category = 0;
    EXPECT_EQ(AssignmentOperator::displayText(c.path, &category), c.text) << c.path;
    EXPECT_EQ(category, c.category) << c.path;
  }
  EXPECT_EQ(AssignmentOperator::classifyTarget("/Engine/Deck4/Deck/Play"), AssignmentOperator::Deck4);
  // A number beyond the known decks is no deck at all, and is not mapped to a neighbour.
  EXPECT_EQ(AssignmentOperator::classifyTarget("/Engine/Deck7/Deck/Play"), AssignmentOperator::NoDeck);
  // `NoOperation` wins over the deck number: the target is unassigned although its path names
  // Deck1.
  EXPECT_EQ(AssignmentOperator::classifyTarget("/Engine/Deck1/NoOperation"), AssignmentOperator::Unassigned);
}

// ---- the device list -------------------------------------------------------------------------------

TEST(AssignmentOperator, TheIndexStaysOnTheSelectedNameAndLandsOnItsLastTwin) {
  OperatorTree tree;
  AssignmentOperator* op = tree.handler->assignmentOperator();
  // Built without an operator, so they are in the list only through the calls below. The ids
  // differ while the names are equal, which leaves the name useless for telling them apart.
  RecordingControllerDevice first(7, "Twin", tree.map.get(), nullptr), second(8, "Twin", tree.map.get(), nullptr);
  op->addDevice(&first, AssignmentOperator::MidiKind, "Twin");
  tree.selectDevice("Twin");
  op->addDevice(&second, AssignmentOperator::MidiKind, "Twin");
  EXPECT_EQ(tree.devices(), (QStringList{"Keyboard", "Twin", "Twin"}));
  // The list was Keyboard 0, Twin 1 with index 1 selected. After the second twin is added, the
  // name is found again at its last place, 2.
  EXPECT_EQ(tree.deviceIndex(), 2);
  // Both devices are locals declared after the tree and are destroyed before it, so they must
  // leave the operator's list while they still exist.
  op->removeDevice(&second);
  op->removeDevice(&first);
  EXPECT_EQ(tree.devices(), QStringList{"Keyboard"});
}

TEST(AssignmentOperator, ACommaInADeviceNameKeepsItOneEntry) {
  OperatorTree tree({"A,B", "C"});
  ASSERT_TRUE(tree.open("A,B"));
  ASSERT_TRUE(tree.open("C"));
  // The comma becomes a semicolon in the list. Split in two, the name would push C from index 2 to
  // 3, and the index would no longer match the devices behind it.
  EXPECT_EQ(tree.devices(), (QStringList{"Keyboard", "A;B", "C"}));
  tree.selectDevice("C");
  tree.trigger("NewInputAssignment");
  // The keyboard is in the operator's list but not among the handler's open devices, so list index
  // 2 is open device 1.
  EXPECT_EQ(tree.handler->openDevice(1)->inputAssignments().size(), 1u) << "the command reached C";
  EXPECT_TRUE(tree.handler->openDevice(0)->inputAssignments().empty());
}

TEST(AssignmentOperator, ClosingEveryDeviceTakesThemOutOfTheListFirst) {
  OperatorTree tree({"Unit", "Other"});
  ASSERT_TRUE(tree.open("Test Deck"));
  ASSERT_TRUE(tree.open("Other"));
  tree.selectDevice("Other");
  tree.handler->closeAllMidiDevices();
  EXPECT_EQ(tree.devices(), QStringList{"Keyboard"});
  // A refresh and a command find no freed device.
  tree.handler->assignmentOperator()->updateAssignmentInfo();
  tree.trigger("NewInputAssignment");
  tree.trigger("ClearAssignment");
  // "Other" was selected at index 2 before. With its device gone, the selection is back on the
  // keyboard, the one entry left.
  EXPECT_EQ(tree.deviceIndex(), 0);
}

// ---- the commands ----------------------------------------------------------------------------------

TEST(AssignmentOperator, DeleteActsOnceForTheSameText) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  tree.selectDevice("Test Deck");
  // Kept as a text of its own, because the assignment is deleted by the next write and could not
  // be asked afterwards.
  const QString path = device->createInputAssignment(600)->assignmentPath();
  tree.write("DeleteAssignment", path);
  EXPECT_TRUE(device->inputAssignments().empty());
  device->createInputAssignment(600);  // the same node again
  tree.write("DeleteAssignment", path);
  EXPECT_EQ(device->inputAssignments().size(), 1u) << "the unchanged text is no new command";
  // The text stays after a delete, while the duplicate, load and save commands empty theirs. That
  // is why repeating the same path does nothing here.
  EXPECT_EQ(tree.textOf("DeleteAssignment"), path);
}

TEST(AssignmentOperator, DuplicateCopiesTheRecordUnderANewNumber) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  tree.selectDevice("Test Deck");
  // Target, message and condition are set to recognisable values, so the checks below cover the
  // different parts of the record.
  MIDIInputAssignment* original = device->createInputAssignment(600);
  original->setTargetPath(kPlay2);
  original->setMessage(MIDIInputAssignmentTranslator::ControlChange, 21, -1, 3);
  original->addCondition("Shift");
  original->setConditionValue("Shift", "Pressed");
  tree.write("DuplicateAssignment", original->assignmentPath());

  // Emptied after use, so writing the same path again is a change and makes a further copy.
  EXPECT_EQ(tree.textOf("DuplicateAssignment"), "");
  ASSERT_EQ(device->inputAssignments().size(), 2u);
  const auto copy = device->inputAssignments()[1];
  // The copy does not take a number next to its source's 600 but the first of the editor's own,
  // 500000, just as a new assignment does.
  EXPECT_EQ(copy->assignmentPath(), "/Engine/Device1/Assignment500000");
  EXPECT_EQ(tree.textOf("LatestAssignment"), copy->assignmentPath());
  EXPECT_EQ(copy->targetPath(), kPlay2);
  EXPECT_EQ(copy->matchIndex(), 21);
  EXPECT_EQ(copy->msgChannel(), 3);
  EXPECT_EQ(copy->conditionValue("Shift"), "Pressed");
  // Original and copy have the same target and so the same category: 1 headline + 2 entries = 3.
  EXPECT_EQ(tree.listed().size(), 3) << "one headline, two entries";

  // A key record does not fit the MIDI device.
  KeyInputAssignment* key = tree.handler->keyboard()->createKeyAssignment(700);
  tree.write("DuplicateAssignment", key->assignmentPath());
  EXPECT_EQ(device->inputAssignments().size(), 2u);
  // The refused copy does not land on the keyboard either, although the record came from there.
  EXPECT_EQ(tree.handler->keyboard()->keyAssignments().size(), 1u);
}

TEST(AssignmentOperator, OutputClearNamesFollowTheSelectedMidiDevice) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  tree.selectDevice("Test Deck");
  auto names = tree.list(std::string(kOperator) + "OutputClearNames");
  // The empty first entry is the resting position that the index returns to once a choice has been
  // handled.
  EXPECT_EQ(names->entries(), (QStringList{"", "Fader", "Pad"}));
  MIDIOutputAssignment* output = device->createOutputAssignment(600);
  auto record = tree.property(output->assignmentPath().toStdString())->translatorAs<MIDIOutputAssignmentTranslator>();
  // Index 99 and channel 9 are marks: they differ from both definitions, so a message that was
  // applied by mistake would show.
  output->setMessage(MIDIOutputAssignment::ControlChange, 99, 9);

  // A name with "Empty" applies nothing, but the list and the selection are reset.
  names->setIndex(2);
  // The text is the name and the output's path, divided by a comma.
  tree.write("MIDIOutputClearNameSelection", "Empty Pad," + output->assignmentPath());
  EXPECT_EQ(record->msgIndex(), 99);
  EXPECT_EQ(names->index(), 0);
  EXPECT_EQ(tree.textOf("MIDIOutputClearNameSelection"), "");

  // The same name without "Empty" is applied. As the text was emptied before, this write is a
  // change whatever stood there earlier.
  tree.write("MIDIOutputClearNameSelection", "Pad," + output->assignmentPath());
  EXPECT_EQ(record->msgIndex(), 40);
  EXPECT_EQ(record->msgChannel(), 3);

  // The keyboard has no output messages: the list stays the device's.
  tree.selectDevice("Keyboard");
  EXPECT_EQ(names->entries(), (QStringList{"", "Fader", "Pad"}));
}

TEST(AssignmentOperator, AFileThatCannotBeReadAndAMissingPresetKeepEveryAssignment) {
  OperatorTree tree;
  MIDIDevice* device = tree.open("Test Deck");
  ASSERT_TRUE(device);
  tree.selectDevice("Test Deck");
  device->createInputAssignment(600)->setTargetPath(kPlay1);
  device->createInputAssignment(602)->setTargetPath(kPlay2);
  // The tag is never closed, so the file exists but cannot be parsed. Together with the missing
  // file this covers both ways a load can fail.
  writeText(tree.user.filePath("Broken.xml"), "<VelkMIDIDeviceAssignments><unclosed");

  for (const QString& file : {tree.user.filePath("Missing.xml"), tree.user.filePath("Broken.xml")}) {
    tree.write("LoadAssignment", file);
    // Checked inside the loop, so a file that removed the assignments is named in the message.
    // They may go only once the new file has been read.
    EXPECT_EQ(OperatorTree::targets(*device), (std::vector<QString>{kPlay1, kPlay2})) << file.toStdString();
    // The command text is emptied after a failed load too, so the same file name can be written
    // again.
    EXPECT_EQ(tree.textOf("LoadAssignment"), "");
  }
  tree.trigger("ResetAssignment");
  EXPECT_EQ(OperatorTree::targets(*device), (std::vector<QString>{kPlay1, kPlay2})) << "no preset file";

  // A good file replaces them.
  writeText(tree.user.filePath("Good.xml"), document(noteInput(36, "/Engine/Loaded")));
  tree.write("LoadAssignment", tree.user.filePath("Good.xml"));
  // Both earlier targets are gone: loading replaces the set and does not add to it.
  EXPECT_EQ(OperatorTree::targets(*device), std::vector<QString>{"/Engine/Loaded"});
  tree.trigger("ClearAssignment");
  EXPECT_TRUE(device->inputAssignments().empty());
}

TEST(AssignmentOperator, NewAssignmentsForTheKeyboardAndSavingTheSelectedDevice) {
  OperatorTree tree;
  tree.selectDevice("Keyboard");
  tree.trigger("NewInputAssignment");
  tree.trigger("NewOutputAssignment");
  // Both commands were sent, but the output one makes nothing on a keyboard. A single key
  // assignment shows that it did not become a second input.
  ASSERT_EQ(tree.handler->keyboard()->keyAssignments().size(), 1u) << "a keyboard has no outputs";
  EXPECT_EQ(tree.handler->keyboard()->keyAssignments()[0]->targetPath(), "/Engine/Master/NoOperation");
  EXPECT_EQ(tree.info("/Engine/AssignmentOperator/AssignmentInfo0")->type(), 2);

  tree.write("SaveAssignment", tree.user.filePath("Keys.xml"));
  // The file holds the keyboard's assignment because that is the selected device. Looking for the
  // target's name avoids tying the test to the layout of the file.
  EXPECT_TRUE(readText(tree.user.filePath("Keys.xml")).contains("NoOperation"));
  EXPECT_EQ(tree.textOf("SaveAssignment"), "");
}

}  // namespace AssignmentOperatorTestLocal
