// The real program (`Velk -engine` with the real engine library on the test's JACK server) driven by
// a MIDI controller: a peer's ports are found and paired, the start-up's auto-detect switches the
// controller on, its user assignment file plays the deck and the crossfader and sends the feedback,
// the panel switches it off and on, and the quit writes the file back; a known unit of an
// assignment folder of the test's own gets its initialisation; a damaged file is kept aside; the
// clock choices send the master's clock to a peer and take the peer's clock in; a note learned in
// one run plays its target in the next; a unit whose definition names the deck bridge plug-in
// talks to the program in the player's own dialect.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "common/state/translators/StringListTranslator.h"
#include "support/JackTestClient.h"

namespace {

using TestSupport::JackTestClient;
using Bytes = std::vector<uint8_t>;

const std::string kSwitches = "/Engine/ControllerDevicesControl/MIDIDevices/";
const std::string kPlay1 = "/Engine/Deck1/Deck/Play";
const std::string kPlay2 = "/Engine/Deck2/Deck/Play";
const std::string kCrossfader = "/Engine/Master/Crossfader";
/// The JACK client name of the engine host's sound card.
const std::string kVelkClient = "JUCEJack";

/// The controller's file: the play button and its light, the crossfader on a fader and on a jog,
/// and the crossfader's position sent back.
const QByteArray kDeckOutFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<VelkMIDIDeviceAssignments>\n"
    " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Deck1/Deck/Play\" ControllerType=\"Button\" "
    "ButtonInteraction=\"ToggleValues\" InputType=\"Note\" InputChannel=\"1\" InputIndex1=\"36\" ButtonValue1=\"1\" "
    "ButtonValue2=\"0\"/>\n"
    " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Master/Crossfader\" ControllerType=\"Fader\" "
    "InputType=\"ControlChange\" InputChannel=\"1\" InputIndex1=\"8\" SoftTakeOver=\"Off\"/>\n"
    " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Master/Crossfader\" ControllerType=\"Relative\" "
    "JogInteraction=\"RelativeChange\" InputType=\"ControlChange\" InputChannel=\"1\" InputIndex1=\"16\" "
    "JogType=\"B\"/>\n"
    " <VelkMIDIOutputAssignment SourcePath=\"/Engine/Deck1/Deck/Play\" OutputType=\"NoteOnNoteOff\" "
    "OutputChannel=\"1\" OutputIndex=\"36\"/>\n"
    " <VelkMIDIOutputAssignment SourcePath=\"/Engine/Master/Crossfader\" OutputType=\"ControlChange\" "
    "OutputChannel=\"1\" OutputIndex=\"8\"/>\n"
    "</VelkMIDIDeviceAssignments>\n";

/// The assignments of a file, in order: each element's kind, path, message and control.
std::vector<QString> assignmentsIn(const QString& path) {
  std::vector<QString> elements;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return elements;
  QXmlStreamReader xml(&file);
  while (!xml.atEnd())
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() != QLatin1String("VelkMIDIDeviceAssignments")) {
      QStringList text{xml.name().toString()};
      for (const char* name : {"DestinationPath", "SourcePath", "InputType", "InputIndex1", "OutputType", "OutputIndex",
                               "ControllerType", "ButtonInteraction", "JogType", "SoftTakeOver"})
        text << xml.attributes().value(name).toString();
      elements.push_back(text.join(' '));
    }
  return elements;
}

QString hex(const Bytes& bytes) {
  QStringList parts;
  for (uint8_t byte : bytes)
    parts << QString("%1").arg(byte, 2, 16, QChar('0')).toUpper();
  return parts.join(' ');
}

