// The master node as the program's factory makes it during the engine's start-up: its states
// listed in creation order under the engine node, and the one master deck the start-up pass sends.
#include <gtest/gtest.h>

#include "EngineTestHarness.h"
#include "common/state/translators/ChildListTranslator.h"
#include "engine/device/VelkComponentFactory.h"

namespace EngineTest {
namespace {

/// The recording parts, with the program's own master node.
class ProgramMasterFactory : public RecordingComponentFactory {
public:
  using RecordingComponentFactory::RecordingComponentFactory;
  void createMasterControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
                           bool standalone) override {
    VelkComponentFactory().createMasterControl(engine, listener, stateMap, timer, standalone);
  }
};

TEST(EngineMasterNode, TheProgramsMasterNodeListsItsStatesInOrderAndTheStartUpSendsDeckAOnce) {
  HarnessOptions options;
  options.factory = [](std::shared_ptr<EngineComponentRecord> record) { return new ProgramMasterFactory(record); };
  EngineHarness harness(options);
  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());

  const QStringList engineChildren = harness.property("/Engine/children")->childListTranslator()->children();
  EXPECT_EQ(engineChildren.indexOf("Master"), engineChildren.indexOf("Deck4") + 1)
      << engineChildren.join(" ").toStdString();
  const QStringList children = harness.property("/Engine/Master/children")->childListTranslator()->children();
  const QStringList firstStates = {"Crossfader",         "CrossfaderTransformLeft", "CrossfaderTransformRight",
                                   "CrossfaderInverted", "CrossFaderPFL",           "CrossfaderCurve"};
  EXPECT_EQ(children.mid(0, firstStates.size()), firstStates);
  const QStringList lastStates = {"TripletMode",          "Metronome",        "VelkMode", "TrackPreviewPath",
                                  "TrackPreviewPosition", "TrackPreviewToCue"};
  EXPECT_EQ(children.mid(children.size() - lastStates.size()), lastStates);

  ASSERT_NE(harness.components->device, nullptr);
  EXPECT_EQ(harness.components->device->log.starting("device.setMasterDeck"),
            (std::vector<std::string>{"device.setMasterDeck 0"}));
}

}  // namespace
}  // namespace EngineTest
