// A MIDI device's assignment file: numbering while reading, reading wherever the elements stand,
// what a failed read leaves, byte-exact writing, the replace through a checked temporary file, and
// files that could not be read kept aside instead of overwritten.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>
#include <functional>

#include "AssignmentFileTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "fakes/WarningCapture.h"

using namespace AssignmentFiles;

namespace AssignmentFilesTestLocal {

// Drives the handler's reading and writing of assignment files in temporary folders and checks the
// device, the files left behind and the logged warnings. Reading takes numbers from a counter on
// the handler that devices share, and several tests follow that counter to tell a complete read
// from a failed one. Writing is judged by comparing bytes with the golden files. The handler also
// has to remember a failed read, because the next write to that name depends on it. The text
// below, two inputs and one output, gets the numbers 2, 4 and 6 on a fresh handler.
const QByteArray kTwoInOneOut =
    document(noteInput(36, "/Engine/Deck1/Deck/Play") + noteInput(37, "/Engine/Deck2/Deck/Play") +
             noteOutput(36, "/Engine/Deck1/Deck/Play"));

QString golden(const char* name) {
  return QString(VELK_CONTROLLER_FIXTURES) + "/golden/" + name;
}

/// The files of folder, by name.
QStringList filesIn(const QString& folder) {
  // Folders and hidden entries are listed too, so a leftover of any kind shows up in a comparison.
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

TEST(AssignmentFiles, ReadingNumbersInputsByTwoAndOutputsByOneFromTheSharedCounter) {
  FileTree tree;
  ASSERT_EQ(tree.handler->nextAssignmentNumber(), 2);
  writeText(tree.userFile("a.xml"), kTwoInOneOut);
  auto device = tree.looseDevice();
  ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), tree.userFile("a.xml")));
  // The counter starts at 2. The inputs take 2 and 4 and move it on by two each; the output takes
  // 6 and moves it by one, to 7.
  EXPECT_EQ(numbers(*device), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(tree.handler->nextAssignmentNumber(), 7);
  EXPECT_EQ(device->inputAssignments()[1]->targetPath(), "/Engine/Deck2/Deck/Play");
  EXPECT_TRUE(device->isEnabled());

  // A second device continues from the same counter.
  auto second = tree.looseDevice("Second");
  ASSERT_TRUE(tree.handler->readMidiAssignments(second.get(), tree.userFile("a.xml")));
  EXPECT_EQ(numbers(*second), (std::vector<int>{7, 9, 11}));
}

TEST(AssignmentFiles, AnyRootAndNestedElementsAreReadInDocumentOrder) {
  FileTree tree;
  // The output stands between the second and third input, and the inputs sit at different depths,
  // so reading level by level would give another order than A, B, D.
  writeText(tree.userFile("nested.xml"), "<Other><Group>" + noteInput(1, "/Engine/A") + "<Deeper>" +
                                             noteInput(2, "/Engine/B") + noteOutput(3, "/Engine/C") +
                                             "</Deeper></Group>" + noteInput(4, "/Engine/D") + "</Other>");
  auto device = tree.looseDevice();
  ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), tree.userFile("nested.xml")));
  ASSERT_EQ(device->inputAssignments().size(), 3u);
  EXPECT_EQ(device->inputAssignments()[0]->targetPath(), "/Engine/A");
  EXPECT_EQ(device->inputAssignments()[1]->targetPath(), "/Engine/B");
  EXPECT_EQ(device->inputAssignments()[2]->targetPath(), "/Engine/D");
  ASSERT_EQ(device->outputAssignments().size(), 1u);
}

