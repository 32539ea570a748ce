// The engine object's quit and its own properties, built into the test: the quit's order (plug-in
// hosts, sampler auto-save, state file, assignments), its 20-tick countdown and how it ends in
// standalone mode and under a foreign mixer, the state file, the mixing mode and the VST editor
// windows' permission.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include "EngineTestHarness.h"
#include "common/state/StateDeSerializer.h"
#include "fakes/FakeAudioDeviceManager.h"
#include "fakes/FakeVstEffect.h"
#include "fakes/WarningCapture.h"

namespace EngineTest {
namespace {

// A plug-in effect in a deck's VST place that notes its host's shutdown in the shared log.
class LoggedVstEffect : public FakeVstEffect {
public:
  // The deck number goes into the recorded line, so the order in which the quit shuts the four
  // hosts down can be read from the shared log.
  LoggedVstEffect(CallLog& log, int deck) : FakeVstEffect(log, "vst" + std::to_string(deck)), _log(log), _deck(deck) {}
  void shutdownHost() override { _log.recordLine("vst" + std::to_string(_deck) + ".shutdownHost"); }

private:
  CallLog& _log;
  const int _deck;
};

// Notes the on and off of a property in the shared log, with whether the state file exists then.
class LoggedSwitch : public Property::Observer {
public:
  // Observing starts here, so the property must exist already and only later changes are noted.
  // The path is kept as a bare pointer and must outlive the switch, as the string literals passed
  // in do; the name is copied.
  LoggedSwitch(EngineHarness& harness, const char* path, const char* name)
      : _harness(harness), _path(path), _name(name) {
    harness.property(path)->addObserver(this);
  }
  // The disk is looked at during the notification itself, so each line dates the change against
  // the save: "savestate on file" means the file was already written when this observer heard of
  // the switch.
  void stateChanged(Property*) override {
    const bool file = QFileInfo::exists(_harness.stateFolder() + "/VelkEngineState.xml");
    _harness.components->log.recordLine(_name + (_harness.isOn(_path) ? " on" : " off") + (file ? " file" : " nofile"));
  }

private:
  EngineHarness& _harness;
  const char* _path;
  std::string _name;
};

// A started engine with a plug-in effect on each deck and the samplers' auto-save switch.
struct QuitFixture {
  explicit QuitFixture(AudioDeviceManagerInterface* manager) : harness(options(manager)) {
    harness.startUp();
    RecordingAudioDevice* device = harness.components->device;
    for (int deck = 0; deck < 4; ++deck)
      device->decks[deck]->vstSlot = std::make_shared<LoggedVstEffect>(harness.components->log, deck);
    // The sampler rack's auto-save, as that node makes it.
    harness.map()->createProperty("/Engine/Samplers/AutoSave",
                                  ActionHoldTranslator::createInitialState(false, false, "", ""), true);
    // The switch looks its property up by path and attaches to it at once, which is why the
    // property is created just before.
    autoSave = std::make_unique<LoggedSwitch>(harness, "/Engine/Samplers/AutoSave", "autosave");
    saveState = std::make_unique<LoggedSwitch>(harness, "/Engine/SaveState", "savestate");
    // What the start-up recorded is dropped, so quitCalls() begins with the quit.
    harness.components->log.clear();
  }
  // Static because it runs while the harness member is still being built. A null manager gives the
  // foreign mixer case, any other the standalone one.
  static HarnessOptions options(AudioDeviceManagerInterface* manager) {
    HarnessOptions options;
    options.hostManager = manager;
    return options;
  }
  // Leaves out the audio device's own lines: rfind with position 0 matches only at the start, so
  // "device.setMasterDeck 0" goes and "vst0.shutdownHost" stays.
  std::vector<std::string> quitCalls() const {
    std::vector<std::string> calls;
    for (const std::string& call : harness.components->log.lines())
      if (call.rfind("device.", 0) != 0)
        calls.push_back(call);
    return calls;
  }

