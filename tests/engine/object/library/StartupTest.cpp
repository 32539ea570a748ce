// The real engine object's start-up as the panel sees it: the progress values and texts in order,
// the answers to the panel's first requests (the state folder, a constant), and the audio device
// node that only standalone mode has.
#include "EngineObjectTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "engine/StartupProgress.h"

namespace EngineObjectTest {
namespace {

const std::vector<std::string>& kProgress = expectedStartupProgress();

bool hasAudioDeviceControl(const PanelSession& panel) {
  for (const PanelFrame& frame : panel.frames())
    if (frame.path.rfind("/Engine/AudioDeviceControl/", 0) == 0)
      return true;
  return false;
}

TEST_F(EngineObjectTest, PanelFollowsTheStartUpAndReadsTheStateFolderAndTheConstants) {
  struct Case {
    const char* name;
    bool standalone;
  };
  for (const Case& test : {Case{"foreign mixer", false}, Case{"standalone", true}}) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(open(), kRWOK);
    if (test.standalone)
      library().setAudioDeviceManager(&hostManager);
    PanelSession panel;
    ASSERT_TRUE(panel.waitForStartup());
    EXPECT_EQ(progressEvents(panel.frames()), kProgress);

    panel.request("/Engine/Locations/StatePath");
    panel.request("/Constants/NumFX");
    ASSERT_NE(panel.waitForFrame([](const PanelFrame& frame) {
      return frame.type == StateMessageState && frame.path == "/Constants/NumFX";
    }),
              nullptr);
    EXPECT_EQ(panel.lastText("/Engine/Locations/StatePath"), stateFolder());
    EXPECT_EQ(panel.lastText("/Constants/NumFX"), "2");
    EXPECT_EQ(panel.lastSwitch("/Engine/Standalone"), test.standalone ? 1 : 0);
    EXPECT_EQ(hasAudioDeviceControl(panel), test.standalone);
    EXPECT_EQ(components->log.countStarting("factory.createDeckControls deck=3 fx=2"), 1);
    EXPECT_EQ(components->log.countStarting("factory.createSamplerRack samplers=3"), 1);
    components->log.clear();
    close();
  }
}

}  // namespace
}  // namespace EngineObjectTest
