// The device manager against a real sound card (a JACK server with the dummy driver: the shared
// one, or one of the test's own for other channels or another period) and against a driver type
// whose card offers several rates and sizes: the lists and positions the engine shows, the
// operations that change the device, and the audio that reaches an attached DSP.

#include <QSignalSpy>
#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "FakeDeviceType.h"
#include "ShellTestSupport.h"
#include "app/shell/AudioDeviceManager.h"
#include "app/shell/JuceMessageThread.h"
#include "app/shell/VelkAudioDeviceManager.h"
#include "app/shell/iDSP.h"

namespace {

using ShellTest::JackServer;
using ShellTest::SharedJackServer;

// The order counts: the tests expect JACK at position 1. A type a test adds is listed after these
// two, so their positions stay put.
const QStringList kTypeNames{"ALSA", "JACK"};

/// A DSP that counts blocks and remembers the last format and channel counts.
class CountingDSP : public iDSP {
public:
  // Each call overwrites the one before, so a test sees the last format told, not how often it was
  // told.
  void setAudioFormat(double sampleRate, int blockSize) override {
    rate = sampleRate;
    block = blockSize;
  }
  void audioStopped() override { ++stops; }
  bool requestClose() override {
    ++closeRequests;
    return true;
  }
  // The block count goes up last. A test that has seen `blocks` reach a number can therefore read
  // channel and frame counts that a finished block has already stored.
  void process(const float* const*, int numInputs, float* const*, int numOutputs, int numFrames) override {
    inputs = numInputs;
    outputs = numOutputs;
    frames = numFrames;
    ++blocks;
  }

