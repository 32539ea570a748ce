// The master node at the engine's start-up: its states listed in creation order, the one master
// deck the start-up pass sends, and what a stored engine state brings back.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ChildListTranslator.h"
#include "tests/engine/controls/MasterTree.h"

namespace {

// Runs start-up by hand in two stages: the tree is built without its start-up pass, the listing is
// checked, and only then is a device attached and the pass run, so the logged calls can be read as
// the result of that one pass.
TEST(MasterControlStartup, TheStatesAreListedInCreationOrderAndTheStartUpPassSendsDeckAOnce) {
  MasterTreeOptions options;
  options.start = false;
  MasterTree tree(options);
  const QStringList expected = {"Crossfader",
                                "CrossfaderTransformLeft",
                                "CrossfaderTransformRight",
                                "CrossfaderInverted",
                                "CrossFaderPFL",
                                "CrossfaderCurve",
                                "CrossfaderStyleFreq",
                                "CrossfaderStyleDuck",
                                "CrossfaderStyleCut",
                                "CrossfaderStyleMorph",
                                "CrossfaderMorphType",
                                "CrossfaderDuckType",
                                "CrossfaderCutType",
                                "CrossfaderFilterType",
                                "CrossfaderStyleInverted",
                                "Deck1CrossfaderLeft",
                                "Deck1CrossfaderRight",
                                "TrackPreviewToChannel1",
                                "Deck2CrossfaderLeft",
                                "Deck2CrossfaderRight",
                                "TrackPreviewToChannel2",
                                "Deck3CrossfaderLeft",
                                "Deck3CrossfaderRight",
                                "TrackPreviewToChannel3",
                                "Deck4CrossfaderLeft",
                                "Deck4CrossfaderRight",
                                "TrackPreviewToChannel4",
                                "MasterDeck",
                                "MasterDeckSet",
                                "AutoMasterDeck",
                                "WaveformZoom",
                                "MasterTempo",
                                "Quality",
                                "TimeStretchMode",
                                "PowerCutDecreaseTime",
                                "PowerCutIncreaseTime",
                                "PowerCutSpeedThreshold",
                                "HighEqFrequency",
                                "HighKillAttenuation",
                                "LowKillAttenuation",
                                "MediumKillAttenuation",
                                "LowEqFrequency",
                                "PhaserDepth",
                                "PhaserResonance",
                                "PhaserStereoDepth",
                                "PhaserSweep",
                                "ReverbRoomSize",
                                "ReverbWidth",
                                "DistortionBassEmphasis",
                                "FlangerLowFeedbackLimit",
                                "FlangerHighFeedbackLimit",
                                "DualFilterBandWidthRatio",
                                "DualFilterResonanceRatio",
                                "CueSplit",
                                "CueMix",
                                "CueVolume",
                                "MasterVolume",
                                "MeterMode",
                                "RecordFile",
                                "RecordName",
                                "TripletMode",
                                "Metronome",
                                "VelkMode",
                                "TrackPreviewPath",
                                "TrackPreviewPosition",
                                "TrackPreviewToCue"};
  // The whole list is compared, so a missing, additional or moved name fails here. States that
  // other tests use, such as MasterPhase, WaitingForDownbeat or AnchorEditMode, must stay out of
  // it.
  EXPECT_EQ(tree.state("children")->childListTranslator()->children(), expected) << "only saved states are listed";
  EXPECT_EQ(tree.root->getChild("Master"), tree.master.get());

  // The device has to be in place before the pass, because the checks below read the calls it
  // receives while every property is notified.
  tree.wrapper->setDevice(tree.device.get());
  tree.map->notifyAllProperties();
  // Comparing against a one-element list checks the count as well as the argument: a second
  // setMasterDeck during the pass would fail. Deck numbers count from 0, so 0 is Deck A.
  EXPECT_EQ(tree.deviceCalls("setMasterDeck"), (std::vector<std::string>{"device.setMasterDeck 0"}));
  EXPECT_EQ(tree.sequencer->log.starting("sequencer.setMidiClockSource"),
            (std::vector<std::string>{"sequencer.setMidiClockSource 0 0"}));
  EXPECT_EQ(tree.deviceCalls("setAutoMasterDeck"), (std::vector<std::string>{"device.setAutoMasterDeck 1"}));
  EXPECT_EQ(tree.deviceCalls("setQuality"), (std::vector<std::string>{"device.setQuality 1"})) << "NORMAL";
  EXPECT_EQ(tree.deviceCalls("setCueMix"), (std::vector<std::string>{"device.setCueMix 0"}))
      << "the combined knob's and the headphone switch's passes are swallowed";
  for (int deck = 0; deck < 4; ++deck)
    EXPECT_FALSE(tree.pfl(deck)) << deck;
}

// Writes the state of a changed tree to a file and builds a second tree from it. Crossfader,
// MasterVolume and MasterDeckSet are in the list of saved states too, yet they come back at their
// start values, so being listed does not mean being restored.
TEST(MasterControlStartup, AStoredStateRestoresTheSettingsButNotTheFaders) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    // The inner scope destroys the first tree before the second is built, so only the file links
    // the two.
    MasterTree first;
    first.setValue("CrossfaderCurve", 0.2f);
    first.set("Deck2CrossfaderLeft", true);
    // With -1 the clock is master instead of a deck, which is the condition under which
    // MasterTempo is editable.
    first.master->masterDeckChanged(-1);
    Velk::setUnnormalized(first.state("MasterTempo"), 133.0f);
    first.set("Quality", false);
    // These three are moved well away from their start values, 0.9 against 0.5 for the crossfader
    // for instance, so that a restored value could not be mistaken for a fresh one. Entry 3 is the
    // fourth deck, not Deck A.
    first.setValue("Crossfader", 0.9f);
    first.setValue("MasterVolume", 0.3f);
    first.select("MasterDeckSet", 3);
    // An ASSERT ends the test here if writing fails, since the checks on the second tree mean
    // nothing without the file.
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  MasterTreeOptions options;
  options.stateFile = file;
  MasterTree restarted(options);
  EXPECT_FLOAT_EQ(restarted.value("CrossfaderCurve"), 0.2f);
  EXPECT_TRUE(restarted.on("Deck2CrossfaderLeft")) << "a stored side outlives the fresh default";
  // The opposite side is checked too: the stored choice must replace the default, not be added to
  // it.
  EXPECT_FALSE(restarted.on("Deck2CrossfaderRight"));
  EXPECT_NEAR(restarted.unnormalized("MasterTempo"), 133.0f, 1e-3);
  EXPECT_FALSE(restarted.on("Quality"));
  // From here on the stored values must not show: 0.9, 0.3 and the fourth deck were set before
  // writing, but the new tree has 0.5, 0.8413951 and Deck A.
  EXPECT_FLOAT_EQ(restarted.value("Crossfader"), 0.5f);
  EXPECT_FLOAT_EQ(restarted.value("MasterVolume"), 0.8413951f);
  EXPECT_EQ(restarted.text("MasterDeck"), "Deck A");
}

}  // namespace
