// The engine object as its constructor leaves it for the panel (transport, locations, progress
// properties, browser, constants), and the host's audio device manager before and after the
// start-up.
#include <gtest/gtest.h>

#include "EngineTestHarness.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "engine/nodes/BrowserControl.h"
#include "fakes/FakeAudioDeviceManager.h"

namespace EngineTest {
namespace {

// The start-up is not run here, so each value checked is one that is there right after
// construction.
TEST(VelkEngine, ConstructorBuildsWhatThePanelNeedsAtOnce) {
  HarnessOptions options;
  // The comment line stands between the two entries, so the check of NumSamplers below also shows
  // that reading goes on after a comment.
  options.constants = "/Constants/NumFX 2\n# a comment\n/Constants/NumSamplers 6\n";
  EngineHarness harness(options);
  VelkEngine& engine = *harness.engine;
  EXPECT_EQ(engine.getPath(), "/Engine");
  EXPECT_EQ(engine.reWireEngine(), harness.device.get());

  Velk::ReWireMessageHandlerManager* manager = engine.messageHandlerManager();
  EXPECT_EQ(manager->hangTimeoutMs(), 40000);
  for (int pipe = 0; pipe < 4; ++pipe) {
    // An assertion that stops the test, because the next line dereferences the handler.
    ASSERT_NE(manager->handler(pipe), nullptr) << pipe;
    EXPECT_EQ(manager->handler(pipe)->protocolType(), Velk::ReWireMessageHandler::RegularProtocol);
  }

  EXPECT_EQ(harness.text("/Engine/Locations/StatePath"), harness.root.filePath("data/Corvane/Velk/State"));
  EXPECT_EQ(harness.text("/Engine/Locations/LogPath"), harness.root.filePath("data/Corvane/Velk/Logs"));
  EXPECT_EQ(harness.text("/Engine/StartupProgressInfo"), "Starting engine ...");
  // The first text is already set while the value is still 0; the start-up's first step only
  // raises the value to 0.100.
  EXPECT_FLOAT_EQ(harness.value("/Engine/StartupProgress"), 0.0f);
  // The whole state is read to see how the value is to be displayed. In the format the doubled
  // percent sign prints a single one, so 50 comes out as "50 %".
  const State progress = harness.property("/Engine/StartupProgress")->state();
  EXPECT_EQ(progress.read<float>(NormalizedFloatTranslator::MaximumOffset), 100.0f);
  EXPECT_EQ(NormalizedFloatTranslator::formatOf(progress), "%.0f %%");
  EXPECT_FALSE(harness.isOn("/Engine/VelkInitialized"));
  // The cast checks two things at once: that the child exists and that it is of the right type.
  EXPECT_NE(dynamic_cast<BrowserControl*>(engine.getChild("Browser")), nullptr);
  EXPECT_NE(engine.timer(), nullptr);
  EXPECT_EQ(harness.text("/Constants/NumFX"), "2");
  EXPECT_EQ(harness.text("/Constants/NumSamplers"), "6");
  // The sample rate can be read before the engine is initialised, and 44100 is what it gives then.
  EXPECT_FALSE(engine.isInitialised());
  EXPECT_DOUBLE_EQ(engine.sampleRate(), 44100.0);
}

// Two effects of the manager are told apart: isStandalone follows the call at once, whereas the
// node is absent as long as the start-up has not run.
TEST(VelkEngine, HostsAudioDeviceManagerMakesTheAudioDeviceNodeOnlyOnceInitialised) {
  FakeAudioDeviceManager manager;
  EngineHarness harness;
  // A null manager is accepted and leaves the engine outside standalone mode.
  harness.engine->setAudioDeviceManager(nullptr);
  EXPECT_FALSE(harness.engine->isStandalone());
  harness.engine->setAudioDeviceManager(&manager);
  EXPECT_TRUE(harness.engine->isStandalone());
  EXPECT_EQ(harness.engine->getChild("AudioDeviceControl"), nullptr);

  harness.startUp();
  // The same manager is handed over a second time, now to an initialised engine. Whether the
  // start-up alone has already made the node is not checked in between.
  harness.engine->setAudioDeviceManager(&manager);
  EXPECT_NE(harness.engine->getChild("AudioDeviceControl"), nullptr);
  EXPECT_TRUE(harness.isOn("/Engine/Standalone"));
}

}  // namespace
}  // namespace EngineTest
