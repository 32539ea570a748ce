// The MIDI device analysis: identity requests and answers, pairing by name, the names shown, the
// published switches and clock lists, the analysis log, late answers and rescans; on the test
// process's ports and once on real JACK ports.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "DeviceHandlerTestSupport.h"
#include "fakes/WarningCapture.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/WaitUntil.h"

namespace {

// An output with this name gets no identity request and is left out of the published output list.
constexpr const char* kSynth = "Microsoft GS Wavetable Synth";

// A file that cannot be opened reads as an empty byte array, the same result as an empty file.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A known-device list without identity requests, so that every output pairs by name at once.
struct NameOnlyList {
  NameOnlyList() {
    QFile file(folder.filePath("KnownMIDIDevices.xml"));
    file.open(QIODevice::WriteOnly);
    file.write("<K><Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\"/></K>");
  }
  // The folder and its file are deleted with this object, so it has to live as long as a handler
  // may still read the list.
  QTemporaryDir folder;
};

/// Runs a step whenever a debug line starts with prefix, on the thread that wrote it.
class DebugHook {
public:
  // The prefix and the step are stored before the handler is installed, since a message may come
  // from another thread right after that.
  DebugHook(const char* prefix, std::function<void()> step) {
    _prefix = prefix;
    _step = std::move(step);
    _previous = qInstallMessageHandler(&DebugHook::_handler);
  }
  ~DebugHook() { qInstallMessageHandler(_previous); }

private:
  // The step runs to its end before the text is passed on, so the code that wrote the line is held
  // at that point meanwhile.
  static void _handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtDebugMsg && text.startsWith(_prefix))
      _step();
    if (_previous)
      _previous(type, context, text);
  }
  // Qt takes a plain function pointer without a context argument, so the state is static and two
  // hooks cannot be in use at once.
  static inline QString _prefix;
  static inline std::function<void()> _step;
  static inline QtMessageHandler _previous = nullptr;
};

std::string nodePath(const char* name) {
  return std::string(HandlerTree::kNode) + name;
}

}  // namespace

// Only "Deck Unit" is given an answer, so input 1 pairs by identity, while "USB Controller MIDI
// IN" and "USB Controller MIDI OUT" can find each other only through their names.
TEST(MIDIDeviceAnalysis, PairsByAnswerAndByNameSkipsTheSynthesizerAndLogsEveryStep) {
  HandlerTree tree;
  FakeMidiPorts& ports = *tree.fakePorts;
  ports.addDevicePort("USB Controller MIDI IN", true, false);
  ports.addDevicePort("USB Controller MIDI OUT", false, true);
  ports.addDevicePort("Deck Unit", true, true);
  ports.addDevicePort(kSynth, false, true);
  ports.respond("Deck Unit", kIdentityRequest, kTestDeckAnswer, 5);
  // Logging is turned on before the analysis, because the whole text is compared with the fixture
  // below.
  const QString log = tree.logOn();
  tree.handler->analyzeMidiDevices(true);

  // An identified input shows the device's name, the other one its port name. The two lists
  // further down keep the port name "Deck Unit".
  EXPECT_EQ(tree.switches(), QStringList({"USB Controller MIDI IN", "Test Deck"}));
  // Inputs and outputs are counted separately: "Deck Unit" is input 1 and output 1, and the
  // synthesizer would be output 2.
  EXPECT_EQ(tree.handler->pairedOutputPort(0), 0);
  EXPECT_EQ(tree.handler->pairedOutputPort(1), 1);
  ASSERT_NE(tree.handler->identifiedDevice(1), nullptr);
  EXPECT_EQ(tree.handler->identifiedDevice(1)->deviceInfo, "TestDeck.xml");
  EXPECT_EQ(tree.list(nodePath("MCOutDevices"))->entries(),
            QStringList({"None", "USB Controller MIDI OUT", "Deck Unit"}));
  EXPECT_EQ(tree.list(nodePath("MCInDevices"))->entries(),
            QStringList({"None", "USB Controller MIDI IN", "Deck Unit"}));
  EXPECT_TRUE(ports.sent(kSynth).empty());
  // The one message is the identity request that stayed unanswered.
  EXPECT_EQ(ports.sent("USB Controller MIDI OUT").size(), 1u);
  // The comparison is byte for byte, so a changed wording or order of the log lines needs a new
  // fixture.
  EXPECT_EQ(readAll(log), readAll(QString(VELK_CONTROLLER_FIXTURES) + "/MIDIDevices.log"));

  // The next analysis appends to the log.
  tree.handler->analyzeMidiDevices(false);
  EXPECT_EQ(readAll(log).count("Starting Analysis"), 2);
}

