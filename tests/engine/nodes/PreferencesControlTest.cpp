// The preferences node: its thirty preferences after a first start, the musical styles and their
// tempo ranges in both directions, the engine-wide preferences reaching the facade (and not before
// the audio Device exists), and a restart that keeps the chosen style.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateTestSupport.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/PreferencesControl.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeSequencer.h"

namespace {

/// The engine's tree with its preferences node, a facade bound to recording doubles (unless the
/// Device is left out, as in the early start-up), and optionally a stored engine state file read
/// while the node is built.
struct PreferencesTree {
  // The sequencer is bound in either case, the Device on request, so withDevice = false gives the
  // state of an early start-up. The node is built while the reader is registered with the map and
  // takes its stored values then; the reader is dropped at the end because map and reader hold
  // each other.
  explicit PreferencesTree(bool withDevice = true, const QString& stateFile = QString()) {
    listener->setEngineWrapper(wrapper.get());
    wrapper->setSequencer(sequencer.get());
    if (withDevice)
      wrapper->setDevice(device.get());
    ilx::RefPtr<StateDeSerializer> reader(stateFile.isEmpty() ? nullptr
                                                              : new StateDeSerializer(stateFile, map.map.get(), ""));
    preferences = new PreferencesControl(root.get(), listener.get(), map.map.get());
    root->addChildWithValue(preferences.get(), "Node");
    map->setDeSerializer(nullptr);
  }
  Property* property(const char* name) { return map->getProperty(std::string("/Engine/Preferences/") + name); }
  ilx::RefPtr<StringListTranslator> list(const char* name) {
    return property(name)->translatorAs<StringListTranslator>();
  }
  ilx::RefPtr<TwoStateTranslator> toggle(const char* name) {
    return property(name)->translatorAs<TwoStateTranslator>();
  }
  ilx::RefPtr<NormalizedFloatTranslator> number(const char* name) {
    return property(name)->translatorAs<NormalizedFloatTranslator>();
  }
  // The limits are stored as a fraction of their range, 60 to 250, so this reads the value in BPM.
  float bpm(const char* limit) { return number(limit)->unnormalizedValue(); }
  std::string style() { return list("MusicalStyle")->string().toStdString(); }
  void selectStyle(const char* name) { list("MusicalStyle")->setIndex(list("MusicalStyle")->indexOf(name)); }

  // root and listener are built from this map in their initialisers, before the constructor body
  // runs, so it has to come first.
  MapWithFactory map{nullptr};
  ilx::RefPtr<VelkNode> root{new VelkNode(nullptr, "Engine", map.map.get(), nullptr)};
  ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(0)};
  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<FakeSequencer> sequencer{new FakeSequencer};
  ilx::RefPtr<PreferencesControl> preferences;
};

struct Style {
  const char* name;
  float low;
  float high;
};

}  // namespace