class ControllersAppTest : public ProgramRun {
protected:
  QString userFolder() const {
    return QString::fromStdString(scratchFolder()) + "/data/Corvane/Velk/UserAssignmentFiles";
  }
  QString userFile(const QString& name) const { return userFolder() + "/" + name; }
  void writeFile(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(text), text.size());
  }
  static QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  /// A controller peer with a source "Deck Out" and a sink "Deck In".
  static std::unique_ptr<JackTestClient> controller(const char* name) {
    auto peer = std::make_unique<JackTestClient>(name, 0, 0, 0.0, JackTestClient::MidiPorts{{"Deck In"}, {"Deck Out"}});
    EXPECT_TRUE(peer->valid());
    return peer;
  }
  /// Whether the peer received these bytes as its from-th message or later, waiting for them.
  bool received(const JackTestClient& peer, const Bytes& bytes, std::size_t from = 0) {
    return ShellTest::waitUntil(
        [&] {
          const std::vector<JackTestClient::MidiEvent> events = peer.receivedMidi();
          for (std::size_t i = from; i < events.size(); ++i)
            if (events[i].bytes == bytes)
              return true;
          return false;
        },
        30000);
  }
  /// What the peer received, for a failure's message.
  static std::string receivedText(const JackTestClient& peer) {
    QStringList lines;
    for (const JackTestClient::MidiEvent& event : peer.receivedMidi())
      lines << hex(event.bytes);
    return lines.join(", ").toStdString();
  }
  /// Plays messages gap frames apart, a few periods from now, and waits until they left.
  static void play(JackTestClient& peer, const std::vector<Bytes>& messages, uint32_t gap = 2048) {
    std::vector<JackTestClient::MidiEvent> events;
    const uint32_t start = peer.frameTime() + 4096;
    for (std::size_t i = 0; i < messages.size(); ++i)
      events.push_back({0, start + uint32_t(i) * gap, messages[i]});
    peer.playMidi(events);
    ASSERT_TRUE(ShellTest::waitUntil([&] { return peer.playedMidiEvents() == int(messages.size()); }, 30000));
  }
  bool crossfaderAt(float value) {
    return ShellTest::waitUntil([&] { return std::abs(_panel->value(kCrossfader) - value) < 1e-4f; }, 30000);
  }
  /// The engine log's lines about MIDI ports, devices and assignments, for a failure's message.
  std::string controllerLog() const {
    QStringList lines = logText("VelkEngine.log").split('\n');
    static const QRegularExpression about("MIDI|Midi|Device|Assign|Locations|JACK|Jack");
    return lines.filter(about).join('\n').right(6000).toStdString();
  }
  /// Velk's own overruns of the server's cycles since the log's position at, with the count printed.
  int velkOverruns(const ShellTest::SharedJackServer& server, std::size_t at) {
    const std::string serverLog = server.serverLog().substr(at);
    const int overruns = ShellTest::JackServer::overrunCycles(serverLog, kVelkClient);
    std::printf("the server found Velk still running past the period in %d cycle(s)\n", overruns);
    return overruns;
  }
};

}  // namespace

TEST_F(ControllersAppTest, ASwitchedOnControllerPlaysTheDeckAndTheCrossfaderAndItsFileOutlivesTheQuit) {
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> peer = controller("ctl");
  const QString file = userFile("ctl:DeckOutAssignments.xml");
  writeFile(file, kDeckOutFile);
  const std::vector<QString> assignments = assignmentsIn(file);
  ASSERT_EQ(assignments.size(), 5u);
  const std::size_t logAtStart = server.serverLog().size();
  ASSERT_NO_FATAL_FAILURE(startEngine());

  // The start-up's auto-detect switches the paired controller on, and its lights follow.
  const std::string deckOut = kSwitches + "ctl:Deck Out";
  ASSERT_TRUE(_panel->waitFor(deckOut, [](const PanelFrame&) { return true; })) << controllerLog();
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(deckOut); }, 30000));
  EXPECT_TRUE(received(*peer, {0x80, 0x24, 0x00})) << receivedText(*peer);
  EXPECT_TRUE(received(*peer, {0xB0, 0x08, 0x40})) << receivedText(*peer);
  // Only the file's messages: no control the file does not name is touched.
  for (const JackTestClient::MidiEvent& event : peer->receivedMidi())
    EXPECT_FALSE(event.bytes.size() == 3 && event.bytes[0] == 0xB0 && event.bytes[1] != 0x08) << receivedText(*peer);

  std::size_t from = peer->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x24, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kPlay1); }, 30000));
  EXPECT_TRUE(received(*peer, {0x90, 0x24, 0x7F}, from)) << receivedText(*peer);

  from = peer->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0xB0, 0x08, 0x00}}));
  EXPECT_TRUE(crossfaderAt(0.0f)) << _panel->value(kCrossfader);
  EXPECT_TRUE(received(*peer, {0xB0, 0x08, 0x00}, from)) << receivedText(*peer);
  from = peer->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0xB0, 0x08, 0x7F}}));
  EXPECT_TRUE(crossfaderAt(1.0f)) << _panel->value(kCrossfader);
  EXPECT_TRUE(received(*peer, {0xB0, 0x08, 0x7F}, from)) << receivedText(*peer);

  from = peer->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0xB0, 0x10, 0x3F}, {0xB0, 0x10, 0x3F}, {0xB0, 0x10, 0x3F}}));
  EXPECT_TRUE(crossfaderAt(1.0f - 3.0f / 63.0f)) << _panel->value(kCrossfader);
  EXPECT_TRUE(received(*peer, {0xB0, 0x08, 0x79}, from)) << receivedText(*peer);

  // Off writes the file; on reads it back and sends the feedback again.
  QFile::remove(file);
  _panel->setOn(deckOut, false);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return QFile::exists(file); }, 30000));
  EXPECT_EQ(assignmentsIn(file), assignments);
  from = peer->receivedMidi().size();
  _panel->setOn(deckOut, true);
  EXPECT_TRUE(received(*peer, {0x90, 0x24, 0x7F}, from)) << receivedText(*peer);
  EXPECT_TRUE(received(*peer, {0xB0, 0x08, 0x79}, from)) << receivedText(*peer);

  // The quit writes the file again; the next start opens the controller from its saved switch alone.
  _panel->setOn("/Engine/Preferences/AutoSetupKnownDevices", false);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !_panel->isOn("/Engine/Preferences/AutoSetupKnownDevices"); }));
  QFile::remove(file);
  EXPECT_LE(velkOverruns(server, logAtStart), 2);
  ASSERT_EQ(quit(), 0);
  EXPECT_EQ(assignmentsIn(file), assignments);
  EXPECT_FALSE(QFile::exists(file + ".temp"));

  from = peer->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(startEngine());
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(deckOut); }, 30000));
  EXPECT_TRUE(received(*peer, {0x80, 0x24, 0x00}, from)) << receivedText(*peer);
  EXPECT_EQ(quit(), 0);
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
}

