// The host callback's answers, the hand-over of the effect's window requests to the main thread,
// and the watchdog, with the plug-in hosted in this process.

#include "VstHostTestSupport.h"

#include "fakes/FakePluginUi.h"
#include "platform/ipc/NamedSemaphore.h"
#include "vsthost/VstAbi.h"
#include "vsthost/WatchdogClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using Velk::Plugin;
using Velk::VstExchange::HostSlot;
using VstHostTest::InProcessHost;

namespace {

// Enters the static callback the way an effect does, with this plugin's own effect as the first
// argument. It runs on the calling thread, and the float argument stays 0.
std::intptr_t call(Plugin& plugin, int opcode, int index = 0, std::intptr_t value = 0, void* pointer = nullptr) {
  return Plugin::hostCallback(plugin.effect(), opcode, index, value, pointer, 0.0f);
}

// The callback returns the record's address as an integer. The reference is to that record, not a
// copy, so check one answer before asking for the next on the same thread.
const VstTimeInfo& time(Plugin& plugin, std::intptr_t mask) {
  return *reinterpret_cast<const VstTimeInfo*>(call(plugin, audioMasterGetTime, 0, mask));
}

// Time stands still unless the test moves it: the test writes the shared variable to let seconds
// pass, and reads 0 there once the plugin has restarted the clock.
class ManualClock : public Velk::WatchdogClock {
public:
  explicit ManualClock(qint64* elapsed) : _elapsed(elapsed) {}
  void restart() override { *_elapsed = 0; }
  qint64 elapsedMs() const override { return *_elapsed; }

private:
  qint64* _elapsed;
};

}  // namespace

TEST(VstHostCallback, AnswersTheQueriesAsAVersion2100HostWithBlocksOf1024) {
  InProcessHost host("gain", {}, false);
  ASSERT_TRUE(host.ok());
  struct Case {
    int opcode;
    std::intptr_t answer;
  };
  for (const Case& query :
       {Case{audioMasterVersion, 2100}, Case{audioMasterGetBlockSize, 1024}, Case{audioMasterGetVendorVersion, 1},
        Case{Velk::VstAbi::kAudioMasterGetInputLatency, 0}, Case{Velk::VstAbi::kAudioMasterGetOutputLatency, 0},
        Case{audioMasterGetSampleRate, 0},  // no audio yet
        Case{45, 0}, Case{1000, 0}})
    EXPECT_EQ(call(host.plugin(), query.opcode), query.answer) << query.opcode;

  char text[256];
  // Filled with a non-zero character, so the string comparisons pass only if the callback ends the
  // text with a NUL itself.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(call(host.plugin(), audioMasterGetVendorString, 0, 0, text), 0);
  EXPECT_STREQ(text, "Corvane");
  EXPECT_EQ(call(host.plugin(), audioMasterGetProductString, 0, 0, text), 0);
  EXPECT_STREQ(text, "Velk");
  EXPECT_EQ(call(host.plugin(), audioMasterGetVendorString), 0);  // no buffer: nothing written
}

TEST(VstHostCallback, CanDoComparesWholeWordsExactly) {
  InProcessHost host("gain", {}, false);
  ASSERT_TRUE(host.ok());
  struct Case {
    const char* word;
    std::intptr_t answer;
  };
  // Three answers: 1 for yes, -1 for a known no and 0 for an unknown word. "size" and
  // "sizeWindowX" both give 0, which rules out a prefix match in either direction.
  for (const Case& canDo :
       {Case{"sizeWindow", 1}, Case{"sendVstTimeInfo", 1}, Case{"supplyIdle", 1}, Case{"offline", -1},
        Case{"receiveVstMidiEvent", -1}, Case{"startStopProcess", -1}, Case{"SizeWindow", 0}, Case{"sizewindow", 0},
        Case{"sizeWindowX", 0}, Case{"size", 0}, Case{"", 0}})
    EXPECT_EQ(call(host.plugin(), audioMasterCanDo, 0, 0, const_cast<char*>(canDo.word)), canDo.answer) << canDo.word;
  EXPECT_EQ(call(host.plugin(), audioMasterCanDo), 0);
}