  // Atomic because the audio thread writes during `process` while the test thread polls the
  // values.
  std::atomic<double> rate{0.0};
  std::atomic<int> block{0};
  std::atomic<int> blocks{0};
  std::atomic<int> inputs{0};
  std::atomic<int> outputs{0};
  std::atomic<int> frames{0};
  std::atomic<int> closeRequests{0};
  std::atomic<int> stops{0};
};

/// Makes JACK's "system" the open device whatever the machine's default is.
void openJack(AudioDeviceManager& manager) {
  // Selecting by name also switches the driver type: the type position is 1 (JACK) afterwards,
  // with no call to `setDeviceType`.
  ASSERT_TRUE(manager.setDevice(QString("system")));
}

// Asks the device itself on JUCE's message thread. The lambda writes a local by reference, so the
// result relies on `call` returning after the lambda has run. With no current device the answer is
// false.
bool isPlaying(AudioDeviceManager& manager) {
  bool playing = false;
  Velk::JuceMessageThread::call([&] {
    if (juce::AudioIODevice* device = manager.getCurrentAudioDevice())
      playing = device->isPlaying();
  });
  return playing;
}

// ---- The program's buffer-size list -------------------------------------------------------------

TEST(ListedBufferSizes, CandidatesAndTheCurrentSizeThatTheDeviceSupports) {
  // `supported` stands in for the device's answer about one size, so the list rules are checked
  // without a device or a manager.
  struct Case {
    const char* what;
    int current;
    std::function<bool(int)> supported;
    QStringList expected;
  };
  // The list is the program's own sizes that pass `supported`, with the current size merged in by
  // value. 441 lands between 384 and 512, making nine entries. 64 is listed although it is not one
  // of the program's sizes, and 512, which is both current and a program size, appears once.
  const Case cases[] = {
      {"a device that only runs at 256", 256, [](int size) { return size == 256; }, {"256"}},
      {"a device at 441 that takes every size: 441 in order",
       441,
       [](int) { return true; },
       {"256", "384", "441", "512", "768", "1024", "1536", "2048", "4096"}},
      {"a JACK server at 64 frames: the current size only", 64, [](int size) { return size == 64; }, {"64"}},
      {"a JACK server at 512 frames", 512, [](int size) { return size == 512; }, {"512"}},
      {"a device without 384 and 768",
       1024,
       [](int size) { return size != 384 && size != 768; },
       {"256", "512", "1024", "1536", "2048", "4096"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VelkAudioDeviceManager::listedBufferSizes(c.current, c.supported), c.expected) << c.what;
}

// ---- A JACK server as the sound card ------------------------------------------------------------

TEST(AudioDeviceManagerJack, ListsTypesDeviceRateSizeAndPairsOfTheServer) {
  // The server is declared before the manager in the tests of this section, so at scope end the
  // manager is destroyed first and its client leaves while the server object still exists.
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  EXPECT_EQ(manager.deviceTypeNames(), kTypeNames);
  EXPECT_EQ(manager.currentDeviceTypeIndex(), 1);
  // "No Device" comes after the real devices, so positions of real devices start at 0.
  EXPECT_EQ(manager.deviceNames(), (QStringList{"system", "No Device"}));
  EXPECT_EQ(manager.currentDeviceIndex(), 0);
  EXPECT_EQ(manager.sampleRates(), QStringList{"44100"});
  EXPECT_EQ(manager.currentSampleRateIndex(), 0);
  EXPECT_EQ(manager.bufferSizes(true), QStringList{"512"});
  EXPECT_EQ(manager.currentBufferSizeIndex(), 0);
  // "-" takes position 0, so the first real pair is at position 1.
  EXPECT_EQ(manager.outputChannelPairs(), (QStringList{"-", "playback_1 -- playback_2"}));
  EXPECT_EQ(manager.inputChannelPairs(), (QStringList{"-", "capture_1 -- capture_2"}));
  // The engine's names for the same operations.
  EXPECT_EQ(manager.deviceTypeIndex(), 1);
  EXPECT_EQ(manager.deviceIndex(), 0);
  EXPECT_EQ(manager.sampleRateIndex(), 0);
  EXPECT_EQ(manager.bufferSizeIndex(), 0);
}

TEST(AudioDeviceManagerJack, BufferSizeListTakesTheServersPeriod) {
  // 64 is outside the program's own sizes and 2048 is one of them. Both must give a list of one
  // entry, because a JACK client runs at the server's period.
  for (int period : {64, 2048}) {
    JackServer server(2, 2, period);
    VelkAudioDeviceManager manager;
    openJack(manager);
    EXPECT_EQ(manager.bufferSizes(true), QStringList{QString::number(period)}) << period;
    EXPECT_EQ(manager.currentBufferSizeIndex(), 0) << period;
  }
}

TEST(AudioDeviceManagerJack, ChannelPairsListOnlyPairsThatCanSound) {
  struct Case {
    int playback;
    int capture;
    QStringList outputs;
    QStringList inputs;
  };
  // Two limits meet here: a channel without a partner is dropped, and at most 12 channels are
  // opened. 5 outputs give 2 pairs, 1 input gives none and leaves just "-", and 16 outputs give 12
  // / 2 = 6 pairs.
  const Case cases[] = {
      {5, 1, {"-", "playback_1 -- playback_2", "playback_3 -- playback_4"}, {"-"}},
      {16,
       3,
       {"-", "playback_1 -- playback_2", "playback_3 -- playback_4", "playback_5 -- playback_6",
        "playback_7 -- playback_8", "playback_9 -- playback_10", "playback_11 -- playback_12"},
       {"-", "capture_1 -- capture_2"}},
  };
  for (const Case& c : cases) {
    JackServer server(c.playback, c.capture);
    VelkAudioDeviceManager manager;
    openJack(manager);
    EXPECT_EQ(manager.outputChannelPairs(), c.outputs) << c.playback << " outputs: only the 12 opened ones pair up";
    EXPECT_EQ(manager.inputChannelPairs(), c.inputs) << c.capture << " inputs";
  }
}

TEST(AudioDeviceManagerJack, AttachedDspIsDrivenWithTheOpenedChannels) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  CountingDSP dsp;
  // The device already runs, so the format arrives within this call and the two checks below need
  // no wait. Blocks come from the audio thread, so the channel counts are read after a wait.
  manager.setDSP(&dsp);
  EXPECT_EQ(dsp.rate.load(), 44100.0) << "a running device tells the format at once";
  EXPECT_EQ(dsp.block.load(), 512);
  ASSERT_TRUE(ShellTest::waitUntil([&] { return dsp.blocks.load() >= 20; }));
  EXPECT_EQ(dsp.outputs.load(), 2);
  EXPECT_EQ(dsp.inputs.load(), 2);
  EXPECT_EQ(dsp.frames.load(), 512);
  EXPECT_GE(manager.cpuUsage(), 0.0);
  EXPECT_LE(manager.cpuUsage(), 1.0);
  // `dsp` is declared after the manager and so is destroyed before it. Without this detach the
  // audio thread could call into a DSP that no longer exists.
  manager.setDSP(nullptr);
}

TEST(AudioDeviceManagerJack, NoDeviceEntryClosesTheDeviceAndSignalsOnce) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  // Created after `openJack`, so the first opening is not in the count.
  QSignalSpy changed(&manager, &AudioDeviceManager::deviceChanged);
  ASSERT_TRUE(server.connected("JUCEJack:"));

  manager.setDevice(manager.deviceNames().indexOf("No Device"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_FALSE(manager.hasOpenDevice());
  // The ports are polled because the server drops a client's ports in its own time, not
  // necessarily before `setDevice` returns.
  EXPECT_TRUE(ShellTest::waitUntil([&] { return server.ports("JUCEJack:").isEmpty(); })) << "the JACK client is gone";
  EXPECT_EQ(manager.currentDeviceIndex(), 1) << "the No Device entry";
  // -1 stands for no selection, matching the empty rate and size lists below.
  EXPECT_EQ(manager.currentSampleRateIndex(), -1);
  EXPECT_EQ(manager.currentBufferSizeIndex(), -1);
  EXPECT_TRUE(manager.sampleRates().isEmpty());
  EXPECT_TRUE(manager.bufferSizes(true).isEmpty());
  EXPECT_TRUE(manager.outputChannelPairs().isEmpty()) << "no \"-\" entry without a device";

  manager.setDevice(0);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(manager.hasOpenDevice());
  // Two steps: first wait for the connection to appear, then check that it holds, so a card that
  // connects briefly and drops again fails.
  EXPECT_TRUE(ShellTest::waitUntil([&] { return server.connected("JUCEJack:"); }));
  EXPECT_TRUE(ShellTest::holds([&] { return server.connected("JUCEJack:"); })) << "the reopened card stays";
}

TEST(AudioDeviceManagerJack, OnlyTheIndexSelectionSignalsADeviceChange) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  QSignalSpy changed(&manager, &AudioDeviceManager::deviceChanged);
  // Selecting by position signals when the device changes, as the test above shows. Choosing the
  // position that is already current is silent.
  manager.setDevice(manager.currentDeviceIndex());
  manager.setDevice(QString("system"));
  manager.setDeviceType(manager.currentDeviceTypeIndex());
  // The `u` suffix picks the unsigned overloads, and these differ in meaning: the rate is given in
  // Hz, while the buffer size is a position, here 0 for the single entry 512.
  manager.setSampleRate(44100u);
  manager.setBufferSize(0u);
  EXPECT_EQ(changed.count(), 0);
  manager.notifyDeviceChanged();
  EXPECT_EQ(changed.count(), 1);
}

TEST(AudioDeviceManagerJack, DeviceTypeChoicesKeepOrStopTheDevice) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  ASSERT_TRUE(isPlaying(manager));
  manager.setDeviceType(manager.currentDeviceTypeIndex());
  EXPECT_TRUE(isPlaying(manager)) << "the current type is left alone";
  // Stopped and closed are separate states: after this call the device still exists and
  // `hasOpenDevice` is true, but no blocks run.
  manager.setDeviceType(99);
  EXPECT_FALSE(isPlaying(manager)) << "a position past the list stops the device";
  EXPECT_TRUE(manager.hasOpenDevice()) << "stopped, not closed";
}

TEST(AudioDeviceManagerJack, ADriverTypeWhoseDeviceDoesNotOpenKeepsTheDeviceThatPlays) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  ShellTest::FakeCard absent;
  absent.type = "Absent";
  // The type is listed like the others, but its device refuses to open, so the switch fails only
  // after it has been tried.
  absent.opens = false;
  Velk::JuceMessageThread::call(
      [&] { manager.addAudioDeviceType(std::make_unique<ShellTest::FakeDeviceType>(absent)); });
  openJack(manager);
  ASSERT_TRUE(isPlaying(manager));
  // Attached as a witness: a device that was stopped and restarted would also be playing at the
  // end, and only the count of `audioStopped` calls tells the two apart.
  CountingDSP dsp;
  manager.setDSP(&dsp);
  const int jack = manager.currentDeviceTypeIndex();
  const int refusing = manager.deviceTypeNames().indexOf("Absent");
  // `indexOf` gives -1 for a name that is not listed, and the switch below would then test a bad
  // position instead of a refusing type.
  ASSERT_GE(refusing, 0);
  manager.setDeviceType(refusing);
  EXPECT_EQ(manager.currentDeviceTypeIndex(), jack) << "the type that plays is kept";
  EXPECT_TRUE(isPlaying(manager)) << "and so is its device";
  EXPECT_EQ(dsp.stops.load(), 0) << "never stopped on the way: its sound and connections go on";
  manager.setDSP(nullptr);
}