TEST(AssignmentFiles, AReadThatFailsLeavesTheAssignmentsAndTheEnabledFlag) {
  QByteArray tooMany;
  // The <= makes one element more than the limit, the smallest count that must be refused.
  for (int i = 0; i <= ControllerDeviceHandler::kMaxAssignmentElements; ++i)
    tooMany += noteOutput(i % 128, "/Engine/X");
  const struct Case {
    const char* name;
    QByteArray text;  // empty: no file
    const char* logged;
  } cases[] = {
      {"missing", QByteArray(), "VelkEngine: Cannot open Input Assignment file"},
      {"not well-formed", "<VelkMIDIDeviceAssignments><VelkMIDIInputAssignment",
       "VelkEngine: Cannot init dom document!"},
      {"a DTD", "<!DOCTYPE a [<!ENTITY e \"x\">]><a/>", "VelkEngine: Cannot init dom document!"},
      {"more elements than a device may hold", document(tooMany), "more than 4096"},
  };
  for (const Case& c : cases) {
    // With both values tried, a read that merely switched the device on or off at its end would
    // fail one of the rounds.
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (enabled ? " enabled" : " disabled"));
      FileTree tree;
      writeText(tree.userFile("good.xml"), kTwoInOneOut);
      auto device = tree.looseDevice();
      ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), tree.userFile("good.xml")));
      device->setEnabled(enabled);
      // For the missing file nothing is written, so bad.xml does not exist in this round's new
      // folder.
      if (!c.text.isEmpty())
        writeText(tree.userFile("bad.xml"), c.text);
      // Starts after the good read, so only the failing read can supply the expected line.
      WarningCapture log;
      EXPECT_FALSE(tree.handler->readMidiAssignments(device.get(), tree.userFile("bad.xml")));
      EXPECT_EQ(numbers(*device), (std::vector<int>{2, 4, 6}));
      EXPECT_EQ(device->isEnabled(), enabled);
      // A failed read uses up no numbers, not even the one that finds thousands of elements before
      // it gives up.
      EXPECT_EQ(tree.handler->nextAssignmentNumber(), 7);
      EXPECT_TRUE(log.warnings().join("\n").contains(c.logged)) << log.warnings().join("\n").toStdString();
    }
  }
}

TEST(AssignmentFiles, WrittenFilesEqualTheGoldenFilesAndReadBackToThemselves) {
  for (const char* name : {"Empty.xml", "DeckController.xml"}) {
    SCOPED_TRACE(name);
    FileTree tree;
    auto device = tree.looseDevice();
    ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), golden(name)));
    const QString written = tree.userFile("written.xml");
    // With a file already there, the write has to replace it and not just create one.
    writeText(written, "the old content");
    ASSERT_TRUE(tree.handler->writeMidiAssignments(device.get(), written));
    EXPECT_EQ(readText(written), readText(golden(name)));
    // Also shows that no temporary file is left next to the result.
    EXPECT_EQ(filesIn(tree.user.path()), QStringList{"written.xml"});
  }
}

TEST(AssignmentFiles, AWriteThatCannotReplaceTheTargetFailsAndKeepsIt) {
  FileTree tree;
  auto device = tree.looseDevice();
  ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), golden("DeckController.xml")));

  // A directory in the way: the rename fails, and nothing of it is lost.
  const QString target = tree.userFile("Taken");
  // The folder is not empty, so a file cannot be renamed over it, and its content shows whether
  // anything was removed to make room.
  ASSERT_TRUE(QDir().mkpath(target + "/inside"));
  WarningCapture log;
  EXPECT_FALSE(tree.handler->writeMidiAssignments(device.get(), target));
  EXPECT_TRUE(QFileInfo(target + "/inside").isDir());
  EXPECT_FALSE(QFileInfo::exists(target + ".temp"));

  // A leftover temporary file of an interrupted write is simply overwritten.
  const QString file = tree.userFile("File.xml");
  writeText(file, "old");
  // Any of this filler surviving in the new file would break the byte comparison below.
  writeText(file + ".temp", QByteArray(100000, 'x'));
  EXPECT_TRUE(tree.handler->writeMidiAssignments(device.get(), file));
  EXPECT_EQ(readText(file), readText(golden("DeckController.xml")));
  EXPECT_FALSE(QFileInfo::exists(file + ".temp"));

  // A folder that cannot be written: the old file stays.
  const QString locked = tree.userFile("locked");
  ASSERT_TRUE(QDir().mkpath(locked));
  writeText(locked + "/A.xml", "old");
  // The folder can still be entered and its files read, but no entry can be created or renamed in
  // it.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  // A superuser is not held back by permission bits, so the write would succeed and the check
  // would mean nothing.
  if (QFileInfo(locked).isWritable())
    GTEST_SKIP() << "permissions do not hold for this user";
  EXPECT_FALSE(tree.handler->writeMidiAssignments(device.get(), locked + "/A.xml"));
  EXPECT_EQ(readText(locked + "/A.xml"), "old");
  // Without write permission the temporary folder could not delete A.xml when the test ends.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AssignmentFiles, AFileThatCouldNotBeReadIsKeptAsideBeforeItsNameIsWritten) {
  FileTree tree;
  auto device = tree.looseDevice();
  const QString file = tree.userFile("Mine.xml");
  const QByteArray damaged = "<VelkMIDIDeviceAssignments><VelkMIDIInputAssignment Destination";
  writeText(file, damaged);
  // The first name for a set-aside file is already taken, so the damaged file must move on to
  // .unreadable.2 and leave this one untouched.
  writeText(file + ".unreadable", "an older one");
  EXPECT_FALSE(tree.handler->readMidiAssignments(device.get(), file));
  WarningCapture log;
  ASSERT_TRUE(tree.handler->writeMidiAssignments(device.get(), file));
  EXPECT_EQ(readText(file + ".unreadable"), "an older one");
  EXPECT_EQ(readText(file + ".unreadable.2"), damaged);
  // The only read so far failed, so the device has no assignments and writes the same text as
  // Empty.xml.
  EXPECT_EQ(readText(file), readText(golden("Empty.xml")));
  EXPECT_TRUE(log.warnings().join("\n").contains("kept as")) << log.warnings().join("\n").toStdString();

  // Only the first write moves it: the file written since is the device's own.
  ASSERT_TRUE(tree.handler->writeMidiAssignments(device.get(), file));
  // A further set-aside file would get this name, as the plain one and .2 are in use.
  EXPECT_FALSE(QFileInfo::exists(file + ".unreadable.3"));

  // A missing file is no reason to move anything.
  EXPECT_FALSE(tree.handler->readMidiAssignments(device.get(), tree.userFile("None.xml")));
  // The name has a failed read behind it and now a file as well, yet that read failed because
  // nothing was there, so the write may replace the file directly.
  writeText(tree.userFile("None.xml"), "made elsewhere meanwhile");
  EXPECT_TRUE(tree.handler->writeMidiAssignments(device.get(), tree.userFile("None.xml")));
  EXPECT_FALSE(QFileInfo::exists(tree.userFile("None.xml.unreadable")));
}