TEST(VstHostCallback, TimeInformationFillsWhatTheMaskAsksForInFourFour) {
  InProcessHost host("gain", {}, false);
  ASSERT_TRUE(host.ok());
  // The fake engine runs the host's cycle through this pump while it waits for an answer, so one
  // thread can play both sides.
  host.engine().setPump([&] { host.plugin().exchange(); });

  const VstTimeInfo& idle = time(host.plugin(), 0);
  EXPECT_EQ(idle.sampleRate, 0.0);
  EXPECT_EQ(idle.flags, 0);

  ASSERT_TRUE(host.engine().handshake());
  // The values are exact in binary, so they can be compared with EXPECT_EQ after passing through
  // the slot.
  host.engine().control([](HostSlot& slot) {
    slot.samplePosition = 4096.0;
    slot.tempo = 128.0;
    slot.ppqPosition = 9.5;
    slot.barStartPosition = 8.0;
    slot.playing = 1;
    slot.transportCounter = 1;
  });
  float in[64] = {};
  ASSERT_TRUE(host.engine().processBlock(in, in, 64, 44100.0, nullptr, nullptr));

  // With mask 0 the position, the sample rate and the transport flags still come, while tempo and
  // time signature stay 0 although the engine sent a tempo of 128.
  const VstTimeInfo& plain = time(host.plugin(), 0);
  EXPECT_EQ(plain.samplePos, 4096.0);
  EXPECT_EQ(plain.sampleRate, 44100.0);
  EXPECT_EQ(plain.tempo, 0.0);
  EXPECT_EQ(plain.timeSigNumerator, 0);
  EXPECT_EQ(plain.flags, kVstTransportPlaying | kVstTransportChanged);

  const VstTimeInfo& full = time(host.plugin(), kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid | kVstBarsValid);
  EXPECT_EQ(full.tempo, 128.0);
  EXPECT_EQ(full.ppqPos, 9.5);
  EXPECT_EQ(full.barStartPos, 8.0);
  EXPECT_EQ(full.timeSigNumerator, 4);
  EXPECT_EQ(full.timeSigDenominator, 4);
  // No block ran between the two queries, yet the changed flag is still set: asking for the time
  // does not use it up.
  EXPECT_EQ(full.flags, kVstTempoValid | kVstTimeSigValid | kVstPpqPosValid | kVstBarsValid | kVstTransportPlaying |
                            kVstTransportChanged);
  EXPECT_EQ(full.nanoSeconds, 0.0);

  // Each thread has a record of its own: another thread's call does not change ours.
  std::thread other([&] { time(host.plugin(), 0); });
  other.join();
  // In a shared record the other thread's mask of 0 would have left the tempo at 0, as it did for
  // the plain query.
  EXPECT_EQ(full.tempo, 128.0);

  // Without an effect the record comes back cleared.
  const auto* cleared =
      reinterpret_cast<const VstTimeInfo*>(Plugin::hostCallback(nullptr, audioMasterGetTime, 0, ~0, nullptr, 0.0f));
  EXPECT_EQ(cleared->samplePos, 0.0);
  EXPECT_EQ(cleared->flags, 0);
}

TEST(VstHostCallback, WindowRequestsFromTheExchangeThreadReachTheWindowOnTheMainThread) {
  InProcessHost host("gain", "automate=2@0;size=300x200", false);
  ASSERT_TRUE(host.ok());
  // Asked for while the effect was made, before any window: kept for the window to take.
  EXPECT_EQ(host.plugin().takePendingEditorSize(), std::make_pair(300, 200));
  // Taking the size empties it; (-1, -1) means that no request is pending.
  EXPECT_EQ(host.plugin().takePendingEditorSize(), std::make_pair(-1, -1));

  FakePluginUi ui;
  host.plugin().setUi(&ui);
  host.engine().setPump([&] { host.plugin().exchange(); });
  ASSERT_TRUE(host.engine().handshake());
  // The learn request must be open before the block, because the script automates parameter 2 in
  // block 0 and that touch is what answers it.
  host.engine().control([](HostSlot& slot) {
    slot.learnMode = Velk::VstExchange::kLearnButton;
    slot.learnRequestCounter = 1;
  });
  // The exchange runs on a thread of its own here; the effect automates and resizes from it.
  std::thread exchange([&] {
    float in[64] = {};
    host.engine().setPump([&] { host.plugin().exchange(); });
    host.engine().processBlock(in, in, 64, 44100.0, nullptr, nullptr);
    Plugin::hostCallback(host.plugin().effect(), audioMasterSizeWindow, 640, 480, nullptr, 0.0f);
  });
  exchange.join();
  // Once the thread has been joined its requests are only queued: no UI call happens until
  // runBookkeeping runs on the main thread.
  EXPECT_EQ(ui.learnPromptUpdates, 0);
  EXPECT_TRUE(ui.editorSizes.empty());

  host.plugin().runBookkeeping();
  EXPECT_GE(ui.learnPromptUpdates, 1);
  EXPECT_EQ(ui.editorSizes, (std::vector<std::pair<int, int>>{{640, 480}}));
  EXPECT_EQ(ui.offThreadCalls, 0);
}