TEST(AudioDeviceManagerJack, AnUnknownNameFailsAndLeavesTheDeviceStopped) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  // A failed selection is not a no-op: the device that played is stopped, and selecting "system"
  // by name further down starts it again.
  EXPECT_FALSE(manager.setDevice(QString("No Such Card")));
  EXPECT_FALSE(isPlaying(manager));
  EXPECT_FALSE(manager.setDevice(QString())) << "an empty name does nothing";
  EXPECT_TRUE(manager.setDevice(QString("system")));
  EXPECT_TRUE(isPlaying(manager));
}

TEST(AudioDeviceManagerJack, ReleaseStopsTheAudioDetachesAndAsksTheDspToClose) {
  SharedJackServer server;
  VelkAudioDeviceManager manager;
  openJack(manager);
  CountingDSP dsp;
  manager.setDSP(&dsp);
  // Waits for a first block so that the release happens while audio is really flowing.
  ASSERT_TRUE(ShellTest::waitUntil([&] { return dsp.blocks.load() > 0; }));
  // Created after the attach, so the one signal counted is the detach.
  QSignalSpy detached(&manager, &AudioDeviceManager::dspSet);

  manager.stopAndCloseDevice();  // the engine's name for releaseAudio
  EXPECT_FALSE(isPlaying(manager));
  EXPECT_EQ(manager.currentDSP(), nullptr);
  EXPECT_EQ(detached.count(), 1);
  EXPECT_EQ(dsp.closeRequests.load(), 1);
  // The count is taken after the release and compared 10 server cycles later, which gives a stray
  // block time to show up.
  const int blocks = dsp.blocks.load();
  ASSERT_TRUE(server.waitForCycles(10)) << "the server runs on";
  EXPECT_EQ(dsp.blocks.load(), blocks) << "no block after the release";

  // The first release left no DSP attached, so there is nobody to ask and the count stays at 1.
  manager.releaseAudio();
  EXPECT_EQ(dsp.closeRequests.load(), 1) << "a second release has nothing to close";
}