TEST_F(ControllersAppTest, AKnownUnitOfTheAssignmentFolderIsSetUpAndPlaysFromItsPresetFile) {
  const QString folder = QString::fromStdString(scratchFolder()) + "/assignments";
  writeFile(folder + "/KnownMIDIDevices.xml",
            "<KnownMIDIDevices>\n <IdRequest message=\"7E 7F 06 01\"/>\n"
            " <Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\" deviceInfo=\"TestDeck.xml\"/>\n"
            "</KnownMIDIDevices>\n");
  writeFile(folder + "/DeviceInfoFiles/TestDeck.xml",
            "<DeviceInfo>\n <InitialisationMessage>\n  <Sysex>00 20 29 02</Sysex>\n </InitialisationMessage>\n"
            "</DeviceInfo>\n");
  writeFile(folder + "/PresetAssignmentFiles/TestDeckAssignments.xml",
            "<VelkMIDIDeviceAssignments>\n <VelkMIDIInputAssignment DestinationPath=\"/Engine/Deck2/Deck/Play\" "
            "ControllerType=\"Button\" ButtonInteraction=\"ToggleValues\" InputType=\"Note\" InputChannel=\"1\" "
            "InputIndex1=\"36\" ButtonValue1=\"1\" ButtonValue2=\"0\"/>\n</VelkMIDIDeviceAssignments>\n");
  qputenv("VELK_ASSIGNMENT_PATH", folder.toUtf8());
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> unit = controller("unit");
  unit->answerMidi(0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7});
  ASSERT_NO_FATAL_FAILURE(startEngine());
  qunsetenv("VELK_ASSIGNMENT_PATH");

  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kSwitches + "Test Deck"); }, 30000)) << controllerLog();
  EXPECT_TRUE(received(*unit, {0xF0, 0x00, 0x20, 0x29, 0x02, 0xF7})) << receivedText(*unit);
  ASSERT_NO_FATAL_FAILURE(play(*unit, {{0x90, 0x24, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kPlay2); }, 30000));
  EXPECT_FALSE(_panel->isOn(kPlay1));
  EXPECT_TRUE(logText("VelkEngine.log").contains(folder)) << "the override is logged";
  EXPECT_EQ(quit(), 0);
  // The user's copy is written; the preset stays as it was.
  EXPECT_EQ(assignmentsIn(userFile("TestDeckAssignments.xml")).size(), 1u);
}

