// Damaged and hostile assignment files: each is refused with a log line and leaves the device as it
// was, or is read into sane values only; and thousands of mutants of the golden files, each read
// whole or refused whole.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

#include "AssignmentFileTestSupport.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/controllers/ControllerXmlFormat.h"
#include "fakes/WarningCapture.h"
#include "support/WaitUntil.h"

using namespace AssignmentFiles;

namespace AssignmentFileHostileTestLocal {

// Writes oversized, malformed or extreme assignment files into a temporary user folder, has the
// handler read them onto one MIDI device, and checks what the device holds afterwards. The fixture
// first loads a golden file, so a refusal that emptied or half changed the device would show.
// State is compared as text: held() serialises the assignments, and a refused read must leave that
// text as it was before. Accepted files are probed by searching the text for non-finite numbers,
// or by sending MIDI messages and reading the value of /Engine/Range. The enabled flag is not part
// of the text, so it is checked separately.
QString golden(const char* name) {
  return QString(VELK_CONTROLLER_FIXTURES) + "/golden/" + name;
}

/// What the device holds, as its assignments would write it.
QByteArray held(MIDIDevice& device) {
  // The tag names are made up, since this text is only compared or searched and not read back.
  // Inputs come before outputs, each in the device's order, so a changed order counts as a
  // difference too.
  StateXmlElement root;
  root.tag = "Held";
  for (const auto& input : device.inputAssignments()) {
    StateXmlElement element;
    element.tag = "In";
    input->writeXml(element);
    root.children.push_back(std::move(element));
  }
  for (const auto& output : device.outputAssignments()) {
    StateXmlElement element;
    element.tag = "Out";
    output->writeXml(element);
    root.children.push_back(std::move(element));
  }
  return ControllerXml::toText(root);
}

// Serves two ends: a test below writes extreme values into these attributes, and allFinite() looks
// at these alone. A float attribute left out of the list escapes both.
const char* const kFloatAttributes[] = {"RangeMin",     "RangeMax",        "ButtonValue1",     "ButtonValue2",
                                        "JogSensivity", "JogAcceleration", "IncDecResolution", "IncDecFineResolution",
                                        "MinValue",     "MaxValue",        "PulseLength"};

/// Whether every number the device holds is finite.
bool allFinite(MIDIDevice& device) {
  // The list of names keeps paths out of the search, and [^"]* keeps a match inside one value:
  // RangeMax="-inf" is found, DestinationPath="/Engine/Info" is not.
  static const QRegularExpression notFinite(
      QString("(%1)=\"[^\"]*(nan|inf)")
          .arg(QStringList(std::begin(kFloatAttributes), std::end(kFloatAttributes)).join('|')),
      QRegularExpression::CaseInsensitiveOption);
  return !QString::fromUtf8(held(device)).contains(notFinite);
}

/// The values a hostile file puts into attributes.
const char* const kHostileValues[] = {"nan", "inf", "-inf",       "-1e39",       "1e39",
                                      "-1",  "128", "2147483647", "-2147483648", "99999999999999999999",
                                      "",    " ",   "0x10",       "1,5",         "\xc3\x28"};

struct HostileFixture : ::testing::Test {
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a device
    // that lacks the golden assignments.
    ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), golden("DeckController.xml")));
    before = held(*device);
  }
  /// Makes "/Engine/Range" a fader at a half; the function reads its value.
  std::function<float()> rangeTarget() {
    Property* target = tree.map->getProperty("/Engine/Range");
    target->setState(NormalizedFloatTranslator::createInitialState(0.5f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"), true);
    // Fetches the translator anew on each call, so the value is right even if a message has
    // replaced the property's state. The lambda holds a bare pointer and must not outlive tree.
    return [target] { return dynamic_cast<ExternalControllerTranslator*>(target->translator().get())->value(); };
  }
  /// Reads text as a file; true when it was read.
  bool read(const QByteArray& text) {
    writeText(tree.userFile("hostile.xml"), text);
    return tree.handler->readMidiAssignments(device.get(), tree.userFile("hostile.xml"));
  }

  // Must stay above device, whose initialiser calls tree.looseDevice(). Destruction runs in
  // reverse, so the device goes before the map it was given.
  FileTree tree;
  std::unique_ptr<MIDIDevice> device = tree.looseDevice();
  QByteArray before;
};

TEST_F(HostileFixture, RefusedFilesAreLoggedAndChangeNothing) {
  QByteArray big = noteInput(1, "/Engine/A");
  // The padding goes just before the element's end, so the file stays well-formed and holds a
  // single element; only its size is out of the ordinary.
  big.insert(big.indexOf("/>"), " Pad=\"" + QByteArray(10 * 1024 * 1024, 'x') + "\"");
  QByteArray many;
  for (int i = 0; i < 20000; ++i)
    many += noteInput(i % 128, "/Engine/A");
  // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1,000, and the path
  // would grow to 10,000 if &d; were expanded.
  const QByteArray laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
      "<VelkMIDIDeviceAssignments><VelkMIDIInputAssignment DestinationPath=\"&d;\"/></VelkMIDIDeviceAssignments>";
  QByteArray nul = document(noteInput(1, "/Engine/A"));
  // Overwrites the E of "/Engine/A" inside the attribute value. QByteArray keeps its length, so
  // the text after the NUL still reaches the file.
  nul[nul.indexOf("Engine")] = '\0';
  const struct Case {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"10 MB", document(big)},
      {"nested entities", laughs},
      {"20,000 elements", document(many)},
      {"a NUL byte", nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case, so a warning from an earlier file cannot stand in for a
    // missing one.
    WarningCapture log;
    EXPECT_FALSE(read(c.text));
    EXPECT_FALSE(log.warnings().isEmpty());
    EXPECT_EQ(held(*device), before);
    EXPECT_TRUE(device->isEnabled());
  }
}

TEST_F(HostileFixture, HostileValuesAreReadAsSaneValues) {
  QByteArray floats;
  // -1e39 is an ordinary double but lies beyond float's range of about 3.4e38, so narrowing it
  // carelessly would give minus infinity although the text names no infinity.
  for (const char* value : {"nan", "inf", "-1e39"}) {
    QByteArray attributes;
    for (const char* name : kFloatAttributes)
      attributes += QByteArray(" ") + name + "=\"" + value + "\"";
    floats += " <VelkMIDIInputAssignment DestinationPath=\"/Engine/A\" ControllerType=\"Relative\"" + attributes +
              "/>\n <VelkMIDIOutputAssignment SourcePath=\"/Engine/A\"" + attributes + "/>\n";
  }
  QByteArray indexes;
  // One below and one above MIDI's 0 to 127, then the largest int, where adding even 1 would
  // overflow.
  for (const char* value : {"-1", "128", "2147483647"})
    indexes += QByteArray(" <VelkMIDIInputAssignment DestinationPath=\"/Engine/A\" InputIndex1=\"") + value +
               "\" InputIndex2=\"" + value + "\" InputChannel=\"" + value + "\" DirectFeedbackIndex=\"" + value +
               "\"/>\n <VelkMIDIOutputAssignment SourcePath=\"/Engine/A\" OutputIndex=\"" + value +
               "\" OutputChannel=\"" + value + "\"/>\n";
  QByteArray conditions = " <VelkMIDIInputAssignment DestinationPath=\"/Engine/A\">";
  for (int i = 0; i < 500; ++i)
    conditions += "<Condition Name=\"User" + QByteArray::number(i) + "\" Value=\"State A\"/>";
  conditions += "</VelkMIDIInputAssignment>\n";
  // In the note range case the end of the range, 60 + 2147483647, does not fit an int, and
  // -2147483648 has no positive counterpart in one. Code that adds to or negates these values must
  // allow for that.
  const struct Case {
    const char* name;
    QByteArray text;
  } cases[] = {
      {"not finite floats", document(floats)},
      {"indexes out of range", document(indexes)},
      {"extreme note range and index change",
       document(" <VelkMIDIInputAssignment DestinationPath=\"/Engine/A\" InputType=\"NoteRange\" InputIndex1=\"60\" "
                "NoteRange=\"2147483647\" ChangeIndex=\"-2147483648\"/>\n"
                " <VelkMIDIOutputAssignment SourcePath=\"/Engine/A\" OutputType=\"NoteOnRange\" "
                "NoteRange=\"2147483647\"/>\n")},
      {"500 conditions", document(conditions)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike the files of the test above, these must be accepted: an odd value is no reason to
    // refuse a file.
    ASSERT_TRUE(read(c.text));
    EXPECT_TRUE(allFinite(*device)) << held(*device).toStdString();
    // Channels and numbers beyond MIDI's stay as written: such an assignment matches no message.
    device->processMidiMessage(juce::MidiMessage::noteOn(16, 127, uint8_t(127)));
    // No result is expected of these two messages; they make the device match real input against
    // the extreme indexes and ranges just read.
    device->processMidiMessage(juce::MidiMessage::controllerEvent(1, 0, 0));
    // What was read writes back as a file that reads again.
    ASSERT_TRUE(tree.handler->writeMidiAssignments(device.get(), tree.userFile("again.xml")));
    ASSERT_TRUE(tree.handler->readMidiAssignments(device.get(), tree.userFile("again.xml")));
  }
}

TEST_F(HostileFixture, InvalidUtf8InAPathIsRefusedOrReadAsText) {
  WarningCapture log;
  // The bytes ff and fe never occur in UTF-8, and c3 opens a two-byte sequence that 28, a plain
  // bracket, cannot continue.
  const bool wasRead = read(document(noteInput(1, "/Engine/\xff\xfe/\xc3\x28")));
  if (wasRead) {
    ASSERT_EQ(device->inputAssignments().size(), 1u);
    // Only the part before the bad bytes is fixed; how the bytes themselves turn into text is left
    // open.
    EXPECT_TRUE(device->inputAssignments()[0]->targetPath().startsWith("/Engine/"));
  } else {
    EXPECT_FALSE(log.warnings().isEmpty());
    EXPECT_EQ(held(*device), before);
  }
}

TEST_F(HostileFixture, AFileCutAnywhereIsReadWholeOrRefusedWhole) {
  const QByteArray whole = readText(golden("DeckController.xml"));
  for (int cut = 97; cut < whole.size(); cut += 97) {
    SCOPED_TRACE(cut);
    // Taken anew in each round, as what the device holds at this point is the measure for a
    // refusal.
    const QByteArray expected = held(*device);
    if (!read(whole.left(cut))) {
      EXPECT_EQ(held(*device), expected);
      EXPECT_TRUE(device->isEnabled());
    }
    // Puts the full set back after a cut that was accepted, and shows that a refused file does not
    // spoil the next read.
    ASSERT_TRUE(read(whole));
  }
}

TEST_F(HostileFixture, MutantsOfTheGoldenFilesAreReadWholeOrRefusedWhole) {
  const std::vector<QByteArray> sources = {readText(golden("DeckController.xml")), readText(golden("Empty.xml"))};
  // The fixed seed gives the same sequence of numbers on each run, so the mutant number in a
  // failure message can be found again.
  std::mt19937 random(20261215);
  // Gives 0 to n - 1, and 0 when n is not positive, which avoids a division by zero on empty text.
  auto below = [&](int n) { return n > 0 ? int(random() % unsigned(n)) : 0; };
  int refused = 0;
  constexpr int kMutants = 20000;
  WarningCapture quiet;  // a refusal logs; twenty thousand of them would bury the test's output
  for (int i = 0; i < kMutants; ++i) {
    // The comparison serves as the index: every seventh mutant, from 0 on, starts from Empty.xml,
    // the others from DeckController.xml.
    QByteArray mutant = sources[std::size_t(i % 7 == 0)];
    const int kind = below(4);
    if (kind == 0) {  // flipped bytes
      for (int flips = 1 + below(4); flips > 0; --flips)
        mutant[below(mutant.size())] = char(mutant[below(mutant.size())] ^ (1 << below(8)));
    } else if (kind == 1) {  // cut
      // Keeps 0 to size - 1 bytes, so an empty file can come up but never the complete one.
      mutant.truncate(below(mutant.size()));
    } else if (kind == 2) {  // a span repeated
      const int from = below(mutant.size());
      // At most 399 bytes and always short of the end of the text. A length of 0 is possible and
      // leaves the mutant equal to its source.
      const int length = below(std::min(400, mutant.size() - from));
      mutant.insert(from, mutant.mid(from, length).repeated(1 + below(3)));
    } else {  // attribute values from the hostile list
      static const QRegularExpression value("=\"[^\"]*\"");
      QString text = QString::fromUtf8(mutant);
      for (int changes = 1 + below(6); changes > 0; --changes) {
        // The search starts at a random place and finds the next value after it; past the last
        // value it gives -1 and the changes end early.
        const int at = int(text.indexOf(value, below(text.size())));
        if (at < 0)
          break;
        const int end = int(text.indexOf('"', at + 2));
        // at is the equals sign, so the value starts at at + 2 and is end - at - 2 long. In ="36"
        // that is 4 - 0 - 2 = 2 characters, and both quotes stay.
        text.replace(at + 2, end - at - 2, QString::fromUtf8(kHostileValues[below(std::size(kHostileValues))]));
      }
      mutant = text.toUtf8();
    }
    // Accepted mutants replace the assignments, so the fixture's before no longer serves here.
    const QByteArray expected = held(*device);
    if (!read(mutant)) {
      ++refused;
      ASSERT_EQ(held(*device), expected) << "mutant " << i;
      ASSERT_TRUE(device->isEnabled());
    }
    // Checked after refusals as well.
    ASSERT_TRUE(allFinite(*device)) << "mutant " << i << "\n" << mutant.toStdString();
  }
  // Both outcomes were exercised.
  EXPECT_GT(refused, kMutants / 10);
  // More than 2,000 refusals and at least one accepted mutant are required; otherwise one of the
  // branches above would prove little.
  EXPECT_LT(refused, kMutants);
}

TEST_F(HostileFixture, ANoteRangeBeyondTheNotesCoversTheNotesUpTo127) {
  auto value = rangeTarget();
  // From note 120 on, a range that reaches past the int range: notes 120 to 127 are its first.
  ASSERT_TRUE(
      read(document(" <VelkMIDIInputAssignment DestinationPath=\"/Engine/Range\" ControllerType=\"KeyboardRange\" "
                    "SoftTakeOver=\"Off\" "
                    "InputType=\"NoteRange\" InputChannel=\"1\" InputIndex1=\"120\" "
                    "NoteRange=\"2147483647\"/>\n")));
  // Note 119 is just below the range and must not move the fader from its half.
  device->processMidiMessage(juce::MidiMessage::noteOn(1, 119, uint8_t(127)));
  EXPECT_FLOAT_EQ(value(), 0.5f);
  device->processMidiMessage(juce::MidiMessage::noteOn(1, 127, uint8_t(127)));
  // Note 127 is only seven notes into a range of 2147483647, so it lands next to 0. Had the range
  // been shortened to 120 to 127 first, it would sit at the top instead.
  EXPECT_LT(value(), 0.01f);
}

// A step's limit or size from a file far outside the fader's 0..1 still leaves the fader inside it.
TEST_F(HostileFixture, StepLimitsAndSizesFarOutsideAFaderKeepItInside) {
  auto value = rangeTarget();
  const struct Case {
    const char* interaction;
    const char* attributes;
  } cases[] = {
      {"IncValue", "RangeMax=\"-3e38\""},
      {"DecValue", "RangeMin=\"16383\""},
      {"IncValue", "IncDecResolution=\"16383\" RangeMax=\"16383\""},
      {"DecValue", "IncDecResolution=\"16383\" RangeMin=\"-16383\""},
  };
  // The fader is not reset between cases: each step starts from where the one before left it.
  // -3e38 still fits a float, so it counts as a finite limit.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.interaction) + " " + c.attributes);
    ASSERT_TRUE(read(document(QByteArray(" <VelkMIDIInputAssignment DestinationPath=\"/Engine/Range\" "
                                         "ControllerType=\"Button\" InputType=\"Note\" InputChannel=\"1\" "
                                         "InputIndex1=\"36\" ButtonInteraction=\"") +
                              c.interaction + "\" " + c.attributes + "/>\n")));
    device->processMidiMessage(juce::MidiMessage::noteOn(1, 36, uint8_t(127)));
    EXPECT_GE(value(), 0.0f);
    EXPECT_LE(value(), 1.0f);
  }
}

// A user file that is a pipe is refused at once: reading it would wait for a writer.
TEST_F(HostileFixture, AFileThatIsAPipeIsRefusedWithoutWaiting) {
  const QString pipe = tree.userFile("pipe.xml");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  // Should the read wait anyway, a writer comes by after a while and the test fails instead of
  // hanging.
  std::atomic<bool> readReturned{false};
  std::atomic<bool> writerCame{false};
  // From here to join() nothing may leave the test early, since destroying a joinable std::thread
  // ends the process. That is why the checks wait until after it.
  std::thread writer([&] {
    if (!TestSupport::waitFor([&] { return readReturned.load(); }, 5000)) {
      writerCame.store(true);
      // Opening the write end releases a reader stuck in open(). With O_NONBLOCK the call fails at
      // once if nobody is reading, so this thread cannot hang in turn.
      const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0)
        ::close(fd);
    }
  });
  WarningCapture log;
  const bool read = tree.handler->readMidiAssignments(device.get(), pipe);
  // Must come before join(), or the writer would sit out its five seconds and report a wait that
  // did not happen.
  readReturned.store(true);
  writer.join();
  EXPECT_FALSE(read);
  EXPECT_FALSE(writerCame.load()) << "the read waited for a writer";
  EXPECT_EQ(held(*device), before);
  EXPECT_FALSE(log.warnings().isEmpty());
}

