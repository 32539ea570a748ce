// The facade to the audio side, against recording doubles of the Device, its signal paths and
// players, the Sequencer and the VST effect: conversions, which target each forwarder reaches, the
// multi-step operations of the master section, and what happens without a Device.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/facade/EngineWrapper.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeSequencer.h"
#include "fakes/FakeVstEffect.h"
#include "fakes/WarningCapture.h"

namespace {

// Members are built in this order and destroyed in reverse, so the wrapper goes first, while the
// device and sequencer it was given still exist. The wrapper has three samplers, indexes 0 to 2.
struct FacadeFixture : ::testing::Test {
  FacadeFixture() {
    wrapper->setDevice(device.get());
    wrapper->setSequencer(sequencer.get());
  }
  // The device's log also receives the calls of its decks and its track preview, told apart by the
  // prefix of the id, such as "deck1." or "trackPreview.". Sequencer calls go to the sequencer's
  // own log.
  CallLog& log() { return device->log; }

  ilx::RefPtr<FakeDevice> device{new FakeDevice};
  ilx::RefPtr<FakeSequencer> sequencer{new FakeSequencer};
  ilx::RefPtr<EngineWrapper> wrapper{new EngineWrapper(3)};
};

// One row of a table test: a call on the facade and the single call it must cause on a double.
// Arguments are compared as doubles, so a true switch is written 1 and a false one 0.
struct ForwardCase {
  const char* what;
  std::function<void(EngineWrapper&)> call;
  std::string expectedId;
  std::vector<double> expectedArgs;
};

// Expects a log that was cleared just before the call, since it demands exactly one entry. A
// failed ASSERT leaves only this function, so the caller's loop still goes on to its next row.
void expectForwarded(CallLog& log, const ForwardCase& c) {
  // Adds the row's name to each failure message; otherwise all rows would report the same lines.
  SCOPED_TRACE(c.what);
  const std::vector<Call> calls = log.calls();
  // Has to be an ASSERT: the lines below read calls[0], which does not exist when nothing was
  // forwarded.
  ASSERT_EQ(calls.size(), 1u) << (calls.empty() ? "no call" : calls[0].id());
  EXPECT_EQ(calls[0].id(), c.expectedId);
  ASSERT_EQ(calls[0].args.size(), c.expectedArgs.size());
  // The tolerance allows for rounding in computed values such as the pitch factor of 7 semitones.
  for (size_t i = 0; i < c.expectedArgs.size(); ++i)
    EXPECT_NEAR(calls[0].args[i], c.expectedArgs[i], 1e-12) << "argument " << i;
}

}  // namespace