TEST(VstHostCallback, TheWatchdogAsksAfterTenSilentSecondsAndQuitEndsTheHost) {
  for (bool wait : {true, false}) {
    SCOPED_TRACE(wait);
    InProcessHost host("gain", {}, false);
    ASSERT_TRUE(host.ok());
    qint64 elapsed = 0;
    host.plugin().setWatchdogClock(std::make_unique<ManualClock>(&elapsed));
    FakePluginUi ui;
    ui.waitAnswer = wait;
    host.plugin().setUi(&ui);

    // The limit itself is still allowed: 10000 ms opens no dialog, 10001 ms does.
    elapsed = 10000;
    host.plugin().runWatchdog();
    EXPECT_EQ(ui.waitDialogs, 0);

    // An engine that answers restarts the clock and closes an open dialog.
    host.plugin().exchange();
    // No field changes here; the engine's access to the slot is enough to count as a sign of life.
    host.engine().control([](HostSlot&) {});
    host.plugin().exchange();
    host.plugin().runBookkeeping();
    EXPECT_EQ(elapsed, 0);
    EXPECT_EQ(ui.waitDialogAccepts, 1);

    elapsed = 10001;
    host.plugin().runWatchdog();
    EXPECT_EQ(ui.waitDialogs, 1);
    // Choosing to wait restarts the clock, which grants another full period. Otherwise the host
    // asks for exit code 1 and wakes the engine, so the semaphore can be taken without waiting.
    if (wait) {
      EXPECT_EQ(elapsed, 0);
      EXPECT_EQ(host.plugin().exitCode(), Plugin::kNoExit);
    } else {
      EXPECT_EQ(host.plugin().exitCode(), 1);
      EXPECT_TRUE(host.engine().hostSemaphore()->lock(0));
    }
  }
}

TEST(VstHostCallback, TheFirstExitCodeWins) {
  InProcessHost host("gain", {}, false);
  ASSERT_TRUE(host.ok());
  int emitted = 0;
  QObject::connect(&host.plugin(), &Plugin::exitRequested, [&](int) { ++emitted; });
  host.engine().control([](HostSlot& slot) {
    // The effect has parameters 0 to 9, so 77 ends the host with code 1. The later quit would ask
    // for 0, but neither changes the code nor emits the signal again.
    slot.queriedIndex = 77;
    slot.nameQueryCounter = 1;
  });
  host.plugin().exchange();
  host.engine().control([](HostSlot& slot) { slot.quit = 1; });
  host.plugin().exchange();
  EXPECT_EQ(host.plugin().exitCode(), 1);
  EXPECT_EQ(emitted, 1);
}

TEST(VstHostCallback, TriggeringAParameterThatDoesNotExistIsIgnored) {
  InProcessHost host("gain", {}, false);
  ASSERT_TRUE(host.ok());
  host.plugin().exchange();
  host.engine().control([](HostSlot& slot) {
    slot.learnMode = Velk::VstExchange::kLearnKnob;
    slot.learnRequestCounter = 1;
  });
  host.plugin().exchange();
  // Index 10 is the first past the end and -1 lies below the start, so neither may answer the open
  // request and learnAck stays 0.
  call(host.plugin(), audioMasterAutomate, 10);
  call(host.plugin(), audioMasterEndEdit, -1);
  host.plugin().exchange();
  EXPECT_EQ(host.engine().pluginSlot()->learnAck, 0);
  // The end of an edit answers a learn request just as an automation does, here with parameter 6,
  // and the next cycle publishes it.
  call(host.plugin(), audioMasterEndEdit, 6);
  host.plugin().exchange();
  EXPECT_EQ(host.engine().pluginSlot()->learnAck, 1);
  EXPECT_EQ(host.engine().pluginSlot()->learnedIndex, 6);
}