// ---- A card with several rates and sizes ----------------------------------------------------------

class AudioDeviceManagerFake : public ::testing::Test {
protected:
  // The type must be added before the selection by name, which searches the known types for "Fake
  // Card". Adding it runs on the message thread, like the other direct uses of JUCE's device
  // manager here.
  void SetUp() override {
    manager = std::make_unique<VelkAudioDeviceManager>();
    Velk::JuceMessageThread::call(
        [this] { manager->addAudioDeviceType(std::make_unique<ShellTest::FakeDeviceType>(card)); });
    ASSERT_TRUE(manager->setDevice(QString("Fake Card")));
  }
  // Reads the size from the device, not from the manager's list, so a selection is checked by its
  // effect. The pointer is used unchecked: call it only while a device is open.
  int currentSize() {
    int size = 0;
    Velk::JuceMessageThread::call([&] { size = manager->getCurrentAudioDevice()->getCurrentBufferSizeSamples(); });
    return size;
  }
  double currentRate() {
    double rate = 0;
    Velk::JuceMessageThread::call([&] { rate = manager->getCurrentAudioDevice()->getCurrentSampleRate(); });
    return rate;
  }

  // A derived fixture changes this before calling the base `SetUp`, which hands it to the device
  // type. Its `scans` counter is shared with that type, so tests can read it afterwards.
  ShellTest::FakeCard card;
  std::unique_ptr<VelkAudioDeviceManager> manager;
};

