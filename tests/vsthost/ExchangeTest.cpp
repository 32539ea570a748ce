// The exchange rules, with the host's cycles stepped by the test in this process against the fake
// engine: names, learning, parameter-change batches, tracked parameters, keys and audio blocks.

#include "VstHostTestSupport.h"

#include "common/keyboard/KeyboardHandler.h"
#include "platform/ipc/NamedLock.h"
#include "platform/ipc/NamedSemaphore.h"
#include "vsthost/KeyForwarder.h"
#include "vsthost/VstAbi.h"

#include <gtest/gtest.h>

#include <QtTest/qtestspontaneevent.h>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

using Velk::VstExchange::HostSlot;
using Velk::VstExchange::PluginSlot;
using VstHostTest::InProcessHost;

namespace {

// A plug-in whose cycles the test runs itself (the fake engine pumps them).
class SteppedHost {
public:
  explicit SteppedHost(const char* variant = "gain", const QByteArray& script = {}) : host(variant, script, false) {
    if (host.ok())
      host.engine().setPump([this] { host.plugin().exchange(); });
  }
  Velk::Plugin& plugin() { return host.plugin(); }
  FakeVstEngine& engine() { return host.engine(); }
  std::unique_ptr<PluginSlot> slot() { return engine().pluginSlot(); }
  // One cycle of the handshake state (it does not wait).
  void cycle() { plugin().exchange(); }
  // One audio block of `frames` frames of a constant.
  bool block(float level = 0.25f, int frames = 64, double rate = 44100.0) {
    std::vector<float> in(std::size_t(std::max(frames, 1)), level);
    return engine().processBlock(in.data(), in.data(), frames, rate, nullptr, nullptr);
  }

  InProcessHost host;
};

QByteArray fixedField(const char* field) {
  return QByteArray(field, int(qstrnlen(field, Velk::VstExchange::kNameBytes)));
}

// A key event as the window system delivers it: marked spontaneous, as QTest marks its key presses,
// and handed to the application's notify, which keeps the mark (sendEvent clears it). Unlike
// QTest's presses it carries a native scan code, and it needs no widget.
/// A key from the window system: it comes to a window first.
void typeKey(QEvent::Type type, int key, quint32 scanCode) {
  QWindow receiver;
  QKeyEvent event(type, key, Qt::NoModifier, scanCode, 0, 0);
  QSpontaneKeyEvent::setSpontaneous(&event);
  QCoreApplication::instance()->notify(&receiver, &event);
}

}  // namespace

TEST(VstExchange, NamesAreAnsweredInFixedFieldsCutAtWholeCharacters) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  QByteArray name;
  ASSERT_TRUE(host.engine().queryName(9, &name, nullptr));
  EXPECT_EQ(name, "TwentyBytesExactly!!");
  EXPECT_EQ(std::memcmp(host.slot()->parameterName, "TwentyBytesExactly!!", 20), 0);  // no NUL

  // 21 bytes, the last character straddling the cut: it goes whole.
  ASSERT_TRUE(host.engine().queryName(8, &name, nullptr));
  EXPECT_EQ(name, QByteArray("Lautst\xc3\xa4rke  \xc3\xbc\xc3\xbc\xc3\xbc"));

  QStringList names;
  std::vector<double> values;
  ASSERT_TRUE(host.engine().handshake(&names, &values));
  ASSERT_EQ(names.size(), 10);
  EXPECT_EQ(names[0], "Gain");
  EXPECT_DOUBLE_EQ(values[0], 0.5);
  EXPECT_EQ(names[3], "Param 3");
  EXPECT_EQ(host.plugin().exitCode(), Velk::Plugin::kNoExit);
}