TEST(MIDIDeviceAnalysis, PairingByName) {
  struct Case {
    const char* what;
    QStringList inputs;
    const char* output;
    // The position in inputs that should get output 0, or -1 when none should.
    int pairedInput;
  };
  // "Main Deck In" and "Deck Output" have "Deck" in common. "MIDI Output" stays unpaired although
  // "USB Controller MIDI IN" also contains "MIDI", so a shared word of that kind does not count.
  const Case cases[] = {
      {"keys", {"Other", "USB Controller MIDI IN"}, "USB Controller MIDI OUT", 1},
      {"stripped output name", {"Main Deck In"}, "Deck Output", 0},
      {"only removed words", {"USB Controller MIDI IN", "Pad"}, "MIDI Output", -1},
      {"nothing alike", {"Pad"}, "Mixer Out", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared before the tree and so destroyed after it: the folder outlasts the handler that is
    // pointed at it.
    NameOnlyList list;
    HandlerTree tree;
    tree.handler->setAssignmentPath(list.folder.path());
    for (const QString& input : c.inputs)
      tree.fakePorts->addDevicePort(input, true, false);
    tree.fakePorts->addDevicePort(c.output, false, true);
    tree.handler->analyzeMidiDevices(false);
    // The inputs that should stay unpaired are checked too, so an output given to two inputs would
    // fail.
    for (int i = 0; i < c.inputs.size(); ++i)
      EXPECT_EQ(tree.handler->pairedOutputPort(i), i == c.pairedInput ? 0 : -1) << i;
  }
}

// An echoed request would arrive on the input like a message from a device. The port is kept out
// of the output list but still has its switch as an input.
TEST(MIDIDeviceAnalysis, TheKernelLoopbackGetsNoRequestAndPairsWithNothing) {
  HandlerTree tree;
  tree.fakePorts->addPort("Midi Through Port-0");  // echoes what it is sent
  tree.handler->analyzeMidiDevices(false);
  EXPECT_TRUE(tree.fakePorts->sent("Midi Through Port-0").empty());
  EXPECT_EQ(tree.handler->pairedOutputPort(0), -1);
  EXPECT_EQ(tree.list(nodePath("MCOutDevices"))->entries(), QStringList({"None"}));
  EXPECT_EQ(tree.switches(), QStringList({"Midi Through Port-0"}));
}

TEST(MIDIDeviceAnalysis, IdenticalUnitsGetNumberedNames) {
  HandlerTree tree;
  for (const char* unit : {"Unit A", "Unit B", "Unit C"}) {
    tree.fakePorts->addDevicePort(unit, true, true);
    tree.fakePorts->respond(unit, kIdentityRequest, kTestDeckAnswer, 1);
  }
  tree.handler->analyzeMidiDevices(false);
  // All three units give the same answer, so the first keeps the plain name and the number starts
  // at 2 with the second. The pairing must still keep each input with the output of its own unit.
  EXPECT_EQ(tree.switches(), QStringList({"Test Deck", "Test Deck (2)", "Test Deck (3)"}));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(tree.handler->pairedOutputPort(i), i);
}

TEST(MIDIDeviceAnalysis, AnAnswerAfterTheWaitsChangesNoTable) {
  // The answer arrives while the analysis pairs its output by name, after both waits.
  HandlerTree tree;
  tree.fakePorts->addDevicePort("Main Deck In", true, false);
  tree.fakePorts->addDevicePort("Deck Output", false, true);
  int injected = 0;
  // The prefix has to match the analysis's debug text letter by letter. The step then runs inside
  // analyzeMidiDevices, before that call returns.
  DebugHook hook("Paring", [&] {
    ++injected;
    tree.fakePorts->inject("Main Deck In", juce::MidiMessage(kTestDeckAnswer.data(), int(kTestDeckAnswer.size())), 0.0);
  });
  tree.handler->analyzeMidiDevices(false);
  // Without this check the test would also pass if the debug text changed and no answer were ever
  // sent.
  ASSERT_EQ(injected, 1);
  EXPECT_EQ(tree.handler->pairedOutputPort(0), 0) << "paired by name";
  EXPECT_EQ(tree.handler->identifiedDevice(0), nullptr);
  EXPECT_EQ(tree.handler->inputDisplayNames(), QStringList({"Main Deck In"}));
}

TEST(MIDIDeviceAnalysis, ARescanForgetsWhichPortWasIdentified) {
  HandlerTree tree;
  tree.fakePorts->addDevicePort("Deck Unit", true, true);
  tree.fakePorts->respond("Deck Unit", kIdentityRequest, kTestDeckAnswer, 1);
  tree.handler->analyzeMidiDevices(true);
  ASSERT_EQ(tree.switches(), QStringList({"Test Deck"}));
  ASSERT_TRUE(tree.handler->loadDeviceInfoFor(0));
  ASSERT_EQ(tree.handler->deviceDefinition().translatorName, "first.so");

  // Taking the unit away and adding it after "Plain Pad" moves it from input 0 to input 1, so
  // anything remembered for index 0 would now describe the wrong port.
  tree.fakePorts->removePort("Deck Unit");
  tree.fakePorts->addDevicePort("Plain Pad", true, false);
  tree.fakePorts->addDevicePort("Deck Unit", true, true);
  tree.setOn(tree.node("RefreshControllerDevices"), true);
  ASSERT_EQ(tree.switches(), QStringList({"Plain Pad", "Test Deck"}));
  EXPECT_EQ(tree.handler->identifiedDevice(0), nullptr);
  EXPECT_FALSE(tree.handler->loadDeviceInfoFor(0));
  EXPECT_EQ(tree.handler->translatorPathFor(0), "");
  EXPECT_TRUE(tree.handler->loadDeviceInfoFor(1));
}

TEST(MIDIDeviceAnalysis, AJackUnitAnswersThroughRealPorts) {
  TestSupport::JackServer server{0, 0};
  // The directions swap between the two sides: the unit's "in" is an output for the handler, and
  // its "out" is an input.
  TestSupport::JackTestClient unit("deckunit", 0, 0, 0.0, TestSupport::JackTestClient::MidiPorts{{"in"}, {"out"}});
  ASSERT_TRUE(unit.valid());
  unit.answerMidi(0, kIdentityRequest, 0, kTestDeckAnswer);
  HandlerTree tree(std::make_shared<Velk::JackMidiPorts>());
  tree.handler->analyzeMidiDevices(true);

  const QStringList inputs = tree.ports->inputNames();
  // indexOf gives -1 for a missing name, which the checks below catch before the numbers are used
  // as port indexes.
  const int source = int(inputs.indexOf("deckunit:out"));
  const int sink = int(tree.ports->outputNames().indexOf("deckunit:in"));
  ASSERT_GE(source, 0) << inputs.join(", ").toStdString();
  ASSERT_GE(sink, 0);
  EXPECT_EQ(tree.handler->inputDisplayNames().value(source), "Test Deck");
  EXPECT_EQ(tree.handler->pairedOutputPort(source), sink);
  ASSERT_NE(tree.handler->identifiedDevice(source), nullptr);
  EXPECT_TRUE(tree.switches().contains("Test Deck"));
}
