// The engine's start-up, run by an engine object built into the test: the progress it reports (each
// step followed by a tick), the parts it creates in each step, the counts it takes from the
// constants file, the difference between standalone mode and a foreign mixer, and the stored state
// that applies only until it is done.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cmath>

#include "EngineTestHarness.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "engine/StartupProgress.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/object/EngineStartup.h"
#include "fakes/FakeAudioDeviceManager.h"
#include "fakes/PanelFrames.h"
#include "fakes/WarningCapture.h"

namespace EngineTest {
namespace {

// One expected tick: the progress value and the text that the panel's two start-up properties hold
// while it runs.
struct Step {
  double value;
  const char* text;
};

// Every tick of the start-up with the progress it showed; "Updating observers ..." runs one tick
// more of its own.
const Step kTicks[] = {
    {0.1, "Creating engine ..."},
    {0.2, "Creating control layer ..."},
    {0.3, "Initializing Assignment system ..."},
    {0.3, "Creating deck ... 0"},
    {0.325, "Creating deck ... 1"},
    {0.35, "Creating deck ... 2"},
    {0.375, "Creating deck ... 3"},
    {0.4, "Creating samplers ..."},
    {0.5, "Creating assignments infrastructure ..."},
    {0.6, "Initializing MIDI subsystem ..."},
    {0.7, "Creating managers ..."},
    {0.75, "Creating DSP ..."},
    {0.8, "Starting Velk Engine ..."},
    {0.9, "Updating observers ..."},
    {0.9, "Updating observers ..."},
    {0.95, "Initializing audio device manager ..."},
    {1.0, "Success"},
};

// A hook on the device samples both progress properties at every tick, so the test sees what was
// set at the moment a tick ran, not just the final values.
TEST(EngineStartup, EachProgressStepIsFollowedByATickInOrder) {
  EngineHarness harness;
  std::vector<std::pair<float, QString>> seen;
  std::vector<bool> initialisedAtTick;
  // The hook holds references to locals that die before the harness; that works because the
  // harness's destructor clears the hook before it takes the engine down.
  harness.device->onTick = [&] {
    seen.emplace_back(harness.value("/Engine/StartupProgress"), harness.text("/Engine/StartupProgressInfo"));
    initialisedAtTick.push_back(harness.engine->isInitialised());
  };
  // This text is there before the panel connects, so it belongs to no step of the table.
  EXPECT_EQ(harness.text("/Engine/StartupProgressInfo"), "Starting engine ...");
  harness.startUp();

  // The tick that started it comes first; the start-up's own follow.
  ASSERT_EQ(seen.size(), std::size(kTicks) + 1);
  // The table's 17 entries need 18 recorded ticks: seen[0] is the idle call made by startUp(), and
  // entry i is found at seen[i + 1].
  for (size_t i = 0; i < std::size(kTicks); ++i) {
    // The property holds a float and the table doubles, so a value such as 0.325 matches only
    // within a tolerance.
    EXPECT_NEAR(seen[i + 1].first, kTicks[i].value, 1e-6) << "tick " << i;
    EXPECT_EQ(seen[i + 1].second, kTicks[i].text) << "tick " << i;
  }
  // Initialised in the step before "Success", and only then.
  EXPECT_FALSE(initialisedAtTick[std::size(kTicks) - 1]);
  // Index 17 is the "Success" tick; index 16, checked just above, is "Initializing audio device
  // manager ...".
  EXPECT_TRUE(initialisedAtTick[std::size(kTicks)]);
  EXPECT_TRUE(harness.engine->isInitialised());
  EXPECT_FALSE(harness.engine->isStarting());
}

// Ticks show only the finished pair of values, so the order inside a step is read from the frames
// sent to the panel.
TEST(EngineStartup, PanelSeesValueBeforeTextInTheFirstStepsAndTextBeforeValueAfterwards) {
  EngineHarness harness;
  // Drops the frames queued while the harness was built, so the list below starts with the
  // start-up's own.
  harness.device->takeFrames(0);
  harness.startUp();
  // The panel's view: which of the two properties changed, in the order the frames went out.
  std::vector<std::string> events;
  // Frames for other paths are skipped; the relative order of the two progress properties is kept.
  for (const PanelFrame& frame : PanelFrames::readAll(harness.device->takeFrames(0))) {
    if (frame.path == "/Engine/StartupProgressInfo") {
      events.push_back("text " + frame.text().toStdString());
    } else if (frame.path == "/Engine/StartupProgress" && frame.type == StateMessageSetViaTranslator &&
               frame.state.type() == TranslatorCommand::NormalizedSetValue) {
      char value[16];
      // Three decimals keep neighbouring deck steps apart, 0.325 and 0.350 for instance, and give
      // a fixed text to compare.
      std::snprintf(value, sizeof value, "%.3f", frame.state.read<float>(8));
      events.push_back(std::string("value ") + value);
    }
  }
  // The first text is set before the unit under test starts reporting.
  const std::vector<std::string> expected(expectedStartupProgress().begin() + 1, expectedStartupProgress().end());
  EXPECT_EQ(events, expected);
}

// Every recorded call of interest is tagged with the progress text shown when it was made, so one
// list checks the calls, their order and the step they fall in.
TEST(EngineStartup, EachPartIsCreatedInItsStepInOrder) {
  EngineHarness harness;
  std::vector<std::string> calls;
  harness.components->onCall = [&](const std::string& call) {
    // rfind with position 0 can match at the start of the string only, which makes each of these a
    // prefix test.
    const bool ofInterest = call.rfind("factory.", 0) == 0 || call.rfind("cdh.", 0) == 0 ||
                            call.rfind("vstManager.", 0) == 0 || call.rfind("sequencer.setFreewheelOnStop", 0) == 0 ||
                            call.rfind("device.setAudioFormat", 0) == 0;
    if (ofInterest)
      calls.push_back(call + " @ " + harness.text("/Engine/StartupProgressInfo").toStdString());
  };
  harness.startUp();
  // User data lies under the harness's XDG_DATA_HOME folder, while the application folder comes
  // from the "ApplicationPath" setting; the expected paths mix both.
  const std::string locations = harness.root.filePath("data/Corvane/Velk").toStdString();
  const std::string app = harness.applicationFolder().toStdString();
  // The counts fx=4 and samplers=8 come from the harness's default constants text. A call made
  // before a step sets its text carries the previous step's text, which is why the first two still
  // show "Starting engine ...".
  const std::vector<std::string> expected = {
      "factory.createVstManager @ Starting engine ...",
      "factory.createProcessSingletons @ Starting engine ...",
      "factory.createAssignmentLearner " + app + "/AssignmentFiles @ Initializing Assignment system ...",
      "factory.createDeckControls deck=0 fx=4 @ Creating deck ... 0",
      "factory.createDeckControls deck=1 fx=4 @ Creating deck ... 1",
      "factory.createDeckControls deck=2 fx=4 @ Creating deck ... 2",
      "factory.createDeckControls deck=3 fx=4 @ Creating deck ... 3",
      "factory.createSamplerRack samplers=8 @ Creating samplers ...",
      "factory.createMasterControl standalone=false @ Creating samplers ...",
      "factory.createHyperFxControl @ Creating samplers ...",
      "factory.createWaveFormControl @ Creating samplers ...",
      "factory.createSequencer @ Initializing MIDI subsystem ...",
      "factory.createControllerDeviceHandler standalone=false @ Initializing MIDI subsystem ...",
      "cdh.setAssignmentPath " + app + "/AssignmentFiles @ Initializing MIDI subsystem ...",
      "cdh.setUserAssignmentPath " + locations + "/UserAssignmentFiles @ Initializing MIDI subsystem ...",
      "cdh.setTranslatorPath " + app + " @ Initializing MIDI subsystem ...",
      "factory.createDevice @ Creating DSP ...",
      "sequencer.setFreewheelOnStop false @ Creating DSP ...",
      "factory.createSnapshotControl " + locations + "/Snapshots @ Creating DSP ...",
      "device.setAudioFormat rate=44100 block=8192 @ Starting Velk Engine ...",
      // The preference "MIDIStopBehaviour" reaches the sequencer when the tree tells its states.
      "sequencer.setFreewheelOnStop false @ Updating observers ...",
      "cdh.analyzeMidiDevices true @ Updating observers ...",
      "cdh.createReWireMidiDevice @ Updating observers ...",
      "vstManager.setStarted true @ Success",
  };
  // The whole list is compared, so adding, dropping or moving a call with one of these prefixes in
  // the start-up means updating it.
  EXPECT_EQ(calls, expected);

  // The engine's child list: the core's nodes and listed properties, in the order they were made.
  const QStringList children = {
      "Locations", "VelkInitialized", "Browser", "Preferences",          "Deck1",  "Deck2",    "Deck3",
      "Deck4",     "Sequencer",       "ToolBar", "GuiWindowActiveState", "GuiPid", "MixerMode"};
  // The recording factory's parts add no entries here; with the program's factory, nodes such as
  // "Samplers" or "Snapshots" join this list.
  EXPECT_EQ(harness.property("/Engine/children")->childListTranslator()->children(), children);
  EXPECT_EQ(harness.engine->getChild("ControlStates"), nullptr) << "made, not listed";
  for (int input = 1; input <= 4; ++input)
    EXPECT_NE(harness.engine->getChild("Preferences")->getChild("CalibrationControl" + std::to_string(input)), nullptr);
}

// The harness opens the engine with 48000 and 1024; the later info with 96000 and 512 replaces
// both before the device exists, and the device is told once.
TEST(EngineStartup, SampleRateAndBlockOfTheLatestAudioInfoReachTheDevice) {
  HarnessOptions options;
  options.sampleRate = 48000;
  options.maxBlock = 1024;
  EngineHarness harness(options);
  // This has to come before startUp(), since the format is handed over during the "Starting Velk
  // Engine ..." step.
  harness.engine->setAudioInfo(RWAudioInfo{12, 96000, 512});
  harness.startUp();
  EXPECT_EQ(harness.components->log.starting("device.setAudioFormat"),
            std::vector<std::string>{"device.setAudioFormat rate=96000 block=512"});
  EXPECT_DOUBLE_EQ(harness.engine->sampleRate(), 96000.0);
}

// Samplers are limited to 0..128 and effects to 0..4. A number outside its range is clamped with a
// warning, while a missing or unreadable one silently gives 0 samplers and 4 effects.
TEST(EngineStartup, CountsFromTheConstantsFileAreClampedToWhatCanBeBuilt) {
  struct Case {
    const char* name;
    QByteArray constants;
    int samplers;
    int fx;
    QStringList warnings;
  };
  // A null QByteArray makes the harness write no constants file at all, which differs from a file
  // with unusable text.
  const Case cases[] = {
      {"both given", "/Constants/NumSamplers 6\n/Constants/NumFX 2\n", 6, 2, {}},
      {"no constants file", QByteArray(), 0, 4, {}},
      {"not numbers", "/Constants/NumSamplers many\n/Constants/NumFX some\n", 0, 4, {}},
      {"negative",
       "/Constants/NumSamplers -3\n/Constants/NumFX -1\n",
       0,
       0,
       {"EngineStartup: /Constants/NumSamplers is -3; 0 is used", "EngineStartup: /Constants/NumFX is -1; 0 is used"}},
      {"too many",
       "/Constants/NumSamplers 100000\n/Constants/NumFX 6\n",
       EngineStartup::kMaxSamplers,
       4,
       {"EngineStartup: /Constants/NumSamplers is 100000; 128 is used",
        "EngineStartup: /Constants/NumFX is 6; 4 is used"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    HarnessOptions options;
    options.constants = test.constants;
    EngineHarness harness(options);
    // Capturing begins after the harness is built, so warnings from its construction stay out.
    WarningCapture warnings;
    harness.startUp();
    EXPECT_EQ(harness.engine->engineWrapper()->samplerCount(), test.samplers);
    const CallLog& calls = harness.components->log;
    EXPECT_EQ(calls.countStarting("factory.createSamplerRack samplers=" + std::to_string(test.samplers)), 1);
    EXPECT_EQ(calls.countStarting("factory.createDeckControls deck=0 fx=" + std::to_string(test.fx)), 1);
    // Other parts may warn as well; the prefix keeps just the start-up's own lines, in order.
    QStringList clamps;
    for (const QString& line : warnings.warnings())
      if (line.startsWith("EngineStartup:"))
        clamps << line;
    EXPECT_EQ(clamps, test.warnings);
  }
}

// The first debug line names the state file the start-up reads, as one path.
TEST(EngineStartup, TheFirstStepLogsThePathOfTheStateFile) {
  // The path is compared as one string, so a doubled or missing separator between folder and file
  // name fails the test.
  EngineHarness harness;
  WarningCapture log;
  harness.startUp();
  const QString expected = "Processing StateFile from " + harness.engine->stateFolder() + "/VelkEngineState.xml";
  EXPECT_TRUE(log.debugLines().contains(expected)) << log.debugLines().join("\n").toStdString();
}

// A host audio device manager on the device is what selects standalone mode; both modes run
// through the same checks with opposite expectations.
TEST(EngineStartup, StandaloneModeGetsTheAudioDeviceNodeAndAForeignMixerTheReWireMidiDevice) {
  struct Case {
    const char* name;
    bool standalone;
  };
  for (const Case& test : {Case{"foreign mixer", false}, Case{"standalone", true}}) {
    SCOPED_TRACE(test.name);
    // Declared before the harness so that it outlives the device, which holds a plain pointer to
    // it.
    FakeAudioDeviceManager manager;
    HarnessOptions options;
    options.hostManager = test.standalone ? &manager : nullptr;
    EngineHarness harness(options);
    harness.startUp();
    EXPECT_EQ(harness.engine->isStandalone(), test.standalone);
    EXPECT_EQ(harness.isOn("/Engine/Standalone"), test.standalone);
    EXPECT_EQ(harness.engine->getChild("AudioDeviceControl") != nullptr, test.standalone);
    // The ReWire MIDI device belongs to the foreign mixer case, so standalone mode must make no
    // such call.
    EXPECT_EQ(harness.components->log.count("cdh.createReWireMidiDevice"), test.standalone ? 0 : 1);
    EXPECT_EQ(harness.components->log.countStarting(std::string("factory.createMasterControl standalone=") +
                                                    (test.standalone ? "true" : "false")),
              1);
  }
}

// The detection trigger ends up in the same state as the preference, which shows whether the
// start-up fired it.
TEST(EngineStartup, KnownDevicesAreDetectedWhenThePreferenceIsOn) {
  for (bool autoSetup : {true, false}) {
    SCOPED_TRACE(autoSetup ? "on" : "off");
    EngineHarness harness;
    // The controller device handler's detection trigger, as that node makes it.
    harness.map()->createProperty("/Engine/ControllerDevicesControl/AutoDetect",
                                  ActionTriggerTranslator::createInitialState(false, false, "", ""), true);
    // The preference is switched in the middle of the start-up, at the call that creates the
    // assignment learner. It must exist by then, because setOn() asserts that, and it must be read
    // later than that.
    harness.components->onCall = [&](const std::string& call) {
      if (call.rfind("factory.createAssignmentLearner", 0) == 0)
        harness.setOn("/Engine/Preferences/AutoSetupKnownDevices", autoSetup);
    };
    harness.startUp();
    EXPECT_EQ(harness.isOn("/Engine/ControllerDevicesControl/AutoDetect"), autoSetup);
  }
}

// Asks isCloseOK() at every tick, so the answer is known before, during and after the start-up.
TEST(EngineStartup, CloseIsRefusedWhileItRunsAndDecidedByTheQuitAfterwards) {
  EngineHarness harness;
  EXPECT_TRUE(harness.engine->isCloseOK()) << "before the start-up";
  std::vector<bool> answers;
  harness.device->onTick = [&] { answers.push_back(harness.engine->isCloseOK()); };
  harness.startUp();
  // As with the progress test, one answer comes from the tick that starts it and 17 from the
  // start-up itself.
  ASSERT_EQ(answers.size(), std::size(kTicks) + 1);
  // The hook's first answer still counts as before the start-up, so closing is allowed there.
  EXPECT_TRUE(answers.front()) << "the tick that starts it";
  for (size_t i = 1; i < answers.size(); ++i)
    EXPECT_FALSE(answers[i]) << "tick " << i;
  // Removes the hook once its answers are checked, so later ticks add nothing to the vector.
  harness.device->onTick = nullptr;
  // A foreign mixer may not close before the engine's own quit.
  EXPECT_FALSE(harness.engine->isCloseOK());
  // Refusing the close must not by itself leave the panel's quit switch on.
  EXPECT_FALSE(harness.isOn("/Engine/GuiQuit"));
}

// Two conditions are checked on one engine: ticks without panelConnected() create nothing, and
// after close() even a connected panel and a tick create nothing.
TEST(EngineStartup, NothingStartsWithoutThePanelAndAClosedEngineStaysIdle) {
  EngineHarness harness;
  harness.ticks(5);
  EXPECT_FALSE(harness.engine->isInitialised());
  EXPECT_EQ(harness.components->log.countStarting("factory."), 0);

  // Closing twice in a row must be harmless, and the closed state must outlast the connection made
  // by startUp().
  harness.engine->close();
  harness.engine->close();
  harness.startUp();
  EXPECT_FALSE(harness.engine->isInitialised());
  EXPECT_EQ(harness.components->log.countStarting("factory."), 0);
}

// A first engine writes a state file and a second one starts from it. Listed properties made
// before "Success" take the stored values; a forced property and one made afterwards keep their
// initial state.
TEST(EngineStartup, StoredValuesReachListedPropertiesCreatedBeforeSuccessOnly) {
  // Each harness deletes its own folder when it goes, so the file is carried from one to the other
  // in a folder that outlives both.
  QTemporaryDir shared;
  auto stateFile = [&] { return shared.filePath("VelkEngineState.xml"); };
  {
    EngineHarness first;
    first.startUp();
    first.setOn("/Engine/MixerMode", false);
    first.setOn("/Engine/GuiWindowActiveState", true);
    // Created after the first start-up so that the file holds a value "stored" for "Late", which
    // the second engine must then ignore.
    first.engine->createProperty("Late", StringTranslator::createInitialState("stored"), false, false, true);
    // Written directly through the serializer, limited to paths under "/Engine/", so the test
    // doesn't depend on the quit sequence.
    ASSERT_TRUE(StateSerializer(first.map()).write(first.stateFolder() + "/VelkEngineState.xml", "/Engine/"));
    // Copied out while the first harness is alive; its temporary folder is gone at the end of this
    // block.
    ASSERT_TRUE(QFile::copy(first.stateFolder() + "/VelkEngineState.xml", stateFile()));
  }
  EngineHarness second;
  // The stored file is read by the constructor: it must be in place before the engine is made.
  second.engine.reset();
  // QFile::copy neither creates folders nor overwrites an existing file, so the folder is made
  // first and the assertion below catches a file already there.
  QDir().mkpath(second.stateFolder());
  ASSERT_TRUE(QFile::copy(stateFile(), second.stateFolder() + "/VelkEngineState.xml"));
  // The replacement reuses the harness's device and record, so the harness's helpers work on it
  // unchanged.
  second.engine = new VelkEngine(second.device.get(), new RecordingComponentFactory(second.components));
  // Without this the device's idle calls would not reach the new engine, and startUp() would run
  // nothing.
  second.device->attach(second.engine.get());
  second.startUp();
  EXPECT_FALSE(second.isOn("/Engine/MixerMode")) << "listed, not forced: restored";
  EXPECT_TRUE(second.isOn("/Engine/GuiWindowActiveState"));
  EXPECT_FALSE(second.isOn("/Engine/Quit")) << "forced: initial state";
  Property* late =
      second.engine->createProperty("Late", StringTranslator::createInitialState("fresh"), false, false, true);
  // The stored "stored" loses to "fresh" because stored values stop applying once the start-up is
  // done.
  EXPECT_EQ(StringTranslator::stringOf(late->state()), "fresh") << "made after Success";
}

}  // namespace
}  // namespace EngineTest