// The largest file a device reads builds its lookup index once, and every assignment of it answers.
TEST_F(HostileFixture, TheLargestFileBuildsTheIndexOnce) {
  auto value = rangeTarget();
  QByteArray elements;
  // One short of the limit, because the fader added below fills the last place. It stands last so
  // that its answer shows the index reaches the end of the file.
  for (int i = 0; i < ControllerDeviceHandler::kMaxAssignmentElements - 1; ++i)
    elements += noteInput(i % 128, "/Engine/Elsewhere");
  elements +=
      " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Range\" ControllerType=\"Fader\" "
      "SoftTakeOver=\"Off\" InputType=\"ControlChange\" InputChannel=\"1\" InputIndex1=\"7\"/>\n";
  // The fixture's own read may already have built the index, so only the difference counts.
  const int builds = device->indexBuilds();
  ASSERT_TRUE(read(document(elements)));
  EXPECT_EQ(device->inputAssignments().size(), size_t(ControllerDeviceHandler::kMaxAssignmentElements));
  // Rebuilding for each added assignment would give thousands of builds.
  EXPECT_LE(device->indexBuilds() - builds, 2);
  device->processMidiMessage(juce::MidiMessage::controllerEvent(1, 7, 127));
  EXPECT_FLOAT_EQ(value(), 1.0f);
}

}  // namespace AssignmentFileHostileTestLocal