TEST(VstExchange, ANameQueryOutsideTheParametersEndsTheHost) {
  for (int index : {-1, 10, 1 << 30}) {
    SCOPED_TRACE(index);
    SteppedHost host;
    ASSERT_TRUE(host.host.ok());
    host.cycle();
    host.engine().control([&](HostSlot& slot) {
      slot.queriedIndex = index;
      slot.nameQueryCounter = 1;
    });
    host.cycle();
    EXPECT_EQ(host.plugin().exitCode(), 1);
    // The engine is woken so that it does not sit out its time-out.
    EXPECT_TRUE(host.engine().hostSemaphore()->lock(0));
  }
}

TEST(VstExchange, KnobLearnAnswersTheFirstAutomatedParameterAndCancelAnswersMinusOne) {
  SteppedHost host("gain", "automate=3@1");
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  host.engine().control([](HostSlot& slot) {
    slot.learnMode = Velk::VstExchange::kLearnKnob;
    slot.learnRequestCounter = 1;
  });
  ASSERT_TRUE(host.block());  // block 0: the request is open, nothing touched yet
  EXPECT_EQ(host.slot()->learnAck, 0);
  ASSERT_TRUE(host.block());  // block 1: the effect automates parameter 3 while processing
  ASSERT_TRUE(host.block());  // the next cycle answers
  auto slot = host.slot();
  EXPECT_EQ(slot->learnAck, 1);
  EXPECT_EQ(slot->learnedIndex, 3);
  EXPECT_EQ(fixedField(slot->learnedName), "Param 3");
  EXPECT_DOUBLE_EQ(slot->learnedValue, 0.75);

  // A second automation during the same request changes nothing.
  Velk::Plugin::hostCallback(host.plugin().effect(), audioMasterAutomate, 5, 0, nullptr, 0.0f);
  ASSERT_TRUE(host.block());
  slot = host.slot();
  EXPECT_EQ(slot->learnAck, 1);
  EXPECT_EQ(slot->learnedIndex, 3);

  // A new request, cancelled at the prompt.
  host.engine().control([](HostSlot& slot) {
    slot.learnMode = Velk::VstExchange::kLearnButton;
    slot.learnRequestCounter = 2;
  });
  ASSERT_TRUE(host.block());
  EXPECT_EQ(host.slot()->learnAck, 1);
  host.plugin().cancelLearn();
  ASSERT_TRUE(host.block());
  slot = host.slot();
  EXPECT_EQ(slot->learnAck, 2);
  EXPECT_EQ(slot->learnedIndex, -1);
  EXPECT_EQ(fixedField(slot->learnedName), "");
  EXPECT_DOUBLE_EQ(slot->learnedValue, 0.0);
  EXPECT_EQ(host.plugin().exitCode(), Velk::Plugin::kNoExit);
}

TEST(VstExchange, ALearnModeOutsideTheKnownOnesEndsTheHost) {
  for (int mode : {3, -1}) {
    SteppedHost host;
    ASSERT_TRUE(host.host.ok());
    host.engine().control([&](HostSlot& slot) {
      slot.learnMode = mode;
      slot.learnRequestCounter = 1;
    });
    host.cycle();
    EXPECT_EQ(host.plugin().exitCode(), 1) << mode;
  }
}

TEST(VstExchange, ASecondChangeBatchIsAcknowledgedOnlyAfterTheFirstWasApplied) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  host.engine().control([](HostSlot& slot) {
    slot.changeCounter = 1;
    slot.knobs[0] = {2, 0.25};
    slot.buttons[1] = {4, 1, {}};
  });
  host.cycle();
  EXPECT_EQ(host.slot()->changeAck, 1);
  host.engine().control([](HostSlot& slot) {
    slot.changeCounter = 2;
    slot.knobs[0] = {3, 0.625};
    slot.knobs[1] = {99, 0.5};  // no such parameter: left alone
    slot.buttons[1] = {-1, 0, {}};
  });
  host.cycle();
  host.cycle();
  EXPECT_EQ(host.slot()->changeAck, 1);
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(2), 0.2f);  // not applied before the main thread runs

  host.plugin().runBookkeeping();
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(2), 0.25f);
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(4), 1.0f);
  host.cycle();
  EXPECT_EQ(host.slot()->changeAck, 2);
  host.plugin().runBookkeeping();
  EXPECT_FLOAT_EQ(host.plugin().parameterValue(3), 0.625f);
}