TEST(PreferencesControl, AFirstStartHasTheInitialValuesAndListsAllButTheCounterReset) {
  PreferencesTree tree;
  // Names and displayed texts for 29 of the thirty preferences; SampleCounter is checked below by
  // its number.
  const std::pair<const char*, const char*> initial[] = {
      {"SkipProtection", "No"},
      {"RelativeModeBehviour", "Normal"},
      {"AutoRelativeSpeed", "Automatic"},
      {"AutoSetupKnownDevices", "On"},
      {"CueExclusive", "Yes"},
      {"ResetSpeedOnFileLoad", "Yes"},
      {"AutoGain", "-6"},
      {"Tooltips", "Full"},
      {"TransportMode", "Normal"},
      {"SyncMode", "Bar"},
      {"QuantizeTo16th", "Yes"},
      {"LoopOutMode", "Smart"},
      {"QuickloopSize", "Bar"},
      {"QuickloopMode", "Cut And Grow"},
      {"EffectsMode", "Default"},
      {"SearchITunes", "Yes"},
      {"SearchIPod", "Yes"},
      {"WarnDeckPlaying", "Ask"},
      {"MusicalStyle", "All Styles"},
      {"BPMLowLimit", "60.0"},
      {"BPMHighLimit", "250.0"},
      {"ResetSampleCounter", "Idle"},
      {"ScratchSensivity", "5"},
      {"NudgeSensivity", "5"},
      {"MCOutputPhaseOffset", "0.000"},
      {"MCInputPhaseOffset", "0.000"},
      {"MIDIStopBehaviour", "Stop"},
      {"SendMIDIBeatFlash", "On"},
      {"PlatterSpeedTolerance", "Low"},
  };
  for (const auto& [name, text] : initial) {
    // Reads the text through the base translator, so one loop covers switches, lists and numbers
    // alike.
    ilx::RefPtr<Translator> translator = tree.property(name)->translator();
    ASSERT_TRUE(translator) << name;
    EXPECT_EQ(translator->string().toStdString(), text) << name;
  }
  EXPECT_EQ(tree.property("SampleCounter")->translatorAs<IntegerTranslator>()->value(), 0);
  EXPECT_EQ(tree.list("MusicalStyle")->numEntries(), PreferencesControl::kStyleCount);
  EXPECT_EQ(tree.property("ResetSampleCounter")->state().type(), StateType::ActionTrigger);

  const QStringList listed = tree.property("children")->childListTranslator()->children();
  // Thirty preferences less ResetSampleCounter, which triggers an action and is not a setting to
  // keep.
  EXPECT_EQ(listed.size(), 29);
  EXPECT_FALSE(listed.contains("ResetSampleCounter"));
  EXPECT_EQ(listed.first(), "SkipProtection");
  EXPECT_EQ(listed.last(), "PlatterSpeedTolerance");
  EXPECT_EQ(tree.listener->observerCount(), 1);
}

TEST(PreferencesControl, EachStyleSetsItsTempoRangeAndStaysSelected) {
  const Style styles[] = {
      {"Hip-Hop / Urban", 70, 118},
      {"Reggae / Dancehall", 60, 130},
      {"Trip-Hop / Downtempo", 70, 120},
      {"Electronica / Acid-Jazz", 69, 139},
      {"House / Deep-House", 110, 133},
      {"Club / NRG", 120, 145},
      {"Progressive House", 118, 140},
      {"Trance", 125, 150},
      {"Progressive Trance", 120, 144},
      {"Psy-Trance", 125, 155},
      {"Dark-Psy", 140, 180},
      {"Drum & Bass / Jungle", 150, 220},
      {"IDM / Glitch", 80, 150},
      {"Electro", 110, 140},
      {"Breakbeat", 90, 140},
      {"Dub", 60, 110},
      {"Dubstep", 60, 130},
      {"Pop / Top40", 80, 155},
      {"Rock", 90, 210},
      {"Industrial", 80, 150},
      {"Emo", 80, 150},
      {"Hardcore", 135, 230},
      {"All Styles", 60, 250},
  };
  // One tree serves the whole table, so each style is chosen over the range of the one before it.
  PreferencesTree tree;
  for (const Style& style : styles) {
    SCOPED_TRACE(style.name);
    tree.selectStyle(style.name);
    EXPECT_FLOAT_EQ(tree.bpm("BPMLowLimit"), style.low);
    EXPECT_FLOAT_EQ(tree.bpm("BPMHighLimit"), style.high);
    // The node has two limits to write, and between the writes the pair can fit neither style:
    // from Trance, 125 to 150, to Progressive Trance, 120 to 144, it passes through 120 to 150 or
    // 125 to 144. Those writes must not count as edits by hand, or the style would end as Custom.
    EXPECT_EQ(tree.style(), style.name);
  }
}

