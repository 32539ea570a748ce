// A button on a real JACK controller whose assignment closes its own device: the quit (which saves
// and closes every device), the rescan of the controller ports, and the device's own switch. The
// close waits until the dispatch that asked for it has ended, so the device's worker stops at once
// and nothing of the device is used after it went.

#include <gtest/gtest.h>

#include <QFileInfo>

#include "AssignmentFileTestSupport.h"
#include "JackTestPeriod.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "fakes/WarningCapture.h"
#include "platform/midi/JackMidiPorts.h"
#include "support/JackServer.h"
#include "support/JackTestClient.h"
#include "support/WaitUntil.h"

using namespace AssignmentFiles;
using TestSupport::JackServer;
using TestSupport::JackTestClient;

namespace DispatchClosesDeviceTestLocal {

constexpr const char* kPlay = "/Engine/Deck1/Deck/Play";
constexpr const char* kQuit = "/Engine/Quit";

/// The engine's part of the quit: switched on the first time, it saves every controller file and
/// closes the devices.
class QuitSaves : public Property::Observer {
public:
  explicit QuitSaves(ControllerDeviceHandler& handler) : _handler(handler) {}
  void stateChanged(Property* property) override {
    ilx::RefPtr<TwoStateTranslator> quit = property->translatorAs<TwoStateTranslator>();
    if (quit && quit->state() && !_quitting) {
      _quitting = true;
      _handler.saveAllAssignments();
    }
  }

private:
  ControllerDeviceHandler& _handler;
  bool _quitting = false;
};

struct ClosingCase {
  const char* name;
  const char* target;  // below the handler's node when relative
  int presses;         // the button toggles: a switch that is on needs two
  bool reopens;        // the rescan opens the switched-on device again
};

class DispatchClosesDevice : public ::testing::TestWithParam<ClosingCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(unit.valid());
    unit.answerMidi(0, kIdentityRequest, 0, kTestDeckAnswer);
    writeText(
        tree.assignments.filePath("KnownMIDIDevices.xml"),
        "<K><IdRequest message=\"7E 7F 06 01\"/><Device name=\"Test Deck\" IdRequestAnswer=\"7E ?? 06 02\"/></K>");
    tree.map->getProperty(kPlay)->setState(TwoStateTranslator::createInitialState(true, false, "Off", "On"), true);
    tree.map->getProperty(kQuit)->setState(ActionTriggerTranslator::createInitialState(false, false, "", ""), true);
    tree.property(kQuit)->addObserver(&quit);
  }
  void TearDown() override { tree.property(kQuit)->removeObserver(&quit); }

  /// The device of "Test Deck" with a button on note 36 that drives target and a LED on note 40,
  /// whose feedback keeps the device's worker busy between passes.
  MIDIDevice* open(const std::string& target) {
    writeText(tree.userFile("TestDeckAssignments.xml"),
              document(noteInput(36, target.c_str()) + noteOutput(40, kPlay)));
    tree.handler->analyzeMidiDevices(false);
    if (!tree.switches().contains("Test Deck"))
      return nullptr;
    tree.setOn(tree.deviceSwitch("Test Deck"), true);
    // The switch takes changes again once its settling time has passed.
    tree.nowMs += 60000;
    tree.tick();
    return tree.handler->openDevice(int(tree.handler->inputDisplayNames().indexOf("Test Deck")));
  }
  /// Presses and releases the button count times, 20 ms apart.
  void press(int count) {
    const uint32_t gap = uint32_t(unit.sampleRate() / 50);
    const uint32_t start = unit.frameTime() + 8 * kPeriod;
    std::vector<JackTestClient::MidiEvent> events;
    for (int i = 0; i < 2 * count; ++i)
      events.push_back({0, start + uint32_t(i) * gap, {0x90, 36, uint8_t(i % 2 ? 0 : 127)}});
    unit.playMidi(events);
  }

  JackServer server{0, 0, kPeriod};
  JackTestClient unit{"deckunit", 0, 0, 0.0, JackTestClient::MidiPorts{{"in"}, {"out"}}};
  FileTree tree{std::make_shared<Velk::JackMidiPorts>()};
  QuitSaves quit{*tree.handler};
};

TEST_P(DispatchClosesDevice, TheCloseWaitsForTheDispatchAndTheWorkerStops) {
  const ClosingCase& c = GetParam();
  const std::string target = c.target[0] == '/' ? c.target : std::string(HandlerTree::kNode) + c.target;
  MIDIDevice* device = open(target);
  ASSERT_NE(device, nullptr) << tree.switches().join(", ").toStdString();
  const int firstId = device->id();
  const int abandonedBefore = MIDIDevice::abandonedWorkersRunning();
  QFile::remove(tree.userFile("TestDeckAssignments.xml"));
  WarningCapture warnings;
  press(c.presses);

  auto input = [&] { return int(tree.handler->inputDisplayNames().indexOf("Test Deck")); };
  if (c.reopens) {
    ASSERT_TRUE(TestSupport::waitUntil([&] {
      const MIDIDevice* now = tree.handler->openDevice(input());
      return now && now->id() != firstId;
    }));
  } else {
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tree.handler->openDeviceCount() == 0; }));
    EXPECT_TRUE(QFileInfo::exists(tree.userFile("TestDeckAssignments.xml"))) << "the closed device's file";
  }
  EXPECT_TRUE(warnings.warnings().filter("MIDIDevice").isEmpty()) << warnings.warnings().join('\n').toStdString();
  EXPECT_EQ(MIDIDevice::abandonedWorkersRunning(), abandonedBefore);
}

INSTANTIATE_TEST_SUITE_P(Targets, DispatchClosesDevice,
                         ::testing::Values(ClosingCase{"Quit", kQuit, 1, false},
                                           ClosingCase{"Rescan", "RefreshControllerDevices", 1, true},
                                           ClosingCase{"OwnSwitch", "MIDIDevices/Test Deck", 2, false}),
                         [](const ::testing::TestParamInfo<ClosingCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace DispatchClosesDeviceTestLocal