TEST_F(ControllersAppTest, ADamagedFileOpensTheControllerEmptyAndIsKeptAside) {
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> peer = controller("ctl");
  const QString file = userFile("ctl:DeckOutAssignments.xml");
  const QByteArray damaged = kDeckOutFile.left(kDeckOutFile.size() / 2);
  writeFile(file, damaged);
  ASSERT_NO_FATAL_FAILURE(startEngine());
  const std::string deckOut = kSwitches + "ctl:Deck Out";
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(deckOut); }, 30000)) << controllerLog();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x24, 0x7F}}));
  EXPECT_TRUE(ShellTest::holds([&] { return !_panel->isOn(kPlay1); }, 1000));
  // The engine runs on.
  _panel->setOn(kPlay1, true);
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kPlay1); }, 30000));
  EXPECT_EQ(quit(), 0);
  EXPECT_EQ(readFile(file + ".unreadable"), damaged);
  EXPECT_TRUE(assignmentsIn(file).empty());
  EXPECT_TRUE(readFile(file).contains("VelkMIDIDeviceAssignments"));
}

// MIDI beat clock through the panel's clock choices: out through the peer's sink from the master's
// down-beat to its stop, and in from the peer's source, which then leads as the master.
TEST_F(ControllersAppTest, TheClockChoicesSendTheClockToThePeerAndTakeItsClockAsTheMaster) {
  ShellTest::SharedJackServer server;
  // A sink and a source whose names pair with nothing: clock gear, no controller.
  auto peer =
      std::make_unique<JackTestClient>("gear", 0, 0, 0.0, JackTestClient::MidiPorts{{"sync in"}, {"tempo out"}});
  ASSERT_TRUE(peer->valid());
  const std::size_t logAtStart = server.serverLog().size();
  ASSERT_NO_FATAL_FAILURE(startEngine());

  const std::string clockOut = "/Engine/ControllerDevicesControl/MCOutDevices";
  const std::string clockIn = "/Engine/ControllerDevicesControl/MCInDevices";
  auto entryOf = [&](const std::string& list, const QString& name) {
    const std::optional<PanelFrame> frame = _panel->state(list);
    if (!frame || !StringListTranslator::isValidState(frame->state))
      return -1;
    for (int i = 0; i < StringListTranslator::entryCount(frame->state); ++i)
      if (QString::fromUtf8(StringListTranslator::entryBytes(frame->state, i)) == name)
        return i;
    return -1;
  };
  ASSERT_TRUE(ShellTest::waitUntil([&] { return entryOf(clockOut, "gear:sync in") > 0; }, 30000)) << controllerLog();
  _panel->choose(clockOut, entryOf(clockOut, "gear:sync in"));
  ASSERT_TRUE(ShellTest::waitUntil([&] { return _panel->choice(clockOut) == "gear:sync in"; }));

  auto bytes = [&] {
    std::vector<uint8_t> received;
    for (const JackTestClient::MidiEvent& event : peer->receivedMidi())
      received.push_back(event.bytes.size() == 1 ? event.bytes[0] : 0);
    return received;
  };
  auto ticksAfterStart = [&] {
    const std::vector<uint8_t> received = bytes();
    const auto start = std::find(received.begin(), received.end(), 0xFA);
    return start == received.end() ? 0L : long(std::count(start, received.end(), 0xF8));
  };
  _panel->press("/Engine/Master/SendMidiDownBeat");
  // The start comes on the next bar line, then a beat's worth of ticks and more.
  EXPECT_TRUE(ShellTest::waitUntil([&] { return ticksAfterStart() >= 48; }, 30000)) << receivedText(*peer);
  _panel->press("/Engine/Master/SendMidiStop");
  EXPECT_TRUE(ShellTest::waitUntil(
      [&] {
        const std::vector<uint8_t> received = bytes();
        return std::count(received.begin(), received.end(), 0xFC) == 1;
      },
      30000))
      << receivedText(*peer);
  const std::vector<uint8_t> received = bytes();
  const auto start = std::find(received.begin(), received.end(), 0xFA);
  const auto stop = std::find(received.begin(), received.end(), 0xFC);
  EXPECT_EQ(std::count(received.begin(), received.end(), 0xFA), 1);
  ASSERT_LT(start, stop);
  EXPECT_TRUE(std::all_of(start + 1, stop, [](uint8_t byte) { return byte == 0xF8; })) << receivedText(*peer);

  // The peer's source as the clock input: its device is switched on, and the clock leads.
  ASSERT_GT(entryOf(clockIn, "gear:tempo out"), 0);
  _panel->choose(clockIn, entryOf(clockIn, "gear:tempo out"));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kSwitches + "gear:tempo out"); }, 30000))
      << controllerLog();
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->choice("/Engine/Master/MasterDeck") == "MBC"; }, 30000))
      << _panel->choice("/Engine/Master/MasterDeck").toStdString();

  EXPECT_LE(velkOverruns(server, logAtStart), 2);
  EXPECT_EQ(quit(), 0);
}