TEST(PreferencesControl, CustomKeepsTheRangeAndAHandEditedLimitSelectsCustom) {
  PreferencesTree tree;
  tree.selectStyle("Drum & Bass / Jungle");
  // Custom has no range of its own, so the limits of the style before it, 150 and 220, stay.
  tree.selectStyle("Custom");
  EXPECT_FLOAT_EQ(tree.bpm("BPMLowLimit"), 150);
  EXPECT_FLOAT_EQ(tree.bpm("BPMHighLimit"), 220);

  tree.selectStyle("Trance");
  // 100 differs from the 125 of Trance, so the style gives way; the high limit keeps the 150
  // Trance had set.
  tree.number("BPMLowLimit")->setUnnormalized(100);
  EXPECT_EQ(tree.style(), "Custom");
  EXPECT_FLOAT_EQ(tree.bpm("BPMLowLimit"), 100);
  EXPECT_FLOAT_EQ(tree.bpm("BPMHighLimit"), 150);

  // The high limit edited by hand under a style does the same.
  tree.selectStyle("Rock");
  tree.number("BPMHighLimit")->setUnnormalized(200);
  EXPECT_EQ(tree.style(), "Custom");
  EXPECT_FLOAT_EQ(tree.bpm("BPMLowLimit"), 90);
  EXPECT_FLOAT_EQ(tree.bpm("BPMHighLimit"), 200);
}

TEST(PreferencesControl, ALimitThatRoundsToTheStylesLimitKeepsTheStyle) {
  PreferencesTree tree;
  // Limits are compared with the style's as whole BPM: 125.3 rounds to 125 and still matches
  // Trance, 125.6 rounds to 126 and does not. The fraction handed over is the distance from 60
  // divided by the range of 190, so 125.3 becomes 65.3 / 190, about 0.344.
  tree.selectStyle("Trance");
  // 125.3 BPM written as a whole state, past the translator's step rounding.
  tree.map->setPropertyState(
      tree.property("BPMLowLimit"),
      NormalizedFloatTranslator::createInitialState((125.3f - 60.0f) / 190.0f, 0.0f, 60.0f, 250.0f, 1.0f, "%.1f"));
  EXPECT_EQ(tree.style(), "Trance");
  tree.map->setPropertyState(
      tree.property("BPMLowLimit"),
      NormalizedFloatTranslator::createInitialState((125.6f - 60.0f) / 190.0f, 0.0f, 60.0f, 250.0f, 1.0f, "%.1f"));
  EXPECT_EQ(tree.style(), "Custom");
}

TEST(PreferencesControl, EngineWidePreferencesReachTheFacade) {
  struct Case {
    const char* what;
    std::function<void(PreferencesTree&)> change;
    std::string expectedId;
    double expectedArg;
  };
  const Case cases[] = {
      {"skip protection", [](PreferencesTree& t) { t.toggle("SkipProtection")->setState(true); },
       "device.setSkipProtection", 1},
      {"relative mode", [](PreferencesTree& t) { t.toggle("RelativeModeBehviour")->setState(true); },
       "device.setAllDecksSourceOption", 1},
      {"sync mode", [](PreferencesTree& t) { t.list("SyncMode")->setIndex(2); }, "device.setSyncMode", 2},
      {"clock output phase", [](PreferencesTree& t) { t.number("MCOutputPhaseOffset")->setUnnormalized(-0.25f); },
       "sequencer.setOutputPhaseOffset", -0.25},
      {"clock input phase", [](PreferencesTree& t) { t.number("MCInputPhaseOffset")->setUnnormalized(0.5f); },
       "sequencer.setInputPhaseOffset", 0.5},
      {"stop behaviour", [](PreferencesTree& t) { t.toggle("MIDIStopBehaviour")->setState(true); },
       "sequencer.setFreewheelOnStop", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PreferencesTree tree;
    // Building the tree with a bound Device may already have logged calls; the count below is for
    // the change alone.
    tree.device->log.clear();
    tree.sequencer->log.clear();
    c.change(tree);
    // Both logs are joined, so a stray call to the other double also breaks the count of one.
    std::vector<Call> calls = tree.device->log.calls();
    const std::vector<Call> sequencerCalls = tree.sequencer->log.calls();
    calls.insert(calls.end(), sequencerCalls.begin(), sequencerCalls.end());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id(), c.expectedId);
    ASSERT_EQ(calls[0].args.size(), 1u);
    // Switches arrive as 1 and the list as its index; -0.25 and 0.5 are exact in binary, so the
    // step from float to double adds no error.
    EXPECT_DOUBLE_EQ(calls[0].args[0], c.expectedArg);
  }
}