// A key in semitones becomes a pitch factor of 2^(key/12): 12 gives 2, -12 gives 0.5, 0 leaves the
// pitch at 1, and 7 gives about 1.4983.
TEST_F(FacadeFixture, ValueConversionsReachTheSignalPath) {
  // The gain knob is linear around its middle: 24 * (value - 0.5), so 0 gives -12 and 1 gives 12.
  // The three EQ bands bend at 0.5, with 52 per unit below it and 12 above: 0.25 gives -13, 0.1
  // gives -20.8, 0.75 gives 3 and 1 gives 6.
  const ForwardCase cases[] = {
      {"setKey 12", [](EngineWrapper& w) { w.deck(1)->setKey(12); }, "deck1.setPitch", {2.0}},
      {"setKey -12", [](EngineWrapper& w) { w.deck(1)->setKey(-12); }, "deck1.setPitch", {0.5}},
      {"setKey 0", [](EngineWrapper& w) { w.deck(1)->setKey(0); }, "deck1.setPitch", {1.0}},
      {"setKey 7", [](EngineWrapper& w) { w.deck(3)->setKey(7); }, "deck3.setPitch", {1.4983070768766815}},
      {"setEqGain 0", [](EngineWrapper& w) { w.mixerChannel(0)->setEqGain(0); }, "deck0.setEqGain", {-12}},
      {"setEqGain 0.5", [](EngineWrapper& w) { w.mixerChannel(0)->setEqGain(0.5); }, "deck0.setEqGain", {0}},
      {"setEqGain 1", [](EngineWrapper& w) { w.mixerChannel(0)->setEqGain(1); }, "deck0.setEqGain", {12}},
      {"setEqLow 0.25", [](EngineWrapper& w) { w.mixerChannel(2)->setEqLow(0.25); }, "deck2.setEqLow", {-13}},
      {"setEqLow 0.75", [](EngineWrapper& w) { w.mixerChannel(2)->setEqLow(0.75); }, "deck2.setEqLow", {3}},
      {"setEqLow 0", [](EngineWrapper& w) { w.mixerChannel(2)->setEqLow(0); }, "deck2.setEqLow", {-26}},
      {"setEqMid 0.5", [](EngineWrapper& w) { w.mixerChannel(2)->setEqMid(0.5); }, "deck2.setEqMid", {0}},
      {"setEqHigh 1", [](EngineWrapper& w) { w.mixerChannel(2)->setEqHigh(1); }, "deck2.setEqHigh", {6}},
      {"setEqHigh 0.1", [](EngineWrapper& w) { w.mixerChannel(3)->setEqHigh(0.1); }, "deck3.setEqHigh", {-20.8}},
  };
  for (const ForwardCase& c : cases) {
    // Without clearing, the calls of earlier rows would break the check for exactly one call.
    log().clear();
    c.call(*wrapper);
    expectForwarded(log(), c);
  }
}

// The forwarders whose target is not the operation of the same name, or that add the deck, the
// sampler index or fixed arguments.
TEST_F(FacadeFixture, ForwardersReachTheirTargetsWithTheirIndex) {
  // Operations of a deck's own signal path carry the index in the id, as in deck0.setBeatLoop.
  // Those that go to the device carry it as the first argument: setTimecodeChannel(1) on deck 3
  // arrives as {3, 1}. Two rows are easy to misread: setQuality(true) arrives as 0, and
  // setMasterDeck passes -1 on instead of refusing it.
  const ForwardCase cases[] = {
      {"line", [](EngineWrapper& w) { w.mixerChannel(1)->setLine(true); }, "deck1.setClockMode", {1}},
      {"effect level",
       [](EngineWrapper& w) { w.mixerChannel(1)->setEffectLevel(2, 0.4); },
       "deck1.setEffectMix",
       {2, 0.4}},
      {"chain mode",
       [](EngineWrapper& w) { w.mixerChannel(3)->setEffectsChainMode(true); },
       "deck3.setEffectRackDefaultMode",
       {1}},
      {"touch", [](EngineWrapper& w) { w.deck(2)->beginTouch(); }, "device.beginTouch", {2}},
      {"release touch", [](EngineWrapper& w) { w.deck(2)->endTouch(); }, "device.endTouch", {2}},
      {"timecode channel",
       [](EngineWrapper& w) { w.deck(3)->setTimecodeChannel(1); },
       "device.setTimecodeChannel",
       {3, 1}},
      {"external control",
       [](EngineWrapper& w) { w.deck(1)->setExternalControl(true, false); },
       "device.setExternalControl",
       {1, 1, 0}},
      {"steal", [](EngineWrapper& w) { w.deck(0)->stealExternalControl(true); }, "device.stealExternalControl", {0, 1}},
      {"flatten", [](EngineWrapper& w) { w.deck(2)->flattenTempo(false); }, "device.setFlattenTempo", {2, 0}},
      {"beat loop", [](EngineWrapper& w) { w.deck(0)->setBeatLoop(4.0, true, false); }, "deck0.setBeatLoop", {4, 1, 0}},
      {"quick cue", [](EngineWrapper& w) { w.deck(3)->setQuickCue(4, true); }, "deck3.setQuickCue", {4, 1}},
      {"sampler play", [](EngineWrapper& w) { w.sampler(2)->play(); }, "device.playSampler", {2}},
      {"sampler stop", [](EngineWrapper& w) { w.sampler(1)->stop(); }, "device.stopSamplerAndNotify", {1}},
      {"sampler record mode",
       [](EngineWrapper& w) { w.sampler(2)->setRecordMode(1, 0); },
       "device.setSamplerRecordMode",
       {2, 1, 0}},
      {"sampler speed", [](EngineWrapper& w) { w.sampler(0)->setSpeed(1.5); }, "device.setSamplerSpeed", {0, 1.5}},
      {"master deck", [](EngineWrapper& w) { w.getMasterSection()->setMasterDeck(-1); }, "device.setMasterDeck", {-1}},
      {"deck to left",
       [](EngineWrapper& w) { w.getMasterSection()->setDeckCrossfaderLeft(3, true); },
       "device.setDeckCrossfaderLeft",
       {3, 1}},
      {"lead-in", [](EngineWrapper& w) { w.getMasterSection()->setLeadIn(2, 15); }, "device.setLeadIn", {2, 15}},
      {"quality", [](EngineWrapper& w) { w.setQuality(true); }, "device.setQuality", {0}},
      {"skip protection", [](EngineWrapper& w) { w.setSkipProtection(true); }, "device.setSkipProtection", {1}},
  };
  for (const ForwardCase& c : cases) {
    log().clear();
    c.call(*wrapper);
    expectForwarded(log(), c);
  }
}

