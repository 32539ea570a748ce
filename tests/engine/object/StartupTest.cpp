// The real engine object's start-up as the panel sees it: the progress values and texts in order,
// the answers to the panel's first requests (the state folder, a constant), and the audio device
// node that only standalone mode has.
#include "EngineObjectTestSupport.h"
#include "common/state/translators/ControllerStateHeader.h"

namespace EngineObjectTest {
namespace {

// Compared as a whole and in order, so a step that is added, dropped or moved fails the test. The
// value 0.300 comes twice because deck 0 repeats the control layer's value; each later deck adds
// 0.025, up to 0.375 for deck 3.
const std::vector<std::string> kProgress = {
    "text Starting engine ...",
    "value 0.100",
    "text Creating engine ...",
    "value 0.200",
    "text Creating control layer ...",
    "value 0.300",
    "text Initializing Assignment system ...",
    "text Creating deck ... 0",
    "value 0.300",
    "text Creating deck ... 1",
    "value 0.325",
    "text Creating deck ... 2",
    "value 0.350",
    "text Creating deck ... 3",
    "value 0.375",
    "text Creating samplers ...",
    "value 0.400",
    "text Creating assignments infrastructure ...",
    "value 0.500",
    "text Initializing MIDI subsystem ...",
    "value 0.600",
    "text Creating managers ...",
    "value 0.700",
    "text Creating DSP ...",
    "value 0.750",
    "text Starting Velk Engine ...",
    "value 0.800",
    "text Updating observers ...",
    "value 0.900",
    "text Initializing audio device manager ...",
    "value 0.950",
    "text Success",
    "value 1.000",
};

// The trailing slash in the prefix means that only frames of the node's children count. Only
// frames already collected are searched, so the caller has to wait for a late enough frame first.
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
  // Each round opens the device anew and has its own panel, so frames of the first round cannot
  // satisfy the checks of the second.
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
    // Only the answer to the second request is awaited: both go out on pipe 0, and the state
    // folder's answer is expected to arrive ahead of this one. The type check keeps other kinds of
    // frames for the constant from ending the wait.
    ASSERT_NE(panel.waitForFrame([](const PanelFrame& frame) {
      return frame.type == StateMessageState && frame.path == "/Constants/NumFX";
    }),
              nullptr);
    EXPECT_EQ(panel.lastText("/Engine/Locations/StatePath"), stateFolder());
    EXPECT_EQ(panel.lastText("/Constants/NumFX"), "2");
    // A missing frame would give -1, so the 0 of the first case needs a frame that really says
    // off.
    EXPECT_EQ(panel.lastSwitch("/Engine/Standalone"), test.standalone ? 1 : 0);
    EXPECT_EQ(hasAudioDeviceControl(panel), test.standalone);
    // Decks count from 0, so deck=3 is the last of four. The fx=2 and samplers=3 come from the
    // constants file that the fixture writes.
    EXPECT_EQ(components->log.count("factory.createDeckControls deck=3 fx=2"), 1);
    EXPECT_EQ(components->log.count("factory.createSamplerRack samplers=3"), 1);
    // Without this the second round would find the first round's entries too, and the counts of 1
    // would fail.
    components->log.clear();
    close();
  }
}

}  // namespace
}  // namespace EngineObjectTest