// MIDI learn in the running program: the panel names a target, the peer's next note is learned and
// then plays the target; the controller's file keeps it for the next run, which plays it without a
// learn; an escaped learn learns nothing.
TEST_F(ControllersAppTest, ANoteLearnedInOneRunPlaysItsTargetInTheNext) {
  const std::string learner = "/Engine/AssignmentLearner/";
  const std::vector<std::string> learnPaths{"LearnPath",
                                            "LearnPathShift",
                                            "LearnPathOutput",
                                            "LearnPathOnlyContValue",
                                            "LearnPathOnlyOnOffValue",
                                            "LearnPathShiftOnlyContValue"};
  auto learnEnded = [&] {
    const std::optional<PanelFrame> id = _panel->state(learner + "LearnActionCurrentId");
    return std::all_of(learnPaths.begin(), learnPaths.end(),
                       [&](const std::string& name) { return _panel->text(learner + name).isEmpty(); }) &&
           id && id->state.size() == 4 && id->state.read<int32_t>(0) == -1;
  };
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> peer = controller("ctl");
  const QString file = userFile("ctl:DeckOutAssignments.xml");
  const std::size_t logAtStart = server.serverLog().size();
  ASSERT_NO_FATAL_FAILURE(startEngine());
  const std::string deckOut = kSwitches + "ctl:Deck Out";
  ASSERT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(deckOut); }, 30000)) << controllerLog();

  _panel->choose(learner + "LearnButtonType", 0);
  _panel->setText(learner + "LearnPathShift", "");
  _panel->setText(learner + "LearnPath", QString::fromStdString(kPlay2));
  ASSERT_TRUE(_panel->waitFor(learner + "LearnPath", [&](const PanelFrame& f) { return !f.text().isEmpty(); }));
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x28, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil(learnEnded, 30000)) << controllerLog();
  EXPECT_TRUE(ShellTest::holds([&] { return !_panel->isOn(kPlay2); }, 1000)) << "the learned note does not act";
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x28, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kPlay2); }, 30000)) << controllerLog();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x28, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !_panel->isOn(kPlay2); }, 30000));
  ASSERT_EQ(quit(), 0);
  const std::vector<QString> saved = assignmentsIn(file);
  ASSERT_EQ(saved.size(), 1u) << readFile(file).toStdString();
  EXPECT_TRUE(saved[0].startsWith("VelkMIDIInputAssignment /Engine/Deck2/Deck/Play  Note 40 "))
      << saved[0].toStdString();

  ASSERT_NO_FATAL_FAILURE(startEngine());
  ASSERT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(deckOut); }, 30000)) << controllerLog();
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x28, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kPlay2); }, 30000)) << controllerLog();
  EXPECT_TRUE(_panel->text(learner + "LearnPath").isEmpty()) << "no learn was needed";

  // An escaped learn leaves the next note to what it drove before.
  _panel->setText(learner + "LearnPath", QString::fromStdString(kPlay1));
  ASSERT_TRUE(_panel->waitFor(learner + "LearnPath", [&](const PanelFrame& f) { return !f.text().isEmpty(); }));
  _panel->press("/Engine/ControllerDevicesControl/EscapeLearning");
  EXPECT_TRUE(ShellTest::waitUntil(learnEnded, 30000));
  ASSERT_NO_FATAL_FAILURE(play(*peer, {{0x90, 0x29, 0x7F}, {0x90, 0x28, 0x7F}}));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return !_panel->isOn(kPlay2); }, 30000));
  EXPECT_FALSE(_panel->isOn(kPlay1));
  EXPECT_LE(velkOverruns(server, logAtStart), 2);
  ASSERT_EQ(quit(), 0);
  EXPECT_EQ(assignmentsIn(file).size(), 1u) << readFile(file).toStdString();
  EXPECT_FALSE(logText("VelkEngine.log").contains("Assertion failed(")) << logText("VelkEngine.log").toStdString();
}