TEST_F(FacadeFixture, SequencerOperationsAddTheirFixedArguments) {
  // The clock source gains a second argument of 0, and the beat clock, called without arguments,
  // arrives with 1. The stop message stays without any.
  const ForwardCase cases[] = {
      {"clock source", [](EngineWrapper& w) { w.setMidiClockSource(2); }, "sequencer.setMidiClockSource", {2, 0}},
      {"tempo", [](EngineWrapper& w) { w.setSequencerTempo(128.5); }, "sequencer.setTempo", {128.5}},
      {"beat clock", [](EngineWrapper& w) { w.sendMidiBeatClock(); }, "sequencer.sendMidiBeatClock", {1}},
      {"stop", [](EngineWrapper& w) { w.sendMidiStop(); }, "sequencer.sendMidiStop", {}},
      {"output offset",
       [](EngineWrapper& w) { w.setMidiClockOutputPhaseOffset(0.1); },
       "sequencer.setOutputPhaseOffset",
       {0.1}},
      {"input offset",
       [](EngineWrapper& w) { w.setMidiClockInputPhaseOffset(-0.2); },
       "sequencer.setInputPhaseOffset",
       {-0.2}},
      {"freewheel on stop",
       [](EngineWrapper& w) { w.setSuppressMidiClockStart(true); },
       "sequencer.setFreewheelOnStop",
       {1}},
  };
  for (const ForwardCase& c : cases) {
    // These calls land in the sequencer's log, so that one is cleared and checked, not the
    // device's.
    sequencer->log.clear();
    c.call(*wrapper);
    expectForwarded(sequencer->log, c);
  }
}

// The accented letters and the dash take several bytes in UTF-8, so a forwarder that read the
// bytes as Latin-1 would deliver different and longer texts.
TEST_F(FacadeFixture, TextsArriveDecodedFromUtf8) {
  wrapper->deck(0)->load("/music/Ça ira – live.mp3", 3);
  wrapper->mixerChannel(1)->setEffect(0, "Dual-Filter");
  wrapper->sampler(2)->rename("Schöne Grüße");
  // A null file name is still forwarded: the device gets one call with an empty text, as the last
  // two checks show.
  wrapper->getMasterSection()->setRecordFile(nullptr);
  EXPECT_EQ(log().last("deck0.load").text, QString::fromUtf8("/music/Ça ira – live.mp3"));
  EXPECT_EQ(log().last("deck0.load").args, std::vector<double>{3});
  EXPECT_EQ(log().last("deck1.setEffect").text, "Dual-Filter");
  EXPECT_EQ(log().last("device.renameSampler").text, QString::fromUtf8("Schöne Grüße"));
  EXPECT_EQ(log().last("device.renameSampler").args, std::vector<double>{2});
  EXPECT_EQ(log().count("device.setRecordFile"), 1);
  EXPECT_TRUE(log().last("device.setRecordFile").text.isEmpty());
}

