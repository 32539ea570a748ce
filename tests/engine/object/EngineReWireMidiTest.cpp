// The ReWire host's MIDI on its way through the engine object: under a foreign mixer, a controller
// event of the host's block reaches the program's "Rewire MIDI" device, whose assignment moves its
// target.

#include <gtest/gtest.h>

#include <cstring>

#include "EngineTestHarness.h"
#include "HostBlock.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/device/VelkComponentFactory.h"
#include "support/WaitUntil.h"

namespace EngineTest {
namespace {

/// The recording parts, with the program's own controller device handler.
class ProgramHandlerFactory : public RecordingComponentFactory {
public:
  using RecordingComponentFactory::RecordingComponentFactory;
  ilx::RefPtr<ControllerDeviceHandlerInterface> createControllerDeviceHandler(VelkEngine* engine, StateMap* stateMap,
                                                                              VelkTimer* timer,
                                                                              bool standalone) override {
    return _program.createControllerDeviceHandler(engine, stateMap, timer, standalone);
  }

private:
  VelkComponentFactory _program;
};

TEST(EngineReWireMidi, AControllerEventOfTheHostsBlockMovesTheReWireDevicesTarget) {
  HarnessOptions options;  // no audio device manager: a foreign mixer drives the engine
  options.factory = [](std::shared_ptr<EngineComponentRecord> record) { return new ProgramHandlerFactory(record); };
  EngineHarness harness(options);
  const QString folder = harness.root.filePath("data/Corvane/Velk/UserAssignmentFiles");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + "/RewireMIDIAssignments.xml");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkMIDIDeviceAssignments>\n"
      " <VelkMIDIInputAssignment DestinationPath=\"/Engine/Test/Level\" ControllerType=\"MultiButton\" "
      "SoftTakeOver=\"Off\" "
      "InputType=\"ControlChange\" InputChannel=\"16\" InputIndex1=\"7\"/>\n"
      "</VelkMIDIDeviceAssignments>\n");
  file.close();
  harness.map()
      ->getProperty("/Engine/Test/Level")
      ->setState(NormalizedFloatTranslator::createInitialState(0.0f, 0.5f, 0.0f, 1.0f, 0.0f, "%.2f"), true);
  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());

  // Status and channel come apart in the host's event: CC 7 = 100 on channel 16.
  RWMidiEvent midi{};
  midi.type = kRWEventMidi;
  midi.status = 0xB0;
  midi.channel = 15;
  midi.data1 = 7;
  midi.data2 = 100;
  RWEvent event;
  std::memcpy(&event, &midi, sizeof event);
  HostBlock block;
  block.drive(*harness.engine, false, false, &event, 1);
  EXPECT_TRUE(TestSupport::waitUntil([&] { return harness.value("/Engine/Test/Level") == 100.0f / 127.0f; }))
      << harness.value("/Engine/Test/Level");
}

}  // namespace
}  // namespace EngineTest