// A unit whose definition names the "deckbridge" translator: the program loads the plug-in from
// its translator folder, the player's jog turns through it into the 14-bit pair that moves the
// crossfader, and the crossfader's position goes back through it as the player's position lights.
TEST_F(ControllersAppTest, ThroughTheDeckBridgePlugInTheJogMovesTheCrossfaderAndItsLightsFollow) {
  const QString folder = QString::fromStdString(scratchFolder()) + "/assignments";
  writeFile(folder + "/KnownMIDIDevices.xml",
            "<KnownMIDIDevices>\n <IdRequest message=\"7E 7F 06 01\"/>\n"
            " <Device name=\"Bridge Deck\" IdRequestAnswer=\"7E ?? 06 02\" deviceInfo=\"BridgeDeck.xml\"/>\n"
            "</KnownMIDIDevices>\n");
  writeFile(folder + "/DeviceInfoFiles/BridgeDeck.xml",
            "<DeviceInfo>\n <TranslatorDLL name=\"deckbridge\"/>\n</DeviceInfo>\n");
  // The plug-in makes the jog (controller 81) a speed on controllers 126 and 127, and shows a value
  // sent on controller 77 as one of the position lights.
  writeFile(folder + "/PresetAssignmentFiles/BridgeDeckAssignments.xml",
            "<VelkMIDIDeviceAssignments>\n"
            " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Master/Crossfader\" ControllerType=\"Fader\" "
            "InputType=\"ControlChange\" InputChannel=\"1\" InputIndex1=\"126\" InputIndex2=\"127\" "
            "SoftTakeOver=\"Off\"/>\n"
            " <VelkMIDIOutputAssignment SourcePath=\"/Engine/Master/Crossfader\" OutputType=\"ControlChange\" "
            "OutputChannel=\"1\" OutputIndex=\"77\"/>\n"
            "</VelkMIDIDeviceAssignments>\n");
  qputenv("VELK_ASSIGNMENT_PATH", folder.toUtf8());
  ShellTest::SharedJackServer server;
  std::unique_ptr<JackTestClient> unit = controller("player");
  unit->answerMidi(0, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0, {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x11, 0x22, 0xF7});
  ASSERT_NO_FATAL_FAILURE(startEngine());
  qunsetenv("VELK_ASSIGNMENT_PATH");
  ASSERT_TRUE(ShellTest::waitUntil([&] { return _panel->isOn(kSwitches + "Bridge Deck"); }, 30000)) << controllerLog();

  // The centred crossfader lights the middle position (code 50), and the plug-in's first light
  // (code 34) goes off: no controller 77 value reaches the player as it stands.
  EXPECT_TRUE(received(*unit, {0xB0, 77, 50})) << receivedText(*unit);
  EXPECT_TRUE(received(*unit, {0xB0, 78, 34})) << receivedText(*unit);

  // Jog steps 55 ms apart, just past the plug-in's shortest measure: the first step only starts the
  // measure, the next one gives a speed that sets the crossfader far right; backward, far left.
  const uint32_t gap = uint32_t(unit->sampleRate() * 55 / 1000);
  std::size_t from = unit->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(play(*unit, {{0xB0, 81, 0x7F}, {0xB0, 81, 0x7F}}, gap));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->value(kCrossfader) > 0.75f; }, 30000))
      << _panel->value(kCrossfader) << "\n"
      << controllerLog();
  // The light moves right and the middle one goes off.
  EXPECT_TRUE(received(*unit, {0xB0, 78, 50}, from)) << receivedText(*unit);
  auto lastPositionLight = [&](std::size_t since) {
    int light = -1;
    const std::vector<JackTestClient::MidiEvent> events = unit->receivedMidi();
    for (std::size_t i = since; i < events.size(); ++i)
      if (events[i].bytes.size() == 3 && events[i].bytes[0] == 0xB0 && events[i].bytes[1] == 77)
        light = events[i].bytes[2];
    return light;
  };
  EXPECT_GT(lastPositionLight(from), 50) << receivedText(*unit);
  EXPECT_LE(lastPositionLight(from), 65) << receivedText(*unit);

  from = unit->receivedMidi().size();
  ASSERT_NO_FATAL_FAILURE(play(*unit, {{0xB0, 81, 0x00}, {0xB0, 81, 0x00}}, gap));
  EXPECT_TRUE(ShellTest::waitUntil([&] { return _panel->value(kCrossfader) < 0.25f; }, 30000))
      << _panel->value(kCrossfader);
  // The light moves left of the middle.
  EXPECT_TRUE(
      ShellTest::waitUntil([&] { return lastPositionLight(from) >= 34 && lastPositionLight(from) < 50; }, 30000))
      << receivedText(*unit);
  EXPECT_EQ(quit(), 0);
  EXPECT_FALSE(logText("VelkEngine.log").contains("Translator: Cannot load lib")) << controllerLog();
}
