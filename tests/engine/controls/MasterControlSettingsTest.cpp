// The master node's settings part: recording names and numbered takes (never deleting a file on
// naming, in folders of any name), the recording time, a recording the recorder gives up from its
// own thread, the track preview's loading, routes and position reports, the mixer mode, the tuning
// settings as a real signal path reads them, display constants, and plug-in window keys.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <thread>

#include "common/state/files/StateSerializer.h"
#include "common/state/translators/DoubleTranslator.h"
#include "engine/audio/Recorder.h"
#include "engine/signalpath/SignalPath.h"
#include "fakes/FakeSignalPathParts.h"
#include "fakes/RecordingEngineComponents.h"
#include "platform/files/NativeNames.h"
#include "support/RawNames.h"
#include "tests/engine/audio/RecordingFiles.h"
#include "tests/engine/controls/FileContents.h"
#include "tests/engine/controls/MasterTree.h"

namespace {

struct SettingsTree : MasterTree {
  // Adds the two states outside the master node that its settings part works with, and then clears
  // the log of the calls made while building the tree.
  SettingsTree() {
    own("/Engine/MixerMode", TwoStateTranslator::createInitialState(true, true, "External", "Internal"));
    own("/GUI/CapsLock", TwoStateTranslator::createInitialState(false, false, "Off", "On"));
    device->log.clear();
  }
  void setText(const std::string& name, const QString& value) { Velk::setText(state(name), value); }
  /// The file of the Device's last setRecordFile.
  QString recordFile() { return device->log.last("device.setRecordFile").text; }
};

TEST(MasterControlSettings, NamingAWavFileDeletesNothingAndUnlocksRecording) {
  SettingsTree tree;
  QTemporaryDir folder;
  const QString mix = folder.filePath("mix.WAV");
  // The upper-case extension has to be accepted like ".wav". The file has contents, so a delete or
  // an early overwrite would show.
  writeFile(mix, "an earlier mix");
  EXPECT_FALSE(tree.editable("Record"));
  // A time other than zero, so that the reset made by naming a file can be seen.
  tree.setText("RecordTime", "00:12:00");
  tree.setText("RecordFile", mix);
  EXPECT_EQ(readFile(mix), "an earlier mix");
  EXPECT_EQ(tree.text("RecordName"), mix);
  EXPECT_TRUE(tree.editable("Record"));
  EXPECT_EQ(tree.text("RecordTime"), "00:00:00");
  EXPECT_EQ(tree.recordFile(), mix);

  // Any extension but WAV is refused here: the name goes back to its placeholder and recording is
  // locked, although a good file was named just before.
  tree.setText("RecordFile", folder.filePath("mix.mp3"));
  EXPECT_EQ(tree.text("RecordFile"), "SAVE...");
  EXPECT_FALSE(tree.editable("Record"));
}

TEST(MasterControlSettings, TheFirstTakeGoesToTheNamedFileAndLaterOnesToFreeNumberedNames) {
  SettingsTree tree;
  QTemporaryDir folder;
  writeFile(folder.filePath("mix.wav"), "old mix");
  // This file belongs to no take of this test. It occupies the first numbered name, so the
  // numbering has to step over it.
  writeFile(folder.filePath("mix001.wav"), "someone else's take");
  tree.setText("RecordFile", folder.filePath("mix.wav"));
  QStringList takes;
  for (int take = 0; take < 3; ++take) {
    tree.set("Record", true);
    takes << tree.recordFile();
    EXPECT_EQ(tree.text("RecordName"), takes.back());
    // The fake device writes nothing. Without this file the next take would find mix002.wav still
    // free and use that name twice.
    writeFile(takes.back(), "take");  // what the recorder writes
    tree.set("Record", false);
  }
  // The first take uses the name as given, even though a file exists there, because the user chose
  // it. The second finds mix001 taken and gets mix002, and the third finds both taken and gets
  // mix003.
  EXPECT_EQ(takes,
            (QStringList{folder.filePath("mix.wav"), folder.filePath("mix002.wav"), folder.filePath("mix003.wav")}));
  EXPECT_EQ(readFile(folder.filePath("mix001.wav")), "someone else's take");
  EXPECT_EQ(tree.deviceCalls("setRecording"),
            (std::vector<std::string>{"device.setRecording 1", "device.setRecording 0", "device.setRecording 1",
                                      "device.setRecording 0", "device.setRecording 1", "device.setRecording 0"}));
}

// A Device whose recorder is the real one: what the master node names reaches it.
class RecordingDevice : public FakeDevice {
public:
  // The recorder gets its block size here, before the first block is passed to it, and reports to
  // the same listener as the rest of the tree.
  explicit RecordingDevice(EngineListener* listener) : real(listener) { real.setBlockSize(RecordingTest::kBlock); }
  void setRecordFile(const QString& path) override { real.setOutputFile(path); }
  void setRecording(bool on) override {
    // The base class still logs the call, and the real recorder is driven in addition.
    FakeDevice::setRecording(on);
    if (on)
      real.start();
    else
      real.stop();
    real.idle();  // the engine tick opens or closes the file
  }
  Recorder real;
};

TEST(MasterControlSettings, EachTakeWithTheRealRecorderIsA16BitStereoWav) {
  SettingsTree tree;
  // Replaces the tree's own device for this test. The recorder reports to the tree's listener, so
  // the master node hears of it as it would from a real device.
  ilx::RefPtr<RecordingDevice> device(new RecordingDevice(tree.listener.get()));
  tree.wrapper->setDevice(device.get());
  QTemporaryDir folder;
  writeFile(folder.filePath("mix.wav"), "old mix");
  writeFile(folder.filePath("mix001.wav"), "someone else's take");
  tree.setText("RecordFile", folder.filePath("mix.wav"));
  const std::vector<RecordingTest::Block> blocks = RecordingTest::noiseBlocks(4);
  for (int take = 0; take < 3; ++take) {
    tree.set("Record", true);
    // Four whole blocks per take. The frame count below is then exactly 4 * kBlock, and a lost or
    // repeated block would show.
    for (const RecordingTest::Block& block : blocks)
      device->real.process(block.left.data(), block.right.data(), static_cast<int>(block.left.size()));
    tree.set("Record", false);
  }
  for (const char* name : {"mix.wav", "mix002.wav", "mix003.wav"}) {
    const RecordingTest::WavContents wav = RecordingTest::readWav(folder.filePath(name));
    ASSERT_TRUE(wav.opened) << name;
    EXPECT_EQ(wav.bitsPerSample, 16) << name;
    EXPECT_EQ(wav.channels, 2) << name;
    EXPECT_EQ(wav.frames, 4 * RecordingTest::kBlock) << name;
  }
  EXPECT_EQ(readFile(folder.filePath("mix001.wav")), "someone else's take");
  // The wrapper gets the tree's device back before the local one goes out of scope at the end of
  // the test.
  tree.wrapper->setDevice(tree.device.get());
}

// A recording file in a folder whose name is no valid UTF-8, named by the text NativeNames.h keeps
// it in: each take is written there, and a later one finds the first and takes the next number.
TEST(MasterControlSettings, TakesInAFolderNamedByAnyBytesEachKeepTheirOwnFile) {
  SettingsTree tree;
  ilx::RefPtr<RecordingDevice> device(new RecordingDevice(tree.listener.get()));
  tree.wrapper->setDevice(device.get());
  TestSupport::RawFolder raw;
  ASSERT_TRUE(raw.isValid());
  // The byte e9 opens a sequence of three bytes in UTF-8, and none follows, so this folder name
  // can't pass through an ordinary decoding and back unchanged.
  const QByteArray folder = TestSupport::rawPath(raw.path(), "Caf\xe9");
  ASSERT_TRUE(TestSupport::makeRawFolder(folder));
  // The states hold text, so the raw path is put into the form that can be turned back into the
  // same bytes.
  tree.setText("RecordFile", Velk::decodeFileName(folder + "/mix.wav"));
  const std::vector<RecordingTest::Block> blocks = RecordingTest::noiseBlocks(4);
  // Two takes are needed: the second gets mix001.wav only if the check for existing files finds
  // the first one under its raw folder name.
  for (int take = 0; take < 2; ++take) {
    tree.set("Record", true);
    for (const RecordingTest::Block& block : blocks)
      device->real.process(block.left.data(), block.right.data(), static_cast<int>(block.left.size()));
    tree.set("Record", false);
  }
  QTemporaryDir copies;
  for (const char* name : {"/mix.wav", "/mix001.wav"}) {
    // JUCE reads each back from a copy under a plain name.
    const QString copy = copies.path() + name;
    writeFile(copy, TestSupport::readRawFile(folder + name));
    EXPECT_EQ(RecordingTest::readWav(copy).frames, 4 * RecordingTest::kBlock) << name;
  }
  tree.wrapper->setDevice(tree.device.get());
}

TEST(MasterControlSettings, RecordingWithoutANamedFileSwitchesBackOff) {
  SettingsTree tree;
  // Without a file name the switch can't stay on. It goes off again, and neither a start nor a
  // stop reaches the device.
  tree.set("Record", true);
  EXPECT_FALSE(tree.on("Record"));
  EXPECT_TRUE(tree.deviceCalls("setRecording").empty());
}

TEST(MasterControlSettings, TheRecordingTimeShowsHoursMinutesAndSecondsOfTheDevicesRate) {
  struct Case {
    double rate;
    unsigned frames;
    const char* shown;
  };
  // The second case is 3,969,000,000 frames, more than a signed 32-bit number holds but less than
  // an unsigned one does. Its 25 hours show as 1. The third case is one frame short of an hour,
  // which shows that started seconds are cut off and not rounded up.
  const Case cases[] = {
      {44100.0, 100u * 44100u, "00:01:40"},
      {44100.0, 25u * 3600u * 44100u, "01:00:00"},  // past the signed range; the hours wrap at 24
      {48000.0, 3599u * 48000u + 47999u, "00:59:59"},
      {0.5, 1000u, "00:00:00"},  // no usable rate: nothing changes
  };
  for (const Case& c : cases) {
    SettingsTree tree;
    // The time is worked out from the device's rate when the report comes in, so the rate has to
    // be set first.
    tree.device->rate = c.rate;
    tree.master->recordingTimeChanged(c.frames);
    EXPECT_EQ(tree.text("RecordTime"), c.shown) << c.frames;
  }
}

TEST(MasterControlSettings, ARecordingGivenUpOnTheWritersThreadEndsAtTheNextEngineTick) {
  SettingsTree tree;
  QTemporaryDir folder;
  tree.setText("RecordFile", folder.filePath("mix.wav"));
  tree.set("Record", true);
  std::thread::id switchedOffOn;
  RecordingObserver record;
  record.onState = [&](Property*) { switchedOffOn = std::this_thread::get_id(); };
  tree.state("Record")->addObserver(&record);

  // The writer thread reports and ends; the Device's stop would wait for it.
  std::packaged_task<void()> writer([&] { tree.master->recordingAborted(); });
  // The future has to be taken before the task is moved into the thread.
  std::future<void> reported = writer.get_future();
  std::thread thread(std::move(writer));
  // The report must return by itself. If it switched "Record" off directly, the device would be
  // stopped from the very thread that the stop waits for.
  ASSERT_EQ(reported.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the report blocked";
  thread.join();
  EXPECT_TRUE(tree.on("Record")) << "not on the writer's thread";

  // The tick runs on the test's thread. It picks up what the writer left behind, switches "Record"
  // off and so stops the device.
  tree.timer->tick();
  EXPECT_FALSE(tree.on("Record"));
  EXPECT_EQ(switchedOffOn, std::this_thread::get_id());
  EXPECT_EQ(tree.deviceCalls("setRecording").back(), "device.setRecording 0");
  // The observer was declared after the tree and is destroyed before it, so it has to be taken off
  // first.
  tree.state("Record")->removeObserver(&record);
}

TEST(MasterControlSettings, ANewPreviewFileFirstLeavesEveryRouteAndRewinds) {
  SettingsTree tree;
  tree.set("TrackPreviewToChannel2", true);
  tree.set("TrackPreviewToCue", true);
  // The routes and a position other than the start are set up so that the new file has something
  // to undo.
  tree.setValue("SetTrackPreviewPosition", 0.6f);
  tree.device->log.clear();
  tree.setText("TrackPreviewPath", "/music/next.mp3");
  EXPECT_FALSE(tree.on("TrackPreviewToChannel2"));
  EXPECT_FALSE(tree.on("TrackPreviewToCue"));
  EXPECT_FLOAT_EQ(tree.value("SetTrackPreviewPosition"), 0.0f);
  // The old file is unloaded and the position goes back to 0 before the new path is sent, so the
  // new preview can't start at the old position.
  EXPECT_EQ(tree.device->log.lines(),
            (std::vector<std::string>{"trackPreview.unload", "device.setTrackPreviewPosition 0",
                                      "device.setTrackPreviewFile /music/next.mp3"}));
  // The device counts channels from 0, so this is the route of TrackPreviewToChannel2.
  EXPECT_FALSE(tree.device->trackPreviewPart.toChannel(1));
}

TEST(MasterControlSettings, ThePreviewsPositionReportReachesBothStatesWithoutAnEcho) {
  SettingsTree tree;
  tree.master->trackPreviewPositionChanged(123456.0, 0.25);
  EXPECT_DOUBLE_EQ(tree.state("TrackPreviewPosition")->translatorAs<DoubleTranslator>()->value(), 0.25);
  EXPECT_FLOAT_EQ(tree.value("SetTrackPreviewPosition"), 0.25f);
  // The report writes into the same state that the user moves. Sending it back would make the
  // preview jump to where it already was, so a reported change must not reach the device.
  EXPECT_TRUE(tree.deviceCalls("setTrackPreviewPosition").empty());
  // The same state moved by the user does call the device, so the silence above isn't simply a
  // missing connection.
  tree.setValue("SetTrackPreviewPosition", 0.5f);
  EXPECT_EQ(tree.deviceCalls("setTrackPreviewPosition"),
            (std::vector<std::string>{"device.setTrackPreviewPosition 0.5"}));
}

TEST(MasterControlSettings, AnExternalMixerTakesThePreviewRoutesAndLocksTheAutomaticMasterDeck) {
  SettingsTree tree;
  tree.set("AutoMasterDeck", true);
  tree.set("TrackPreviewToChannel3", true);
  // Off means "External" for this state, as the struct above sets it up.
  Velk::setSwitch(tree.map->getProperty("/Engine/MixerMode"), false);
  EXPECT_FALSE(tree.on("TrackPreviewToChannel3"));
  EXPECT_FALSE(tree.on("AutoMasterDeck"));
  EXPECT_FALSE(tree.editable("AutoMasterDeck"));
  Velk::setSwitch(tree.map->getProperty("/Engine/MixerMode"), true);
  EXPECT_TRUE(tree.editable("AutoMasterDeck"));
  // Going back to the internal mixer unlocks the switch but doesn't turn it on again.
  EXPECT_FALSE(tree.on("AutoMasterDeck"));
}

TEST(MasterControlSettings, TwoDecksOnAnExternalMixerTakeThePreviewOffDecksThreeAndFour) {
  struct Case {
    const char* name;
    bool internalMixer;
    bool fourDecks;  // the mode switched to
    bool routesLeft[4];
  } cases[] = {
      {"two decks, external mixer", false, false, {true, true, false, false}},
      {"two decks, internal mixer", true, false, {true, true, true, true}},
      {"four decks, external mixer", false, true, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SettingsTree tree;
    Velk::setSwitch(tree.map->getProperty("/Engine/MixerMode"), c.internalMixer);
    // Starts from the opposite mode, so that the switch below is a real change and the node's
    // handler runs.
    tree.set("VelkMode", !c.fourDecks);
    for (int deck = 1; deck <= 4; ++deck)
      tree.set("TrackPreviewToChannel" + std::to_string(deck), true);
    tree.device->log.clear();
    // On stands for four decks and off for two. Routes to the third and fourth deck are removed
    // only when two decks meet an external mixer; the other two cases keep all four.
    tree.set("VelkMode", c.fourDecks);
    for (int deck = 1; deck <= 4; ++deck) {
      EXPECT_EQ(tree.on("TrackPreviewToChannel" + std::to_string(deck)), c.routesLeft[deck - 1])
          << c.name << ", deck " << deck;
      // Checks the device next to the state, since a route could go off on the panel and still
      // play. The device counts decks from 0 and the state names from 1.
      EXPECT_EQ(tree.device->trackPreviewPart.toChannel(deck - 1), c.routesLeft[deck - 1])
          << c.name << ", deck " << deck;
    }
  }
}

// The deck engines read the power cut's states as seconds and a speed: a deck at its normal speed
// stays above the threshold, and a stopped one fades within a tenth of a second.
TEST(MasterControlSettings, ThePowerCutStatesHoldTheHalfLifeRiseTimeAndSpeedThresholdTheDecksRead) {
  SettingsTree tree;
  const std::vector<std::pair<std::string, float>> cases = {
      {"PowerCutDecreaseTime", 0.1f}, {"PowerCutIncreaseTime", 0.01f}, {"PowerCutSpeedThreshold", 0.05f}};
  for (const auto& [name, value] : cases) {
    // For these three states the stored value equals the controller position, so 0.1 is read as
    // 0.1 through either of them.
    EXPECT_FLOAT_EQ(tree.unnormalized(name), value) << name;
    EXPECT_FLOAT_EQ(tree.value(name), value) << name << " (its controller position)";
  }
}

TEST(MasterControlSettings, TheTuningSettingsReachARealSignalPathAndTheConstantsShowTheirValues) {
  SettingsTree tree;
  EXPECT_FLOAT_EQ(tree.unnormalized("HighEqFrequency"), 5000.0f);
  EXPECT_NEAR(tree.unnormalized("HighKillAttenuation"), 54.0f, 1e-3f);
  EXPECT_NEAR(tree.unnormalized("LowEqFrequency"), 250.0f, 1e-3f);
  EXPECT_FLOAT_EQ(tree.unnormalized("BlankNumber"), -99999.0f);
  EXPECT_TRUE(tree.on("InstantDoublingAvailable"));

  CallLog log;
  auto parts = std::make_shared<FakeSignalPathParts>(log);
  // A real path for deck 0 on fake parts, which log what it sets on the equalizer. The log is
  // cleared next, because the calls made while building it don't matter here.
  SignalPath path(0, tree.listener.get(), tree.device.get(), nullptr, nullptr, parts);
  log.clear();
  // This control runs downwards: position 0 is the strongest attenuation, 70. That is why the kill
  // below sets the gain to -70.
  tree.setValue("HighKillAttenuation", 0.0f);
  tree.setValue("LowEqFrequency", 1.0f);
  // The low frequency reaches the path as soon as the setting moves, with position 1 standing for
  // 500. The kill attenuation is seen once the kill is switched on.
  EXPECT_EQ(log.starting("eq.setLowFrequency"), (std::vector<std::string>{"eq.setLowFrequency 500"}));
  path.setEqHighKill(true);
  EXPECT_EQ(log.starting("eq.setHighGain"), (std::vector<std::string>{"eq.setHighGain -70"}));
}

TEST(MasterControlSettings, PluginWindowKeysGoToTheControllerDevicesAndCapsLockToThePanel) {
  SettingsTree tree;
  // Must not crash, and must not be kept for later either: the log below holds the two events sent
  // after the handler was set and no third one.
  tree.master->vstKeyTriggered(1, 65, 30, 99, 1);  // no handler yet: dropped
  auto record = std::make_shared<EngineComponentRecord>();
  ilx::RefPtr<RecordingControllerDeviceHandler> handler(new RecordingControllerDeviceHandler(record));
  tree.master->setControllerDeviceHandler(handler.get());
  tree.master->vstKeyTriggered(1, 65, 30, 99, 1);
  // The same key released. The first number of the event goes from 6 to 7 and the last from 1 to
  // 0. The 65 and 30 appear as hexadecimal 41 and 1e, and the 99 isn't passed on.
  tree.master->vstKeyTriggered(0, 65, 30, 99, 0);
  EXPECT_EQ(
      record->log.lines(),
      (std::vector<std::string>{"cdh.processKeyEvent 06 00 00 00 41 00 00 00 1e 00 00 00 00 00 00 00 01 00 00 00",
                                "cdh.processKeyEvent 07 00 00 00 41 00 00 00 1e 00 00 00 00 00 00 00 00 00 00 00"}));

  RecordingObserver capsLock;
  tree.map->getProperty("/GUI/CapsLock")->addObserver(&capsLock);
  // Adding an observer reports the present state once. That event is dropped, so the count covers
  // the two calls below.
  capsLock.events.clear();
  tree.master->vstCapsLockTriggered(1);
  tree.master->vstCapsLockTriggered(1);
  EXPECT_TRUE(Velk::switchState(tree.map->getProperty("/GUI/CapsLock")));
  // The second report brings the value that is already there and must not notify the panel again.
  EXPECT_EQ(capsLock.count("state /GUI/CapsLock"), 1);
  tree.map->getProperty("/GUI/CapsLock")->removeObserver(&capsLock);
}

TEST(MasterControlSettings, AStoredStateKeepsTheTuningButStartsWithoutARecordingFile) {
  QTemporaryDir folder;
  const QString file = folder.filePath("VelkEngineState.xml");
  {
    // Ends before the second tree is built, so whatever that one shows has come through the file.
    SettingsTree first;
    first.setValue("HighKillAttenuation", 0.0f);
    first.setValue("PhaserDepth", 0.9f);
    // Given a valid name on purpose: the recording file, the preview path and the route below are
    // in use when the state is written, yet must not come back.
    first.setText("RecordFile", folder.filePath("mix.wav"));
    first.setText("TrackPreviewPath", "/music/a.mp3");
    first.set("TrackPreviewToChannel1", true);
    ASSERT_TRUE(StateSerializer(first.map.map.get()).write(file, "/Engine/"));
  }
  MasterTreeOptions options;
  options.stateFile = file;
  MasterTree restarted(options);
  // Position 0 is stored and reads as 70 again, the same downward scale as in the signal path test
  // above.
  EXPECT_FLOAT_EQ(restarted.unnormalized("HighKillAttenuation"), 70.0f);
  EXPECT_FLOAT_EQ(restarted.value("PhaserDepth"), 0.9f);
  EXPECT_EQ(restarted.text("RecordFile"), "SAVE...");
  EXPECT_EQ(restarted.text("RecordName"), "SAVE...");
  // With the file name gone, recording is locked as on a first start. A recording can't run into a
  // file chosen in an earlier session.
  EXPECT_FALSE(restarted.editable("Record"));
  EXPECT_EQ(restarted.text("TrackPreviewPath"), "");
  EXPECT_FALSE(restarted.on("TrackPreviewToChannel1"));
}

}  // namespace