TEST(AssignmentFiles, NumbersKeptOnTheDeviceAreSkipped) {
  FileTree tree;
  auto device = tree.looseDevice();
  // A shown assignment survives the clear that precedes a read, with its number.
  StateXmlElement shown;
  shown.tag = "VelkMIDIInputAssignment";
  shown.attributes = {{"DestinationPath", "/Engine/Kept"}, {"TellExpression", "True"}};
  // Numbers 2 and 5 are chosen to stand in the way of a counter that starts at 2.
  device->createInputAssignment(2)->readXml(shown);
  device->createInputAssignment(5)->readXml(shown);
  writeText(tree.userFile("a.xml"), kTwoInOneOut);
  ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), tree.userFile("a.xml")));
  // The kept inputs come first. For the new ones 2 is taken, so the first gets 3; two further on,
  // 5 is taken, so the second gets 6; the output then gets 8.
  EXPECT_EQ(numbers(*device), (std::vector<int>{2, 5, 3, 6, 8}));
}

TEST(AssignmentFiles, AReadOutputSendsOnlyItsOwnMessage) {
  FileTree tree;
  tree.fakePorts->addDevicePort("Lights", false, true);
  tree.fakePorts->rescan();
  std::unique_ptr<Velk::MidiOutputPort> port = tree.fakePorts->openOutput(0);
  ASSERT_TRUE(port);
  // The source needs its value before the file is read, since nothing changes it afterwards to
  // cause a message.
  tree.map->getProperty("/Engine/Master/Crossfader")
      ->setState(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"), true);
  auto device = tree.looseDevice();
  // The port is handed over before the read, so that the new output has somewhere to send.
  // Declared after port, the device is destroyed first and does not outlive it.
  device->setup(port.get(), nullptr, nullptr, nullptr, nullptr, nullptr);
  writeText(tree.userFile("a.xml"),
            document(" <VelkMIDIOutputAssignment SourcePath=\"/Engine/Master/Crossfader\" OutputType=\"ControlChange\" "
                     "OutputChannel=\"1\" OutputIndex=\"8\"/>\n"));
  ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), tree.userFile("a.xml")));
  const std::vector<juce::MidiMessage> sent = tree.fakePorts->sent("Lights");
  // The loop below would pass on an empty list without checking anything.
  ASSERT_FALSE(sent.empty());
  for (const juce::MidiMessage& message : sent) {
    EXPECT_TRUE(message.isController());
    EXPECT_EQ(message.getControllerNumber(), 8);
    // Half of the controller range is 0.5 * 127 = 63.5, which rounds up to 64.
    EXPECT_EQ(message.getControllerValue(), 64);
  }
}

}  // namespace AssignmentFilesTestLocal