TEST_F(AudioDeviceManagerFake, ListsTheProgramsSizesWithTheCurrentOneInOrder) {
  EXPECT_EQ(manager->deviceTypeNames().last(), "Fake");
  EXPECT_EQ(manager->deviceNames(), (QStringList{"Fake Card", "No Device"}));
  EXPECT_EQ(manager->sampleRates(), (QStringList{"44100", "48000"}));
  EXPECT_EQ(manager->bufferSizes(false),
            (QStringList{"256", "384", "441", "512", "768", "1024", "1536", "2048", "4096"}));
  // The card runs at 441, which follows 256 and 384 in the list.
  EXPECT_EQ(manager->currentBufferSizeIndex(), 2);
}

TEST_F(AudioDeviceManagerFake, SizeAndRateAreSelectedByPositionAndByText) {
  // Position 5 counts from 0 in the list that includes 441: 256, 384, 441, 512, 768, 1024.
  manager->setBufferSize(5u);
  EXPECT_EQ(currentSize(), 1024);
  manager->setBufferSize(QString("512"));
  EXPECT_EQ(currentSize(), 512) << "the text form selects the listed size";
  // 441 keeps its place in the list though it is no longer the running size. Without it, 512 would
  // be at position 2.
  EXPECT_EQ(manager->currentBufferSizeIndex(), 3);
  manager->setBufferSize(QString("500"));
  manager->setBufferSize(99u);
  EXPECT_EQ(currentSize(), 512) << "an unlisted text or a position past the list changes nothing";

  // Unlike `setBufferSize`, where a number is a position, 48000 here is the rate itself. Its
  // position in the list is 1.
  manager->setSampleRate(48000u);
  EXPECT_EQ(currentRate(), 48000.0) << "the number form takes Hz";
  EXPECT_EQ(manager->currentSampleRateIndex(), 1);
  manager->setSampleRate(QString("44100"));
  EXPECT_EQ(currentRate(), 44100.0);
  manager->setSampleRate(QString("22050"));
  EXPECT_EQ(currentRate(), 44100.0) << "an unlisted rate changes nothing";
}

TEST_F(AudioDeviceManagerFake, TheDeviceIndexPointsIntoTheListedNamesWithoutAScanOfItsOwn) {
  const QStringList names = manager->deviceNames();
  // Read after `deviceNames`, so scans made for the listing are not charged to the index queries.
  const int scans = card.scans->load();
  EXPECT_EQ(manager->currentDeviceIndex(), names.indexOf("Fake Card"));
  EXPECT_EQ(manager->deviceIndex(), names.indexOf("Fake Card"));
  EXPECT_EQ(card.scans->load(), scans) << "each scan opens a client of the sound server";

  // A selection may scan once, so the total rises by exactly one, and the index query after it
  // must add nothing.
  manager->setDevice(int(names.indexOf("No Device")));
  EXPECT_EQ(manager->currentDeviceIndex(), names.indexOf("No Device"));
  EXPECT_EQ(card.scans->load(), scans + 1) << "only the selection itself scanned";
}

class AudioDeviceManagerManyChannels : public AudioDeviceManagerFake {
protected:
  void SetUp() override {
    // Set before the base `SetUp`, which passes the card on and opens the device; later changes
    // would come after the channels are opened.
    card.outputs = 5;
    card.inputs = 13;
    AudioDeviceManagerFake::SetUp();
  }
};

TEST_F(AudioDeviceManagerManyChannels, PairsStopAtTheLastWholePairOfTheOpenedChannels) {
  EXPECT_EQ(manager->outputChannelPairs(), (QStringList{"-", "Out 1 -- Out 2", "Out 3 -- Out 4"}));
  const QStringList inputs = manager->inputChannelPairs();
  // 13 inputs are cut to the 12 that are opened, giving 6 pairs, plus the "-" entry.
  ASSERT_EQ(inputs.size(), 7);
  EXPECT_EQ(inputs.last(), "In 11 -- In 12") << "the 13th input is never opened";
}

}  // namespace