  // Declared first and so destroyed last: the switches below hold a reference to the harness and
  // observe its properties.
  EngineHarness harness;
  std::unique_ptr<LoggedSwitch> autoSave;
  std::unique_ptr<LoggedSwitch> saveState;
};

// The auto-save goes on and off again before the state file exists, so whatever it changes in the
// state can still get into that file; the assignments come last.
const std::vector<std::string> kQuitOrder = {
    "vst0.shutdownHost",   "vst1.shutdownHost", "vst2.shutdownHost",  "vst3.shutdownHost",      "autosave on nofile",
    "autosave off nofile", "savestate on file", "savestate off file", "cdh.saveAllAssignments",
};

TEST(EngineQuit, StandaloneQuitSavesOnceAndStopsTheHostsDevice20TicksLater) {
  FakeAudioDeviceManager manager;
  QuitFixture fixture(&manager);
  EngineHarness& harness = fixture.harness;
  // The saving happens inside this call, so the full order is in the log before any tick; only the
  // ending waits for the countdown.
  harness.setOn("/Engine/Quit", true);
  EXPECT_EQ(fixture.quitCalls(), kQuitOrder);
  EXPECT_TRUE(harness.engine->isQuitting());
  ilx::RefPtr<StateDeSerializer> stored(
      new StateDeSerializer(harness.stateFolder() + "/VelkEngineState.xml", nullptr, QString()));
  EXPECT_TRUE(stored->isValid()) << "the state file loads back";

  harness.ticks(19);
  EXPECT_EQ(harness.device->calls.count("releaseAudioDeviceManager"), 0);
  harness.ticks(1);
  EXPECT_EQ(harness.device->calls.count("releaseAudioDeviceManager"), 1);
  EXPECT_EQ(manager.log.count("manager.stopAndCloseDevice"), 1);
  // Ticks well past the end show that the countdown stops at zero and doesn't close the device a
  // second time.
  harness.ticks(30);
  EXPECT_EQ(manager.log.count("manager.stopAndCloseDevice"), 1);
}

TEST(EngineQuit, ASecondQuitOnlyRestartsTheCountdown) {
  FakeAudioDeviceManager manager;
  QuitFixture fixture(&manager);
  EngineHarness& harness = fixture.harness;
  harness.setOn("/Engine/Quit", true);
  harness.ticks(15);
  // Going off first makes the next on a change again.
  harness.setOn("/Engine/Quit", false);
  harness.components->log.clear();
  harness.setOn("/Engine/Quit", true);
  EXPECT_TRUE(fixture.quitCalls().empty()) << "nothing is saved again";
  // 15 ticks of the first countdown have passed, so without a restart the device would stop at the
  // 5th of these.
  harness.ticks(19);
  EXPECT_EQ(manager.log.count("manager.stopAndCloseDevice"), 0);
  harness.ticks(1);
  EXPECT_EQ(manager.log.count("manager.stopAndCloseDevice"), 1);
}

TEST(EngineQuit, UnderAForeignMixerTheQuitAsksThePanelToQuit) {
  QuitFixture fixture(nullptr);
  EngineHarness& harness = fixture.harness;
  // Before the engine's own quit the mixer cannot make the panel quit.
  EXPECT_EQ(harness.device->quitPanelApp(), 107);
  EXPECT_FALSE(harness.isOn("/Engine/GuiQuit"));

  harness.setOn("/Engine/Quit", true);
  EXPECT_EQ(fixture.quitCalls(), kQuitOrder);
  harness.ticks(19);
  EXPECT_FALSE(harness.isOn("/Engine/GuiQuit"));
  harness.ticks(1);
  // The first entry is the call made above, before the quit; the second is the engine's own at the
  // 20th tick.
  EXPECT_EQ(harness.device->calls.starting("quitPanelApp"),
            (std::vector<std::string>{"quitPanelApp 107", "quitPanelApp 1"}));
  EXPECT_TRUE(harness.isOn("/Engine/GuiQuit"));
  EXPECT_EQ(harness.device->calls.count("releaseAudioDeviceManager"), 0);
}

TEST(EngineQuit, MixerModeSwitchesInternalAndHostMixing) {
  struct Case {
    const char* name;
    bool standalone;
    bool internal;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"standalone, external", true, false, {"device.setInternalMixer false", "device.setHostMixing false"}},
      {"foreign mixer, external", false, false, {"device.setInternalMixer false", "device.setHostMixing true"}},
      {"foreign mixer, internal", false, true, {"device.setInternalMixer true", "device.setHostMixing false"}},
  };
  // Host mixing is expected only where a foreign mixer drives the engine and the mode is external.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    FakeAudioDeviceManager manager;
    HarnessOptions options;
    options.hostManager = test.standalone ? &manager : nullptr;
    EngineHarness harness(options);
    harness.startUp();
    // The internal case needs a change to on, so the switch goes off first; the clear below drops
    // the calls this makes.
    if (test.internal)
      harness.setOn("/Engine/MixerMode", false);
    harness.components->log.clear();
    harness.setOn("/Engine/MixerMode", test.internal);
    EXPECT_EQ(harness.components->log.starting("device.set"), test.calls);
  }
}