TEST(PreferencesControl, NothingReachesTheEngineBeforeTheDeviceOrFromAFlagChange) {
  PreferencesTree tree(false);
  tree.toggle("SkipProtection")->setState(true);
  tree.selectStyle("Trance");
  EXPECT_TRUE(tree.device->log.calls().empty());
  EXPECT_FLOAT_EQ(tree.bpm("BPMLowLimit"), 60);  // the style is applied only once the Device exists

  // The start-up's re-notification, once the Device exists, applies what was set meanwhile.
  tree.wrapper->setDevice(tree.device.get());
  // The limits still stand at 60 and 250 while Trance is selected. Notifying them must lead to
  // Trance's range and must not be read as an edit by hand that selects Custom.
  tree.map->notifyAllProperties();
  EXPECT_EQ(tree.device->log.last("device.setSkipProtection").args, std::vector<double>{1});
  EXPECT_EQ(tree.style(), "Trance");
  EXPECT_FLOAT_EQ(tree.bpm("BPMLowLimit"), 125);

  tree.device->log.clear();
  tree.toggle("SkipProtection")->setEditable(false);  // change kind 5: a flag, not a value
  tree.toggle("SkipProtection")->setFlashing(true);
  // An editable or flashing change leaves the switch's value alone, so the Device must not be told
  // again.
  EXPECT_EQ(tree.device->log.count("device.setSkipProtection"), 0);
}

TEST(PreferencesControl, ResetSampleCounterClearsTheCounter) {
  PreferencesTree tree;
  ilx::RefPtr<IntegerTranslator> counter = tree.property("SampleCounter")->translatorAs<IntegerTranslator>();
  counter->setValue(42);
  tree.toggle("ResetSampleCounter")->setState(true);
  EXPECT_EQ(counter->value(), 0);
  // Turning the trigger off is a change as well, so a fresh value of 7 shows that it clears
  // nothing.
  counter->setValue(7);
  tree.toggle("ResetSampleCounter")->setState(false);
  EXPECT_EQ(counter->value(), 7);
}

// The stored limits reach the node before the stored style in the start-up's re-notification (path
// order); the chosen style and a custom range both survive the restart.
TEST(PreferencesControl, ARestartKeepsTheStoredStyleAndACustomRange) {
  struct Case {
    const char* style;
    float customLow;  // 0: the style's own range
    float expectedLow;
    float expectedHigh;
  };
  // In the Custom case the low limit of Drum & Bass / Jungle is moved from 150 to 100 and the high
  // limit of 220 stays, so 100 to 220 is expected back.
  const Case cases[] = {{"Trance", 0, 125, 150}, {"Drum & Bass / Jungle", 0, 150, 220}, {"Custom", 100, 100, 220}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    QTemporaryDir folder;
    const QString file = folder.filePath("VelkEngineState.xml");
    {
      PreferencesTree first;
      // Custom is reached by editing a limit under a named style; choosing Custom directly after
      // the start would leave the range at 60 to 250.
      first.selectStyle(c.customLow > 0 ? "Drum & Bass / Jungle" : c.style);
      if (c.customLow > 0)
        first.number("BPMLowLimit")->setUnnormalized(c.customLow);
      ASSERT_EQ(first.style(), c.style);
      ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
    }
    // Follows the start-up order: the node reads the file without a Device, then the Device is
    // bound, then the properties are notified again.
    PreferencesTree restarted(false, file);
    restarted.wrapper->setDevice(restarted.device.get());
    restarted.map->notifyAllProperties();
    // While the stored limits are notified, they must not turn a named style into Custom, and
    // Custom itself must not replace the limits that came back.
    EXPECT_EQ(restarted.style(), c.style);
    EXPECT_FLOAT_EQ(restarted.bpm("BPMLowLimit"), c.expectedLow);
    EXPECT_FLOAT_EQ(restarted.bpm("BPMHighLimit"), c.expectedHigh);
  }
}
