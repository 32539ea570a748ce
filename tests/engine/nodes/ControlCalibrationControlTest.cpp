// The four timecode calibration nodes below the preferences: their settings after a first start and
// after a change reach the master section's timecode input of their own deck (through the facade to
// a recording Device), damaged or early changes do not, and the decoder's readings are shown only on
// their deck's node, with the decimals each reading calls for.
#include <gtest/gtest.h>

#include "common/state/StateTestSupport.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/StringListTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlCalibrationControl.h"
#include "engine/nodes/PreferencesControl.h"
#include "fakes/FakeDevice.h"
#include "fakes/WarningCapture.h"

namespace {

/// The preferences node with its four calibration nodes, as the start-up builds them (before the
/// Device exists), and a recording Device that the test binds when it wants the engine reachable.
struct CalibrationTree : ::testing::Test {
  CalibrationTree() {
    listener->setEngineWrapper(wrapper.get());
    preferences = new PreferencesControl(root.get(), listener.get(), map.map.get());
    root->addChildWithValue(preferences.get(), "Node");
    for (int deck = 0; deck < 4; ++deck)
      preferences->addChildWithValue(
          new ControlCalibrationControl(preferences.get(), deck, listener.get(), map.map.get()), "Node");
  }
  void bindDevice() { wrapper->setDevice(device.get()); }
  Property* property(int node, const char* name) {
    return map->getProperty("/Engine/Preferences/CalibrationControl" + std::to_string(node) + "/" + name);
  }
  ilx::RefPtr<StringListTranslator> list(int node, const char* name) {
    return property(node, name)->translatorAs<StringListTranslator>();
  }
  void select(int node, const char* name, const char* entry) {
    list(node, name)->setIndex(list(node, name)->indexOf(entry));
  }
  std::string text(int node, const char* name) { return textOf(property(node, name)).toStdString(); }
  CallLog& log() { return device->log; }

  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<PreferencesControl> preferences;
};

}  // namespace

TEST_F(CalibrationTree, AFirstStartGivesEveryDeckVelkVinylAtMinus15dBAndNoLeadIn) {
  const QStringList listed = preferences->childrenProperty()->childListTranslator()->children();
  for (int node = 1; node <= 4; ++node) {
    EXPECT_TRUE(listed.contains(QString("CalibrationControl%1").arg(node)));
    EXPECT_EQ(list(node, "ControlType")->string(), "Velk Vinyl");
    EXPECT_EQ(list(node, "PowerThreashold(dB)")->entries().size(), 8);
    EXPECT_EQ(list(node, "PowerThreashold(dB)")->string(), "-15");
    EXPECT_EQ(list(node, "LeadIn")->string(), "0");
    EXPECT_EQ(text(node, "Velocity"), "");
  }
  // The settings are saved, the readings are not.
  EXPECT_EQ(property(1, "children")->childListTranslator()->children(),
            (QStringList{"LeadIn", "ControlType", "PowerThreashold(dB)"}));
  EXPECT_TRUE(log().calls().empty());  // no Device yet: nothing reaches the engine

  // The start-up notifies every property again once the Device exists.
  bindDevice();
  map->notifyAllProperties();
  for (int deck = 0; deck < 4; ++deck) {
    SCOPED_TRACE(deck);
    auto reached = [&](const char* id, double value) {
      for (const Call& call : log().calls())
        if (call.id() == id && call.args == std::vector<double>{double(deck), value})
          return true;
      return false;
    };
    EXPECT_TRUE(reached("device.setTimecodeGeneration", 4));
    EXPECT_TRUE(reached("device.setTimecodeThreshold", -15));
    EXPECT_TRUE(reached("device.setLeadIn", 0));
  }
}

TEST_F(CalibrationTree, ASettingReachesTheTimecodeInputOfItsOwnDeck) {
  struct Case {
    int node;
    const char* property;
    const char* entry;
    std::string expectedId;
    std::vector<double> expectedArgs;
  };
  const Case cases[] = {
      {3, "ControlType", "Velk CD", "device.setTimecodeGeneration", {2, 5}},
      {1, "ControlType", "Gen1", "device.setTimecodeGeneration", {0, 1}},
      {4, "ControlType", "Gen3", "device.setTimecodeGeneration", {3, 3}},
      {2, "PowerThreashold(dB)", "0", "device.setTimecodeThreshold", {1, 0}},
      {2, "PowerThreashold(dB)", "-40", "device.setTimecodeThreshold", {1, -40}},
      {1, "LeadIn", "3", "device.setLeadIn", {0, 3}},
      {4, "LeadIn", "5", "device.setLeadIn", {3, 5}},
  };
  bindDevice();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " " + c.entry);
    log().clear();
    select(c.node, c.property, c.entry);
    ASSERT_EQ(log().calls().size(), 1u);
    EXPECT_EQ(log().calls()[0].id(), c.expectedId);
    EXPECT_EQ(log().calls()[0].args, c.expectedArgs);
  }
}

TEST_F(CalibrationTree, ReloadsDamagedSelectionsAndEarlyChangesReachNothing) {
  select(2, "ControlType", "Gen2");  // before the Device exists
  EXPECT_TRUE(log().calls().empty());

  bindDevice();
  // A reload notice (change kind 6) is not a new setting.
  list(2, "ControlType")->setValue(0.0f, 0, ChangeKind::ShowSoftChanged);
  EXPECT_TRUE(log().calls().empty());

  // A selection from outside that lies beyond the list is refused, not handed on as generation 10.
  WarningCapture warnings;
  State command(TranslatorCommand::StringListSelect, 12);
  command.write<int32_t>(0, 9);
  command.write<int32_t>(4, 0);
  command.write<int32_t>(8, 0);
  map->receiveSetViaTranslator("/Engine/Preferences/CalibrationControl2/ControlType", command);
  EXPECT_TRUE(log().calls().empty());
  EXPECT_EQ(warnings.warnings().size(), 1);
}

TEST_F(CalibrationTree, ReadingsShowOnlyOnTheirDecksNodeWithTheirDecimals) {
  struct Case {
    double velocity;
    double position;
    double errorIndex;
    const char* velocityText;
    const char* positionText;
    const char* errorText;
  };
  const Case cases[] = {
      {1.0, 1234.6, 0.0005, "1.000", "1235", "0.0005"}, {-0.5, 0.0, 0.005, "-0.500", "0", "0.005"},
      {33.3333, 99.4, 0.05, "33.333", "99", "0.05"},    {0.0, 7.0, 0.001, "0.000", "7", "0.001"},
      {0.0, 7.0, 0.01, "0.000", "7", "0.01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errorText);
    listener->calibrationDataChanged(2, c.velocity, c.position, c.errorIndex);
    EXPECT_EQ(text(3, "Velocity"), c.velocityText);
    EXPECT_EQ(text(3, "Position"), c.positionText);
    EXPECT_EQ(text(3, "ErrorIndex"), c.errorText);
  }
  for (int node : {1, 2, 4})
    for (const char* reading : {"Velocity", "Position", "ErrorIndex"})
      EXPECT_EQ(text(node, reading), "") << node << " " << reading;
}