TEST(VstExchange, ANewTrackedSetIsCompactedAndReportsItsOwnParametersValues) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  host.cycle();
  host.engine().control([](HostSlot& slot) {
    slot.tracked[0] = 2;
    slot.trackedSetCounter = 1;
  });
  host.cycle();
  auto slot = host.slot();
  EXPECT_EQ(slot->trackedSetAck, 1);
  EXPECT_EQ(slot->tracked[0].index, 2);
  const int updates = slot->trackedUpdateCounter;

  // Parameter 2 changes, and the next set arrives before the change was reported.
  host.plugin().setParameter(2, 0.875, true);
  host.engine().control([](HostSlot& slot) {
    slot.tracked[0] = -1;
    slot.tracked[1] = 5;
    slot.tracked[2] = -1;
    slot.tracked[3] = 7;
    slot.trackedSetCounter = 2;
  });
  host.cycle();
  slot = host.slot();
  EXPECT_EQ(slot->trackedSetAck, 2);
  EXPECT_EQ(slot->trackedUpdateCounter, updates + 1);
  EXPECT_EQ(slot->tracked[0].index, 5);
  EXPECT_DOUBLE_EQ(slot->tracked[0].value, double(0.5f));
  EXPECT_EQ(slot->tracked[1].index, 7);
  EXPECT_DOUBLE_EQ(slot->tracked[1].value, double(0.7f));
  EXPECT_EQ(slot->tracked[2].index, -1);
  EXPECT_EQ(slot->tracked[3].index, -1);

  // Then changes of 7 are reported at its position; untouched positions say -1.
  host.plugin().setParameter(7, 0.125, true);
  host.cycle();
  slot = host.slot();
  EXPECT_EQ(slot->trackedUpdateCounter, updates + 2);
  EXPECT_EQ(slot->tracked[0].index, -1);
  EXPECT_EQ(slot->tracked[1].index, 7);
  EXPECT_DOUBLE_EQ(slot->tracked[1].value, 0.125);
  host.cycle();
  EXPECT_EQ(host.slot()->trackedUpdateCounter, updates + 2);  // nothing new, nothing written
}

TEST(VstExchange, KeysTakeOneAcknowledgementEach) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  Velk::KeyboardHandler keyboard;  // the host's defaults: capture on, empty black list
  Velk::KeyForwarder forwarder(&keyboard, &host.plugin());
  QObject receiver;
  QKeyEvent synthesized(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, 53, 0, 0);
  QCoreApplication::sendEvent(&receiver, &synthesized);  // the program's own: never forwarded
  typeKey(QEvent::KeyPress, Qt::Key_A, 38);
  typeKey(QEvent::KeyRelease, Qt::Key_A, 38);
  typeKey(QEvent::KeyPress, Qt::Key_CapsLock, 66);
  typeKey(QEvent::KeyRelease, Qt::Key_CapsLock, 66);

  host.cycle();
  host.cycle();
  auto slot = host.slot();
  EXPECT_EQ(slot->keyCounter, 1);
  EXPECT_EQ(slot->pressed, 1);
  EXPECT_EQ(slot->keyCode, Qt::Key_A);
  EXPECT_EQ(slot->scanCode, 38);
  EXPECT_EQ(slot->extraValue, 0);
  EXPECT_EQ(slot->autoRepeat, 0);
  EXPECT_EQ(slot->capsLockRecord, 0);

  host.engine().control([](HostSlot& slot) { slot.keyAck = 1; });
  host.cycle();
  host.cycle();
  slot = host.slot();
  EXPECT_EQ(slot->keyCounter, 2);
  EXPECT_EQ(slot->pressed, 0);
  EXPECT_EQ(slot->keyCode, Qt::Key_A);
  EXPECT_EQ(slot->capsLockRecord, 0);

  // Caps lock reports its state, not the key: the press reads unlocked, the release the lock the
  // keyboard shows (none without a display).
  for (int counter : {3, 4}) {
    host.engine().control([counter](HostSlot& slot) { slot.keyAck = counter - 1; });
    host.cycle();
    slot = host.slot();
    EXPECT_EQ(slot->keyCounter, counter);
    EXPECT_EQ(slot->capsLockRecord, 1);
    EXPECT_EQ(slot->pressed, counter == 4 && keyboard.capsLock() ? 1 : 0);
    EXPECT_EQ(slot->keyCode, 1);
    EXPECT_EQ(slot->scanCode, 0);
  }
  host.engine().control([](HostSlot& slot) { slot.keyAck = 4; });
  host.cycle();
  EXPECT_EQ(host.slot()->keyCounter, 4);  // nothing more: the synthesized key never came
}

