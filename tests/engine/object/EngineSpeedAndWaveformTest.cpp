// The deck speed parts, the master's tap tempo and the waveform node as the program's factory makes
// them during the engine's start-up: where their states lie, which of them the state file keeps, a
// master tempo tapped in, and the node that serves pipe 3.
#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>

#include "EngineTestHarness.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/device/VelkComponentFactory.h"
#include "engine/object/EngineParts.h"
#include "tests/engine/controls/EngineClock.h"

namespace EngineTest {
namespace {

/// The recording parts, with the program's own deck, master and waveform nodes.
class ProgramSpeedFactory : public RecordingComponentFactory {
public:
  using RecordingComponentFactory::RecordingComponentFactory;
  void createDeckControls(VelkEngine* engine, VelkNode* deckNode, int deck, int numFx, EngineListener* listener,
                          StateMap* stateMap, VelkTimer* timer) override {
    _program.createDeckControls(engine, deckNode, deck, numFx, listener, stateMap, timer);
  }
  void createMasterControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
                           bool standalone) override {
    _program.createMasterControl(engine, listener, stateMap, timer, standalone);
  }
  ilx::RefPtr<WaveFormControlInterface> createWaveFormControl(VelkEngine* engine, EngineListener* listener,
                                                              StateMap* stateMap,
                                                              ReWireDeviceInterface* device) override {
    return _program.createWaveFormControl(engine, listener, stateMap, device);
  }

private:
  VelkComponentFactory _program;
};

HarnessOptions programOptions() {
  HarnessOptions options;
  options.factory = [](std::shared_ptr<EngineComponentRecord> record) { return new ProgramSpeedFactory(record); };
  return options;
}

QStringList listed(EngineHarness& harness, const char* path) {
  Property* children = harness.property(path);
  return children && children->childListTranslator() ? children->childListTranslator()->children() : QStringList();
}

TEST(EngineSpeedAndWaveform, TheSpeedStatesComeFirstInEachDeckAndTheWaveformNodeExists) {
  EngineHarness harness(programOptions());
  harness.startUp();
  ASSERT_TRUE(harness.engine->isInitialised());
  const QStringList speed = {"Speed",
                             "SpeedRange",
                             "CurrentBPM",
                             "TempoMultiplier",
                             "FlattenTempo",
                             "ExternalPlatterSpeed",
                             "ExternalPlatterPhaseMove",
                             "Reverse",
                             "ExternalPlatterControlled",
                             "ControlMode",
                             "Play"};
  for (const char* path : {"/Engine/Deck1/Deck/children", "/Engine/Deck4/Deck/children"})
    EXPECT_EQ(listed(harness, path).mid(0, speed.size()), speed)
        << path << " then the scratch wheel's, then the play and cue states";
  EXPECT_NE(harness.engine->getChild("WaveForm"), nullptr);
  EXPECT_TRUE(listed(harness, "/Engine/children").contains("WaveForm"));
}

TEST(EngineSpeedAndWaveform, TheStateFileWrittenAtQuitKeepsTheSpeedSettings) {
  EngineHarness harness(programOptions());
  harness.startUp();
  Velk::setUnnormalized(harness.property("/Engine/Deck2/Deck/Speed"), 3.0f);
  harness.setOn("/Engine/Quit", true);
  QFile stored(harness.stateFolder() + "/VelkEngineState.xml");
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  const QByteArray text = stored.readAll();
  for (const char* name : {"Speed", "SpeedRange", "CurrentBPM", "TempoMultiplier", "FlattenTempo"})
    EXPECT_TRUE(text.contains(QByteArray("\"") + name + "\"")) << name << " is missing from\n"
                                                               << text.left(2000).toStdString();
  EXPECT_FALSE(text.contains("\"SpeedState\"")) << "only the saved states";
}

TEST(EngineSpeedAndWaveform, TappingTheMasterTempoHalfASecondApartSets120) {
  EngineHarness harness(programOptions());
  harness.startUp();
  Property* tap = harness.property("/Engine/Master/TapMasterTempo");
  ASSERT_NE(tap, nullptr);
  VelkTimer& timer = *harness.engine->timer();
  // Between blocks the engine time follows the wall clock: a tap is stamped after the blocks that
  // came before it (no audio ran before them), at most as late as the time read right after its
  // press; the tempo may lie off by what the largest such lag allows.
  double engineTime = 0.0;
  double maxLag = 0.0;
  for (int n = 0; n < 2; ++n) {
    advanceEngineTime(timer, 0.5);
    engineTime += 0.5;
    Velk::setSwitch(tap, true);
    Velk::setSwitch(tap, false);
    maxLag = std::max(maxLag, timer.time() - engineTime);
  }
  EXPECT_NEAR(Velk::unnormalizedValue(harness.property("/Engine/Master/MasterTempo")), 120.0f, 0.011 + 240.0 * maxLag);
}

}  // namespace
}  // namespace EngineTest