TEST_F(FacadeFixture, ResultsArePassedBackUnchanged) {
  // The doubles are given values that differ from a plain 0 or false, so a forwarder that dropped
  // the result would be noticed.
  device->decks[2]->resetTempoResult = 17;
  device->decks[2]->nowLine = 44100;
  device->decks[3]->playing = true;
  EXPECT_EQ(wrapper->deck(2)->resetTempo(), 17);
  EXPECT_EQ(wrapper->deck(2)->nowLinePosition(), 44100);
  EXPECT_TRUE(wrapper->isDeckPlaying(3));
  EXPECT_FALSE(wrapper->isDeckPlaying(1));
  // Decks 4 and -1 do not exist; the query answers false for them just as for a deck that is
  // stopped.
  EXPECT_FALSE(wrapper->isDeckPlaying(4));
  EXPECT_FALSE(wrapper->isDeckPlaying(-1));
  device->masterTempo = 126.0;
  device->masterBeat = 0.75;
  double tempo = 0, beat = 0;
  wrapper->getTempoAndBeat(&tempo, &beat);
  // Exact comparison is fine here because the values are only handed through, without arithmetic.
  EXPECT_EQ(tempo, 126.0);
  EXPECT_EQ(beat, 0.75);
  device->idleResult = 5;
  EXPECT_EQ(wrapper->idle(), 5);
  device->internalMixing = false;
  EXPECT_FALSE(wrapper->isInternalMixing());
}

// The effects of these live in the Device (its tests show them); the facade calls each once.
TEST_F(FacadeFixture, MasterSectionSwitchesReachTheDeviceOnce) {
  // Some switches change their name on the way: setCueCrossfaderStyle arrives as
  // setCrossfaderCuePreview, and setInternalMixing as setInternalMixer.
  MasterSectionWrapper* master = wrapper->getMasterSection();
  master->setCrossfaderTransform(true);
  master->clearCrossfaderTransform();
  master->setCueCrossfaderStyle(true);
  master->setInternalMixing(false);
  master->setMetronome(true);
  master->setRecording(true);
  master->setAutoMasterDeck(true);
  wrapper->setAnchorEditMode(true);
  wrapper->setTripletMode(2);
  // Comparing the whole list also proves the order and that no switch causes a second call.
  // Nothing is cleared beforehand, so it shows too that attaching the device logs nothing.
  EXPECT_EQ(log().lines(),
            (std::vector<std::string>{"device.setCrossfaderTransform 1", "device.clearCrossfaderTransform",
                                      "device.setCrossfaderCuePreview 1", "device.setInternalMixer 0",
                                      "device.setMetronome 1", "device.setRecording 1", "device.setAutoMasterDeck 1",
                                      "device.setAnchorEditMode 1", "device.setTripletMode 2"}));
}