TEST(VstExchange, WindowActivationAndCloseRequestsAreCounted) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  host.plugin().setWindowActive(true);
  host.plugin().requestClose();
  host.cycle();
  auto slot = host.slot();
  EXPECT_EQ(slot->windowActiveCounter, 1);
  EXPECT_EQ(slot->windowActive, 1);
  EXPECT_EQ(slot->closeRequestCounter, 1);
  host.cycle();
  EXPECT_EQ(host.slot()->windowActiveCounter, 1);
}

TEST(VstExchange, AudioBlocksRunThroughTheEffectOncePerSequence) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  VstHostTest::Sine sine;
  float in[512], outLeft[512], outRight[512];
  double worst = 0.0;
  for (int block = 0; block < 200; ++block) {
    sine.fill(in, 512);
    ASSERT_TRUE(host.engine().processBlock(in, in, 512, 44100.0, outLeft, outRight)) << block;
    for (int i = 0; i < 512; ++i)
      worst =
          std::max({worst, std::fabs(double(outLeft[i]) - 0.5 * in[i]), std::fabs(double(outRight[i]) - 0.5 * in[i])});
  }
  EXPECT_LT(worst, 1e-6);
  EXPECT_TRUE(host.slot()->audioStarted);

  // The same sequence again (the engine woke the host without a new block) is not processed.
  const int processed = host.slot()->processedSequence;
  host.engine().pluginSemaphore()->wake();
  host.cycle();
  ASSERT_TRUE(host.engine().hostSemaphore()->lock(1000));
  EXPECT_EQ(host.slot()->processedSequence, processed);
}

TEST(VstExchange, ANewSampleRateSuspendsSetsAndResumesBeforeTheBlock) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  ASSERT_TRUE(host.block(0.25f, 64, 44100.0));
  const int before = VstHostTest::logLines(host.host.logPath()).size();
  ASSERT_TRUE(host.block(0.25f, 64, 48000.0));
  const QStringList lines = VstHostTest::logLines(host.host.logPath()).mid(before);
  EXPECT_EQ(lines, QStringList({"dispatch 12 0 0", "dispatch 10 0 0", "rate 48000", "dispatch 12 0 1"}));
  EXPECT_EQ(Velk::Plugin::hostCallback(host.plugin().effect(), audioMasterGetSampleRate, 0, 0, nullptr, 0.0f), 48000);
}

TEST(VstExchange, AFrameCountOrRateTheHostCannotTakeEndsTheHost) {
  struct Case {
    int frames;
    double rate;
  };
  for (const Case& bad : {Case{1025, 44100.0}, Case{-1, 44100.0}, Case{64, 0.0}, Case{64, std::nan("")}}) {
    SCOPED_TRACE(bad.frames);
    SteppedHost host;
    ASSERT_TRUE(host.host.ok());
    ASSERT_TRUE(host.engine().handshake());
    EXPECT_FALSE(host.block(0.25f, bad.frames, bad.rate));
    EXPECT_EQ(host.plugin().exitCode(), 1);
  }
}

