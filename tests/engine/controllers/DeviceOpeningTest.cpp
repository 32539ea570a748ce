// Opening and closing a switched-on input's MIDI device: which file it reads and writes under its
// display name, its numbers, saving everything at quit, and the editor's services that use the
// device's definition.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "AssignmentFileTestSupport.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

using namespace AssignmentFiles;

namespace DeviceOpeningTestLocal {

/// The handler after an analysis of controllers with these port names (an input and an output
/// each, paired by name).
struct OpeningTree : FileTree {
  // Only adds the ports. The handler learns of them in analyze(), so a test can first write its
  // assignment files or prepare a device's answer.
  explicit OpeningTree(const QStringList& controllers) {
    for (const QString& name : controllers)
      fakePorts->addDevicePort(name, true, true);
  }
  void analyze() { handler->analyzeMidiDevices(false); }
  // name is the display name shown by the handler, which is the port's name unless the
  // known-device list gives another. The switch is looked up below "MIDIDevices", so analyze()
  // comes first.
  void switchOn(const QString& name, bool on = true) { setOn(deviceSwitch(name), on); }
  /// The target paths of the open device of input.
  QStringList targets(int input) {
    // A closed device and an open one without assignments both give an empty list. A test that
    // must tell them apart checks openDevice first.
    QStringList paths;
    if (MIDIDevice* device = handler->openDevice(input))
      for (const auto& assignment : device->inputAssignments())
        paths << assignment->targetPath();
    return paths;
  }
};

// Hidden files are listed too, so a badly built name that starts with a dot would still show up.
// The order is by name, which lets a test compare whole lists.
QStringList filesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(DeviceOpening, TheDisplayNameChoosesTheFilesReadAndWritten) {
  // Each row gives the files present before opening and what opening and closing must do with
  // them. "Deck Unit (2)" loses its spaces and looks for DeckUnit(2)Assignments.xml, then for
  // DeckUnitAssignments.xml among the user files, then for that name among the presets. "XYZ-1000"
  // must not be cut down to XYZ-1, as only a number in brackets marks a further unit.
  const struct Case {
    const char* name;
    const char* port;
    std::vector<std::pair<const char*, const char*>> userFiles;    // file, its target
    std::vector<std::pair<const char*, const char*>> presetFiles;  // file, its target
    const char* loaded;                                            // the target read, or null
    // The file written at closing carries the device's own full name, even when the assignments
    // were read from the first unit's file or from a preset.
    const char* written;
  } cases[] = {
      {"a space is dropped",
       "My Device",
       {{"MyDeviceAssignments.xml", "/Engine/Mine"}},
       {},
       "/Engine/Mine",
       "MyDeviceAssignments.xml"},
      {"a second unit starts from the first one's user file",
       "Deck Unit (2)",
       {{"DeckUnitAssignments.xml", "/Engine/User"}},
       {{"DeckUnitAssignments.xml", "/Engine/Preset"}},
       "/Engine/User",
       "DeckUnit(2)Assignments.xml"},
      {"then from the preset file",
       "Deck Unit (2)",
       {},
       {{"DeckUnitAssignments.xml", "/Engine/Preset"}},
       "/Engine/Preset",
       "DeckUnit(2)Assignments.xml"},
      {"its own file comes first",
       "Deck Unit (2)",
       {{"DeckUnit(2)Assignments.xml", "/Engine/Own"}, {"DeckUnitAssignments.xml", "/Engine/User"}},
       {},
       "/Engine/Own",
       "DeckUnit(2)Assignments.xml"},
      {"a digit in the name is no unit number",
       "XYZ-1000",
       {{"XYZ-1Assignments.xml", "/Engine/Other"}},
       {{"XYZ-1Assignments.xml", "/Engine/Other"}},
       nullptr,
       "XYZ-1000Assignments.xml"},
      {"a port name never leaves the user folder", "../../x", {}, {}, nullptr, "_._.._xAssignments.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpeningTree tree({c.port});
    for (const auto& file : c.userFiles)
      writeText(tree.userFile(file.first), document(noteInput(36, file.second)));
    for (const auto& file : c.presetFiles)
      writeText(tree.presetFile(file.first), document(noteInput(36, file.second)));
    // Taken after the fixtures are written and before the device opens, so the only difference
    // allowed at the end is the file written at closing.
    const QStringList before = filesIn(tree.user.path());
    tree.analyze();
    tree.switchOn(c.port);
    // Asserted on its own because the rows without a loaded target expect an empty list, which a
    // device that failed to open would give as well.
    ASSERT_NE(tree.handler->openDevice(0), nullptr);
    EXPECT_EQ(tree.targets(0), c.loaded ? QStringList{c.loaded} : QStringList());
    tree.switchOn(c.port, false);
    EXPECT_EQ(tree.handler->openDevice(0), nullptr);
    QStringList expected = before;
    // When the device's own file was there from the start, closing overwrites it and the folder
    // gains no entry.
    if (!expected.contains(c.written))
      expected << c.written;
    // The added name can belong before the existing ones: DeckUnit(2)Assignments.xml sorts ahead
    // of DeckUnitAssignments.xml because a bracket comes before a letter.
    expected.sort();
    EXPECT_EQ(filesIn(tree.user.path()), expected);
    // A device that read nothing still leaves a file, with no input assignment in it.
    EXPECT_EQ(readText(tree.userFile(c.written)).count("<VelkMIDIInputAssignment"), c.loaded ? 1 : 0);
  }
}

TEST(DeviceOpening, AnIndexBeyondTheInputsFailsAndAnOpenIndexStaysOneDevice) {
  OpeningTree tree({"First", "Second"});
  tree.analyze();
  WarningCapture log;
  // Two inputs have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_FALSE(tree.handler->openMidiDevice(2));
  EXPECT_TRUE(log.warnings().contains("VelkEngine: Cannot Open Midi In Device"));
  EXPECT_EQ(tree.handler->openDeviceCount(), 0u);
  EXPECT_TRUE(tree.handler->openMidiDevice(1));
  EXPECT_TRUE(log.debugLines().contains("VelkEngine: Opening Midi In Device Second"));
  MIDIDevice* device = tree.handler->openDevice(1);
  // Opening an open index reports false, yet the device stays. The same pointer and a count of one
  // show that it was neither replaced nor doubled.
  EXPECT_FALSE(tree.handler->openMidiDevice(1));
  EXPECT_EQ(tree.handler->openDevice(1), device);
  EXPECT_EQ(tree.handler->openDeviceCount(), 1u);
  EXPECT_EQ(tree.text("FormatedActiveDeviceList"), "");  // its switch is still off
}

TEST(DeviceOpening, ClosingWritesTheFileAndReopeningReadsItBackUnderANewNumber) {
  OpeningTree tree({"Unit"});
  const QByteArray original = document(noteInput(36, "/Engine/Deck1/Deck/Play"));
  writeText(tree.userFile("UnitAssignments.xml"), original);
  tree.analyze();
  tree.switchOn("Unit");
  // The number is copied now because the device is gone once its switch goes off.
  const int firstId = tree.handler->openDevice(0)->id();
  EXPECT_EQ(tree.text("FormatedActiveDeviceList"), "Unit\n");
  // Nothing changed, and still the device's assignments are written.
  writeText(tree.userFile("UnitAssignments.xml"), "replaced while it was open");
  tree.switchOn("Unit", false);
  EXPECT_EQ(tree.text("FormatedActiveDeviceList"), "");
  // The replacement text holds no assignment, so a count of one can only come from the open
  // device's own data, written over it at closing.
  EXPECT_EQ(readText(tree.userFile("UnitAssignments.xml")).count("<VelkMIDIInputAssignment"), 1);

  tree.switchOn("Unit");
  ASSERT_NE(tree.handler->openDevice(0), nullptr);
  // Numbers are compared rather than pointers, since a new device may be placed at the address of
  // the old one.
  EXPECT_GT(tree.handler->openDevice(0)->id(), firstId);
  EXPECT_EQ(tree.targets(0), QStringList{"/Engine/Deck1/Deck/Play"});
}

TEST(DeviceOpening, AnOpenDeviceDrivesItsTargetFromItsPort) {
  OpeningTree tree({"Unit"});
  // The target needs a two-state value before the note arrives: isOn gives false for a property
  // without one, and the wait below would then run out.
  tree.map->getProperty("/Engine/Deck1/Deck/Play")
      ->setState(TwoStateTranslator::createInitialState(false, false, "Off", "On"), true);
  writeText(tree.userFile("UnitAssignments.xml"), document(noteInput(36, "/Engine/Deck1/Deck/Play")));
  tree.analyze();
  tree.switchOn("Unit");
  tree.fakePorts->inject("Unit", juce::MidiMessage::noteOn(1, 36, uint8_t(127)), 0.0);
  // The change may come after inject has returned, so the test waits for it instead of reading the
  // state once.
  EXPECT_TRUE(TestSupport::waitUntil([&] { return tree.isOn(tree.property("/Engine/Deck1/Deck/Play")); }));
  // Closed, it hears nothing more.
  tree.switchOn("Unit", false);
  tree.fakePorts->inject("Unit", juce::MidiMessage::noteOn(1, 36, uint8_t(127)), 0.0);
  // Watched for a while rather than read once, as a message that still got through could take
  // effect late.
  EXPECT_TRUE(TestSupport::holds([&] { return tree.isOn(tree.property("/Engine/Deck1/Deck/Play")); }));
}

// None of the three devices has a file or an assignment beforehand, yet each gets its file, and
// the keyboard's file is written along with them.
TEST(DeviceOpening, SavingAllWritesEveryOpenDeviceAndClosesThem) {
  OpeningTree tree({"One", "Two", "Three"});
  tree.analyze();
  for (const char* name : {"One", "Two", "Three"})
    tree.switchOn(name);
  ASSERT_EQ(tree.handler->openDeviceCount(), 3u);
  tree.handler->saveAllAssignments();
  EXPECT_EQ(filesIn(tree.user.path()), (QStringList{"KeyboardAssignments.xml", "OneAssignments.xml",
                                                    "ThreeAssignments.xml", "TwoAssignments.xml"}));
  // The devices are closed without touching their switches. The active list follows the switches
  // and not the open devices, so it still names all three below.
  EXPECT_EQ(tree.handler->openDeviceCount(), 0u);
  EXPECT_EQ(tree.handler->openDevice(0), nullptr);
  EXPECT_EQ(tree.text("FormatedActiveDeviceList"), "One\nTwo\nThree\n");  // the switches stay on for the next start
}

TEST(DeviceOpening, TheEditorsServicesFollowTheDevicesDefinition) {
  OpeningTree tree({"Unit", "Plain"});
  writeText(
      tree.assignments.filePath("KnownMIDIDevices.xml"),
      "<KnownMIDIDevices><IdRequest message=\"7E 7F 06 01\"/>"
      "<Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\" deviceInfo=\"Outputs.xml\"/></KnownMIDIDevices>");
  writeText(tree.assignments.filePath("DeviceInfoFiles/Outputs.xml"),
            "<DeviceInfo>"
            "<OutputMIDIMessage Name=\"Fader\" MsgType=\"CC\" Index=\"7\" Channel=\"0\"/>"
            "<OutputMIDIMessage Name=\"Pad\" MsgType=\"Note\" Index=\"40\" Channel=\"3\"/>"
            "<OutputMIDIMessage Name=\"Bend\" MsgType=\"Pitch\" Index=\"0\" Channel=\"2\"/>"
            "<OutputMIDIMessage Name=\"Bpm\" MsgType=\"Number\" Index=\"1\" Channel=\"1\"/>"
            "<OutputMIDIMessage Name=\"Title\" MsgType=\"Text\" Index=\"2\" Channel=\"1\"/>"
            "<OutputMIDIMessage Name=\"Clock\" MsgType=\"Time\" Index=\"3\" Channel=\"-4\"/>"
            "</DeviceInfo>");
  // The preset is found by the display name "Test Deck", not by the port name "Unit".
  writeText(tree.presetFile("TestDeckAssignments.xml"), document(noteInput(36, "/Engine/Preset")));
  // Only "Unit" answers the identity request. "Plain" stays silent, keeps its port name and has no
  // definition, which makes it the counterpart in the checks below.
  tree.fakePorts->respond("Unit", kIdentityRequest, kTestDeckAnswer, 1);
  tree.analyze();
  ASSERT_EQ(tree.handler->inputDisplayNames(), (QStringList{"Test Deck", "Plain"}));
  tree.switchOn("Test Deck");
  tree.switchOn("Plain");
  MIDIDevice* deck = tree.handler->openDevice(0);
  MIDIDevice* plain = tree.handler->openDevice(1);
  ASSERT_TRUE(deck && plain);

  // The list starts with an empty name, and for a device without a definition that is the only
  // entry.
  EXPECT_EQ(tree.handler->outputMessageNames(plain), QStringList{QString()});
  EXPECT_EQ(tree.handler->outputMessageNames(deck),
            (QStringList{QString(), "Fader", "Pad", "Bend", "Bpm", "Title", "Clock"}));

  // Channels below 1 in the definition become 1: "Fader" has 0 and "Clock" has -4. The other
  // channels and all indexes are taken as written.
  const struct Case {
    const char* message;
    int type, channel, index;
  } cases[] = {{"Fader", 3, 1, 7}, {"Pad", 0, 3, 40},  {"Bend", 4, 2, 0},
               {"Bpm", 6, 1, 1},   {"Title", 5, 1, 2}, {"Clock", 7, 1, 3}};
  MIDIOutputAssignment* output = deck->createOutputAssignment(500);
  const QString path = output->assignmentPath();
  // The defaults are applied through the assignment's path, so the test reads the result from the
  // record stored at that same path.
  auto record = tree.property(path.toStdString())->translatorAs<MIDIOutputAssignmentTranslator>();
  ASSERT_TRUE(record);
  // The rows share one record, and type and index differ from one row to the next, so values left
  // by the previous message cannot pass. "Clock" must stay last, because its type 7 is what the
  // check after the loop expects.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    tree.handler->applyOutputMessageDefaults(deck, c.message, path);
    EXPECT_EQ(record->msgType(), c.type);
    EXPECT_EQ(record->msgChannel(), c.channel);
    EXPECT_EQ(record->msgIndex(), c.index);
  }
  // An unknown name, or a device without definition, changes nothing.
  tree.handler->applyOutputMessageDefaults(deck, "Nothing", path);
  // Had "Fader" been found for this device, the type would have changed from 7 to 3.
  tree.handler->applyOutputMessageDefaults(plain, "Fader", path);
  EXPECT_EQ(record->msgType(), 7);

  EXPECT_TRUE(tree.handler->hasPresetAssignments(deck, ControllerDeviceHandler::MidiDeviceKind));
  EXPECT_FALSE(tree.handler->hasPresetAssignments(plain, ControllerDeviceHandler::MidiDeviceKind));
  EXPECT_TRUE(tree.handler->loadPresetAssignments(deck, ControllerDeviceHandler::MidiDeviceKind));
  // The whole list is compared, so an assignment left beside the preset's single one would fail
  // here.
  EXPECT_EQ(tree.targets(0), QStringList{"/Engine/Preset"});
  EXPECT_FALSE(tree.handler->loadPresetAssignments(plain, ControllerDeviceHandler::MidiDeviceKind));
  auto loose = tree.looseDevice();
  EXPECT_FALSE(tree.handler->hasPresetAssignments(loose.get(), ControllerDeviceHandler::MidiDeviceKind));
  // The file exists, so it is the unknown kind 7 that makes this fail. The next call turns it
  // round, with a valid kind and a file that is not there.
  EXPECT_FALSE(tree.handler->readAssignmentFile(deck, 7, tree.presetFile("TestDeckAssignments.xml")));
  EXPECT_FALSE(tree.handler->readAssignmentFile(deck, ControllerDeviceHandler::KeyboardKind,
                                                tree.presetFile("NoSuchAssignments.xml")));
  // The caller chooses the path here, and the name need not follow the device's display name.
  EXPECT_TRUE(tree.handler->writeAssignmentFile(deck, ControllerDeviceHandler::MidiDeviceKind, tree.userFile("x.xml")));
}

}  // namespace DeviceOpeningTestLocal