// Routes are kept per channel. The preview file is loaded when the first channel is switched on
// and unloaded when the last one is switched off; changes in between must not touch the player.
TEST_F(FacadeFixture, TrackPreviewLoadsOnTheFirstRouteAndUnloadsWhenTheLastGoes) {
  MasterSectionWrapper* master = wrapper->getMasterSection();
  FakeTrackPreview& preview = device->trackPreviewPart;
  preview.previewFile = "/music/preview.wav";

  master->setTrackPreviewToChannel(2, true);
  EXPECT_TRUE(preview.active);
  EXPECT_EQ(log().ids(), std::vector<std::string>{"trackPreview.setFile"});
  EXPECT_EQ(log().last("trackPreview.setFile").text, "/music/preview.wav");

  log().clear();
  // Channel 0 joins before channel 2 leaves, so one route remains throughout and the file is
  // neither loaded again nor unloaded.
  master->setTrackPreviewToChannel(0, true);
  master->setTrackPreviewToChannel(2, false);
  EXPECT_TRUE(log().calls().empty());
  EXPECT_TRUE(preview.active);

  // Channel 0 was the last route left, so this call ends the preview.
  master->setTrackPreviewToChannel(0, false);
  EXPECT_FALSE(preview.active);
  EXPECT_EQ(log().ids(), std::vector<std::string>{"trackPreview.unload"});

  // Without a file the first route only activates the preview; a channel outside 0..3 is refused.
  log().clear();
  preview.previewFile.clear();
  master->setTrackPreviewToChannel(1, true);
  EXPECT_TRUE(preview.active);
  EXPECT_TRUE(log().calls().empty());
  // Created only now, so that it counts just the two refused calls below.
  WarningCapture capture;
  master->setTrackPreviewToChannel(4, true);
  // Switching off is checked for its range as well. It must not be taken for the last route going,
  // so the preview stays active.
  master->setTrackPreviewToChannel(-1, false);
  EXPECT_EQ(capture.warnings().size(), 2);
  EXPECT_TRUE(preview.active);
}

TEST_F(FacadeFixture, VstOperationsReachOnlyAPluginEffectInTheRack) {
  MixerChannelWrapper* channel = wrapper->mixerChannel(1);
  // Empty VST place, then a built-in effect in it: nothing is called, queries answer 0.
  for (std::shared_ptr<Effect> slot : {std::shared_ptr<Effect>(), std::shared_ptr<Effect>(new FakeBuiltInEffect)}) {
    // The slot is replaced while the wrapper stays the same, so the effect has to be looked up at
    // each call and not remembered from an earlier one.
    device->decks[1]->vstSlot = slot;
    log().clear();
    channel->learnVstButton();
    channel->learnVstKnob();
    channel->stopVstLearning();
    channel->shutdownVstHost();
    EXPECT_EQ(channel->vstParameterCount(), 0);
    EXPECT_EQ(channel->vstParameterValue(2), 0.0);
    EXPECT_TRUE(log().calls().empty());
  }

  // This double writes to the device's log under the name "vst1", so calls to the effect can be
  // checked in order like those to a deck.
  device->decks[1]->vstSlot = std::make_shared<FakeVstEffect>(log(), "vst1");
  log().clear();
  channel->learnVstButton();
  channel->learnVstKnob();
  channel->stopVstLearning();
  channel->shutdownVstHost();
  EXPECT_EQ(channel->vstParameterCount(), 7);
  EXPECT_EQ(channel->vstParameterValue(2), 0.25);
  // Only ids are compared here, so the index given to vstParameterValue is not part of this check.
  EXPECT_EQ(log().ids(), (std::vector<std::string>{"vst1.learnButton", "vst1.learnKnob", "vst1.stopLearning",
                                                   "vst1.shutdownHost", "vst1.parameterCount", "vst1.parameterValue"}));
  device->decks[1]->windowActive = 1;
  // Starts at 0, so the 1 expected below can only have been written through the pointer.
  char active = 0;
  channel->isVstWindowActive(&active);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(channel->effectParameterName(3), "Parameter 3");

  // The tracked parameters travel as a list.
  log().clear();
  // The list is deliberately unsorted: it must arrive as 3,0,7, in the order given.
  channel->setVstTrackedParameters({3, 0, 7});
  EXPECT_EQ(log().lines(), (std::vector<std::string>{"deck1.setVstTrackedParameters 3,0,7"}));
}