TEST(EngineQuit, WindowActivityChangesLeadToOneWindowUpdateAfterTheLast) {
  EngineHarness harness;
  harness.startUp();
  RecordingAudioDevice* device = harness.components->device;
  device->log.clear();
  QElapsedTimer clock;
  clock.start();
  for (bool active : {true, false, true}) {
    harness.setOn("/Engine/GuiWindowActiveState", active);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // The three changes must fit within the usual 120 ms delay, or an update for the first could run
  // before the last and the count below would mean nothing.
  EXPECT_LT(clock.elapsed(), 100);
  const qint64 lastChange = clock.elapsed();
  // Waits well beyond the delay, so a second update would show up in the count too.
  while (clock.elapsed() < lastChange + 300)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(device->log.count("deck0.setVstWindowAllowed"), 1);
  EXPECT_EQ(device->log.last("deck3.setVstWindowAllowed").args, std::vector<double>{1.0}) << "the panel is active";
}

TEST(EngineQuit, APluginWindowCheckRunsWhenAskedOrAfterTheUsualDelay) {
  EngineHarness harness;
  harness.startUp();
  RecordingAudioDevice* device = harness.components->device;
  for (int ms : {0, -1}) {
    device->log.clear();
    QElapsedTimer clock;
    clock.start();
    harness.engine->scheduleVstWindowCheck(ms);
    // The 5 second limit turns a check that never comes into a failed count instead of a hang.
    while (device->log.count("deck0.setVstWindowAllowed") == 0 && clock.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(device->log.count("deck0.setVstWindowAllowed"), 1) << ms;
    // The usual 120 ms (a coarse timer: up to 5 % early).
    if (ms < 0) {
      // 5 % off 120 ms is 114, so 100 leaves some room.
      EXPECT_GE(clock.elapsed(), 100);
    }
  }
}

TEST(EngineQuit, SaveStateWritesTheStateFileAndAFailedSaveIsReported) {
  EngineHarness harness;
  harness.startUp();
  const QString file = harness.stateFolder() + "/VelkEngineState.xml";
  // Shows that the file found below comes from this save and not from the start-up.
  ASSERT_FALSE(QFileInfo::exists(file));
  harness.setOn("/Engine/SaveState", true);
  EXPECT_TRUE(QFileInfo(file).isFile());
  harness.setOn("/Engine/SaveState", false);

  // A folder in the file's place: the save cannot replace it.
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir().mkpath(file));
  // Installed after the harness, because with debug output off the engine puts in a handler that
  // discards messages, and a capture made earlier would see none.
  WarningCapture warnings;
  harness.setOn("/Engine/SaveState", true);
  EXPECT_TRUE(warnings.warnings().contains("VelkEngine: the engine state could not be saved to " + file +
                                           "; the previous file is kept"))
      << warnings.warnings().join("\n").toStdString();
  // The failed save leaves what stood at the path untouched.
  EXPECT_TRUE(QFileInfo(file).isDir());
}

}  // namespace
}  // namespace EngineTest