TEST(VstExchange, AnAccumulatingEffectAddsToSilenceNotToTheLastBlock) {
  SteppedHost host("accum");
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  float in[256], outLeft[256], outRight[256];
  std::fill(std::begin(in), std::end(in), 0.25f);
  for (int block = 0; block < 3; ++block) {
    ASSERT_TRUE(host.engine().processBlock(in, in, 256, 44100.0, outLeft, outRight));
    EXPECT_FLOAT_EQ(outLeft[0], 0.25f) << block;
    EXPECT_FLOAT_EQ(outRight[255], 0.25f) << block;
  }
}

TEST(VstExchange, TheQuitFlagPublishesStateTwoAndAsksForExitZero) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  ASSERT_TRUE(host.block());
  EXPECT_TRUE(host.engine().stop());
  EXPECT_EQ(host.slot()->state, Velk::VstExchange::kStateQuit);
  EXPECT_EQ(host.plugin().exitCode(), 0);
}

TEST(VstExchange, NoWakeUpWithinFiveSecondsEndsTheHost) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  host.cycle();  // waits for a block that never comes
  EXPECT_EQ(host.plugin().exitCode(), 1);
  EXPECT_TRUE(host.engine().hostSemaphore()->lock(0));
}

// The host process stopped (or stuck) while it held a ring lock: the engine's block call gives up
// within its own time-out, whichever ring's lock is held, and once the lock is back the next block
// goes through.
TEST(VstExchange, ABlockGivesUpWithinItsTimeOutWhileTheHostHoldsARingLock) {
  SteppedHost host;
  ASSERT_TRUE(host.host.ok());
  ASSERT_TRUE(host.engine().handshake());
  const QString uuid = host.engine().uuid();
  constexpr int kTimeoutMs = 200;
  float in[64] = {}, out[64];
  // How long a block may take beyond its time-out on a loaded machine before it counts as hung.
  constexpr auto kLateBy = std::chrono::milliseconds(2000);

  const struct {
    const char* ring;
    QString lockName;
    // One block while the lock is held; whether the engine got the host's answer.
    std::function<bool()> block;
  } cases[] = {
      {"host ring (the engine writes the block)", Velk::VstExchange::hostLockName(uuid),
       [&] { return host.engine().processBlock(in, in, 64, 44100.0, out, out, kTimeoutMs); }},
      {"plug-in ring (the engine reads the answer)", Velk::VstExchange::pluginLockName(uuid),
       [&] {
         // The host's own cycle would wait for the held lock as well: the answer's wake-up is
         // given here instead.
         host.engine().setPump({});
         EXPECT_TRUE(host.engine().sendBlock(in, in, 64, 44100.0, kTimeoutMs));
         host.engine().hostSemaphore()->wake();
         const bool answered = host.engine().receiveBlock(out, out, 64, kTimeoutMs);
         host.engine().setPump([&] { host.plugin().exchange(); });
         return answered;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ring);
    // Held through a handle of its own on another thread, as the stopped host holds it.
    std::promise<bool> held;
    std::promise<void> release;
    std::thread holder([&] {
      std::unique_ptr<Velk::NamedLock> lock(Velk::NamedLock::attach(c.lockName));
      const bool locked = lock && lock->lock(1000);
      held.set_value(locked);
      release.get_future().wait();
      if (locked)
        lock->unlock();
    });
    ASSERT_TRUE(held.get_future().get());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.block());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kTimeoutMs) + kLateBy);
    release.set_value();
    holder.join();
    EXPECT_TRUE(host.block()) << "the exchange goes on";
    EXPECT_EQ(host.plugin().exitCode(), Velk::Plugin::kNoExit);
  }
}