TEST(FacadeWithoutDevice, CallsBeforeTheDeviceIsSetAndAfterItIsGoneAreIgnored) {
  // Neither a device nor a sequencer is set, yet the deck, channel, sampler and master objects
  // exist and can be called.
  ilx::RefPtr<EngineWrapper> wrapper(new EngineWrapper(2));
  // Run twice, before a device is set and after it has been destroyed; both states must give the
  // same neutral answers: 0, false, or outputs left alone.
  auto exercise = [&] {
    wrapper->deck(0)->play();
    wrapper->deck(1)->setKey(3);
    EXPECT_EQ(wrapper->deck(2)->resetTempo(), 0);
    wrapper->mixerChannel(3)->setEqLow(0.2);
    EXPECT_EQ(wrapper->mixerChannel(3)->vstParameterCount(), 0);
    wrapper->getMasterSection()->setCrossfaderTransform(true);
    wrapper->getMasterSection()->setTrackPreviewToChannel(0, true);
    wrapper->sampler(1)->play();
    wrapper->setAnchorEditMode(true);
    wrapper->onHostTempoChanged();
    wrapper->setSkipProtection(true);
    EXPECT_EQ(wrapper->idle(), 0);
    EXPECT_FALSE(wrapper->isInternalMixing());
    EXPECT_FALSE(wrapper->isDeckPlaying(0));
    // Starting from -1 tells an untouched output from one that was set to 0.
    double tempo = -1, beat = -1;
    wrapper->getTempoAndBeat(&tempo, &beat);
    EXPECT_EQ(tempo, -1);
    wrapper->sendMidiStop();  // no sequencer either
  };
  exercise();

  CallLog* log;
  {
    // The inner scope ends the device's life while the wrapper lives on, so the wrapper must
    // notice that its device has gone.
    ilx::RefPtr<FakeDevice> device(new FakeDevice);
    log = &device->log;
    wrapper->setDevice(device.get());
    wrapper->deck(0)->play();
    // Shows that this wrapper does forward while the device lives, so the silence before and after
    // comes from the missing device.
    EXPECT_EQ(log->count("deck0.play"), 1);
  }
  exercise();  // the Device is gone now: nothing reaches a freed double
}

TEST(FacadeWithoutDevice, IndexesOutsideTheForwardersAreRefusedWithAMessage) {
  // With a sampler count of 0 even index 0 is out of range, while decks and mixer channels keep
  // their fixed range of 0 to 3.
  ilx::RefPtr<EngineWrapper> wrapper(new EngineWrapper(0));
  WarningCapture capture;
  EXPECT_EQ(wrapper->samplerCount(), 0);
  EXPECT_EQ(wrapper->sampler(0), nullptr);
  EXPECT_EQ(wrapper->deck(4), nullptr);
  EXPECT_EQ(wrapper->mixerChannel(-1), nullptr);
  // One warning for each of the three null results; asking for the count adds none.
  EXPECT_EQ(capture.warnings().size(), 3);
  // The highest valid index, next to the refused 4 above. No device is needed to get the object or
  // its index.
  EXPECT_EQ(wrapper->deck(3)->deckIndex(), 3);
  EXPECT_EQ(wrapper->mixerChannel(0)->channelIndex(), 0);
}

// In the "threadsafe" style the child process runs this test again from its start, so the setup
// below takes place in the child too.
TEST(FacadeDeathTest, ADeviceWithoutTheDecksSignalPathStopsTheProgram) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  ilx::RefPtr<FakeDevice> device(new FakeDevice);
  // Leaves signal paths for decks 0 and 1 only, although the facade still hands out decks 2 and 3.
  device->paths.resize(2);
  ilx::RefPtr<EngineWrapper> wrapper(new EngineWrapper(0));
  wrapper->setDevice(device.get());
  // Deck 1 has the last path left and must still work, which ties the stop below to the missing
  // path.
  wrapper->deck(1)->play();
  // The call runs in a child process, so the test program itself survives. The text is matched
  // against what the child wrote to standard error and names both the deck and the number of
  // paths.
  EXPECT_DEATH(wrapper->deck(3)->play(), "deck 3 is not among the Device's 2 signal paths");
}
