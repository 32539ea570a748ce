// The VST effect in a deck's rack with the real host program: its host's start and end reach the
// engine listener, a dying host costs a deck no more than half a block, a rack that renders
// nothing keeps its host, the real plug-ins run, and the audio thread stays real-time.

#include "VstTestSupport.h"

#include "engine/effects/EffectRender.h"
#include "engine/effects/vst/HostedVstEffect.h"
#include "engine/effects/vst/VstEffectFactory.h"
#include "engine/effects/vst/VstHost.h"
#include "fakes/FakeVstEffect.h"
#include "support/RunQueueWait.h"
#include "support/ThreadActivity.h"
#include "support/WaitUntil.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <memory>

using TestSupport::waitUntil;
using Velk::VstHost;

namespace {

// A deck's rack whose VST place runs plug-ins with the test's host program.
struct VstRack {
  explicit VstRack(int deck = 1)
      : rack(deck, rig.listener.get(), createBuiltInEffect,
             [this](const QString& path, const EffectRecipe& recipe) -> std::shared_ptr<Effect> {
               return std::make_shared<HostedVstEffect>(recipe.sampleRate, path, VstTest::programFolder(),
                                                        presets.path(), recipe.deck, recipe.listener);
             }),
        render(rack),
        deck(deck) {
    rig.listener->addObserver(&notes);
  }

  // Sets the plug-in at the VST place, switched on and fully wet; false when its host did not start.
  bool choose(const QString& path) {
    rack.setEffect(EffectsRack::kVstPlace, path);
    rack.setEffectEnabled(EffectsRack::kVstPlace, true);
    rack.setEffectMix(EffectsRack::kVstPlace, 1.0);
    return waitUntil([&] { return notes.has("started " + std::to_string(deck)); }, 20000);
  }
  HostedVstEffect* effect() { return dynamic_cast<HostedVstEffect*>(rack.effectAt(EffectsRack::kVstPlace).get()); }
  // One 512-frame block of constant 0.4; the left output's first sample.
  double block() {
    std::vector<double> left(RackRender::kBlock, 0.4), right(RackRender::kBlock, 0.4);
    render.runBlock(left.data(), right.data(), RackRender::kBlock);
    return left[0];
  }
  bool wet(double gain = 0.5) {
    return waitUntil([&] { return std::abs(block() - gain * 0.4) < 1e-6; }, 10000);
  }

  VstTest::ExchangeSweep sweep;
  QTemporaryDir presets;
  VstTest::VstNotes notes;  // outlives the listener that calls it
  EffectRig rig;
  DeckEffectsRack rack;
  RackRender render;
  const int deck;
};

// Runs blocks of the continuing 0.5 sine through the rack (its idle after each) and returns the
// root mean square of out - in.
double wetness(RackRender& render, long& position, int blocks = 50) {
  double sum = 0.0;
  for (int block = 0; block < blocks; ++block) {
    std::vector<double> left(RackRender::kBlock), right(RackRender::kBlock), in(RackRender::kBlock);
    for (int i = 0; i < RackRender::kBlock; ++i, ++position)
      in[i] = left[i] = right[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(position) / 44100.0);
    render.runBlock(left.data(), right.data(), RackRender::kBlock);
    for (int i = 0; i < RackRender::kBlock; ++i)
      sum += (left[i] - in[i]) * (left[i] - in[i]);
  }
  return std::sqrt(sum / (blocks * RackRender::kBlock));
}

}  // namespace

TEST(VstEffect, AKilledHostCostsEachBlockAtMostItsBudgetAndEndsAsACrash) {
  VstRack deck;
  ASSERT_TRUE(deck.choose(VstTest::pluginPath("gain")));
  ASSERT_TRUE(deck.wet());
  VstHost* host = deck.effect()->host();
  bool notedBeforeEmission = false;
  QObject::connect(host, &VstHost::finished, [&] { notedBeforeEmission = deck.notes.has("finished 1 crashed"); });

  ASSERT_EQ(::kill(pid_t(host->processId()), SIGKILL), 0);
  // Offline, back to back: without the budget each block would wait a second for its answer. Each
  // waits its whole budget, half its duration, on Velk's own time: the host's measure of its
  // waits, less how late the system woke a wait that timed out (printed apart). Beside the budget:
  // the block's own copying once its waits have ended.
  const double budgetMs = 0.5e3 * RackRender::kBlock / 44100.0;
  constexpr double kCopyingMs = 0.1;
  double worstMs = 0.0, lateMs = 0.0;
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(deck.block(), 0.4) << "block " << i;
    const double waitedMs = double(host->lastBlockWaitNs()) / 1e6;
    const double wokenLateMs = double(host->lastBlockWakeLateNs()) / 1e6;
    EXPECT_LE(waitedMs - wokenLateMs, budgetMs + kCopyingMs)
        << "block " << i << ": waited " << waitedMs << " ms, woken " << wokenLateMs << " ms late";
    worstMs = std::max(worstMs, waitedMs - wokenLateMs);
    lateMs += wokenLateMs;
  }
  std::printf(
      "a block after the kill waited at worst %.3f ms of Velk's own time (budget %.3f ms); the system woke "
      "its waits %.2f ms late in all 50\n",
      worstMs, budgetMs, lateMs);
  ASSERT_TRUE(waitUntil([&] { return deck.notes.has("finished 1 crashed"); }));
  EXPECT_FALSE(notedBeforeEmission);
  EXPECT_TRUE(deck.notes.onOwnThread());
  EXPECT_EQ(host->exitReason(), VstHost::Failure);
  EXPECT_EQ(host->errorString(), "VST PlugIn Crashed");
  EXPECT_EQ(deck.block(), 0.4);
}

TEST(VstEffect, ARackThatRendersNothingKeepsItsHost) {
  VstRack deck(0);
  ASSERT_TRUE(deck.choose(VstTest::pluginPath("gain")));
  ASSERT_TRUE(deck.wet());
  // No block for ten seconds (the program ends itself after five without a wake); the engine
  // ticks on.
  const QDeadlineTimer quiet(10000);
  while (!quiet.hasExpired()) {
    deck.rack.idle();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(10);
  }
  EXPECT_EQ(deck.effect()->host()->state(), VstHost::Running);
  EXPECT_FALSE(deck.notes.has("finished 0 crashed"));
  EXPECT_TRUE(deck.wet());
}

TEST(VstEffect, KnobsReachTheParameterAndRemovingTheEffectEndsItsProcess) {
  VstRack deck;
  ASSERT_TRUE(deck.choose(VstTest::pluginPath("gain")));
  ASSERT_TRUE(deck.wet());
  VstEffect* effect = deck.effect();
  EXPECT_EQ(effect->parameterCount(), 10);
  EXPECT_EQ(deck.rack.vstParameterName(0), "Gain");
  deck.rack.setEffectKnob(EffectsRack::kVstPlace, 0, 0.25);
  EXPECT_TRUE(deck.wet(0.25));

  // Switched off, the effect still wakes its host and passes the audio.
  deck.rack.setEffectEnabled(EffectsRack::kVstPlace, false);
  EXPECT_TRUE(waitUntil([&] { return deck.block() == 0.4; }));
  EXPECT_EQ(deck.effect()->host()->state(), VstHost::Running);

  const qint64 pid = deck.effect()->host()->processId();
  ASSERT_GT(pid, 0);
  deck.rack.setEffect(EffectsRack::kVstPlace, QString());
  deck.rack.idle();
  EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; }, 2000));
  // Removed: no report.
  EXPECT_FALSE(waitUntil([&] { return deck.notes.has("finished 1 clean"); }, 300));
}

TEST(VstEffect, RealPluginsRunThroughADecksRack) {
  VstTest::ExchangeSweep sweep;
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings("Corvane", "Velk").setValue("ApplicationPath", VstTest::programFolder());
  VstTest::VstNotes notes;
  EffectRig rig;
  QTemporaryDir cache;
  rig.map->getProperty("/Engine/Locations/CachedVstPluginsPath")
      ->setState(text(cache.path().toUtf8().constData()), false);
  rig.listener->addObserver(&notes);
  DeckEffectsRack rack(0, rig.listener.get(), createBuiltInEffect, hostedVstEffectFactory(rig.map.map.get()));
  RackRender render(rack);

  const struct {
    const char* path;
  } plugins[] = {{"/usr/lib/lxvst/DragonflyRoomReverb-vst.so"}, {"/usr/lib/vst/lsp-plugins/compressor-stereo.so"}};
  std::size_t starts = 0;
  for (const auto& plugin : plugins) {
    SCOPED_TRACE(plugin.path);
    ++starts;
    rack.setEffect(EffectsRack::kVstPlace, plugin.path);
    rack.setEffectEnabled(EffectsRack::kVstPlace, true);
    rack.setEffectMix(EffectsRack::kVstPlace, 1.0);
    ASSERT_TRUE(waitUntil(
        [&] {
          const std::vector<std::string> lines = notes.lines();
          return std::size_t(std::count(lines.begin(), lines.end(), "started 0")) == starts;
        },
        30000));
    auto* effect = dynamic_cast<HostedVstEffect*>(rack.effectAt(EffectsRack::kVstPlace).get());
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->parameterCount(), 0);
    EXPECT_FALSE(effect->parameterName(0).isEmpty());

    bool finite = true;
    double change = 0.0;
    long position = 0;
    for (int block = 0; block < 200; ++block) {
      std::vector<double> left(RackRender::kBlock), right(RackRender::kBlock), in(RackRender::kBlock);
      for (int i = 0; i < RackRender::kBlock; ++i, ++position)
        in[i] = left[i] = right[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * double(position) / 44100.0);
      render.runBlock(left.data(), right.data(), RackRender::kBlock);
      for (int i = 0; i < RackRender::kBlock; ++i) {
        finite = finite && std::isfinite(left[i]) && std::isfinite(right[i]);
        change = std::max(change, std::abs(left[i] - in[i]));
      }
      QCoreApplication::processEvents();
    }
    EXPECT_TRUE(finite);
    EXPECT_GT(change, 0.01);

    // A knob change reaches the parameter: what the plug-in does to the sine changes.
    const double before = wetness(render, position);
    const double initial = effect->parameterValue(0);
    rack.setEffectKnob(EffectsRack::kVstPlace, 0, initial < 0.5 ? 1.0 : 0.0);
    // The knob travels to the plug-in's process and back into its sound, later on a busy machine.
    double after = before;
    EXPECT_TRUE(waitUntil(
        [&] {
          wetness(render, position, 5);
          after = wetness(render, position);
          return std::abs(after - before) > 0.01 * std::max(after, before);
        },
        20000))
        << before << " " << after;

    // Removed, the host is gone within its quit time-out (2 s, after which Velk kills it) of Velk's
    // own time: the wall time less what this process and the host program waited for a processor
    // meanwhile (the machine's share). The wait itself is only the hang bound.
    const pid_t pid = pid_t(effect->host()->processId());
    rack.setEffect(EffectsRack::kVstPlace, QString());
    rack.idle();
    // Empty when the host has already ended: then none of its waits is taken off.
    const std::map<pid_t, int64_t> hostBefore = TestSupport::processRunQueueWaitsNs(pid);
    int64_t hostWaitedNs = 0;
    bool gone = false;
    const TestSupport::OwnTime ending = TestSupport::ownTimeOfProcess([&] {
      gone = waitUntil(
          [&] {
            const std::map<pid_t, int64_t> host = TestSupport::processRunQueueWaitsNs(pid);
            if (!hostBefore.empty() && !host.empty())  // the last reading before the process is reaped
              hostWaitedNs = TestSupport::runQueueWaitedNs(hostBefore, host);
            return ::kill(pid, 0) != 0;
          },
          60000);
    });
    EXPECT_TRUE(gone);
    ASSERT_TRUE(ending.known) << "the kernel keeps no scheduler statistics";
    const double ownMs = ending.ownMs - double(hostWaitedNs) / 1e6;
    const double machineMs = ending.machineMs + double(hostWaitedNs) / 1e6;
    EXPECT_LT(ownMs, 2000.0) << machineMs << " ms more waiting for a processor";
    std::printf("the host was gone after %.1f ms of Velk's own time (%.1f ms more waiting for a processor)\n", ownMs,
                machineMs);
  }
}

TEST(VstEffect, TheAudioThreadTakesOnlyTheExchangesLocksAndWaits) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  VstRack deck;
  ASSERT_TRUE(deck.choose(VstTest::pluginPath("gain")));
  ASSERT_TRUE(deck.wet());
  deck.render.idleAfterBlock = false;
  std::vector<double> left(RackRender::kBlock, 0.4), right(RackRender::kBlock, 0.4);
  constexpr int kBlocks = 10000;
  Velk::ThreadActivity::Total total;
  int wet = 0;
  {
    // A signal handled on this thread (the end of an earlier test's host process) breaks a wait
    // off, and the exchange waits again: one wait counted twice. Other threads take signals while
    // the blocks are counted.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    {
      Velk::ThreadActivity::Scope counting(total);
      for (int block = 0; block < kBlocks; ++block) {
        std::fill(left.begin(), left.end(), 0.4);
        deck.render.runBlock(left.data(), right.data(), RackRender::kBlock);
        wet += std::abs(left[0] - 0.2) < 1e-6 ? 1 : 0;
      }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  const Velk::ThreadActivity::Counts counts = total.counts();
  EXPECT_EQ(counts.allocations(), 0) << counts;
  EXPECT_EQ(counts.releases(), 0) << counts;
  // Per chunk: the audio lock and the ring locks of one write and one read; one wait.
  EXPECT_LE(counts.mutexLocks, 5 * kBlocks) << counts;
  EXPECT_LE(counts.waits, kBlocks) << counts;
  EXPECT_LE(counts.sleeps, counts.mutexLocks) << counts;
  EXPECT_GT(wet, kBlocks / 2);
}

TEST(VstEffect, AnEffectDestroyedWhileItsHostStartsLeavesTheHostToEndItself) {
  VstRack deck;
  deck.rack.setEffect(EffectsRack::kVstPlace, VstTest::pluginPath("gain"));
  VstHost* host = deck.effect()->host();
  ASSERT_EQ(host->state(), VstHost::Connecting);
  const qint64 pid = host->processId();
  ASSERT_NE(pid, 0);
  QPointer<VstHost> watched(host);
  deck.rack.setEffect(EffectsRack::kVstPlace, QString());
  deck.rack.idle();
  // The stop cannot reach a program that is still starting: the quit time-out ends it.
  EXPECT_TRUE(waitUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !watched && ::kill(pid_t(pid), 0) != 0;
      },
      5000));
  EXPECT_TRUE(deck.notes.lines().empty());
}

TEST(VstEffect, TheRacksVstOperationsReachOnlyTheEffectAtTheVstPlace) {
  CallLog log;
  EffectRig rig;
  std::vector<QString> paths;
  DeckEffectsRack rack(2, rig.listener.get(), createBuiltInEffect,
                       [&](const QString& path, const EffectRecipe& recipe) -> std::shared_ptr<Effect> {
                         paths.push_back(path);
                         EXPECT_EQ(recipe.deck, 2);
                         return std::make_shared<FakeVstEffect>(log, "vst");
                       });
  // Empty: nothing to reach.
  char active = 1;
  rack.isVstWindowActive(&active);
  EXPECT_EQ(active, 0);
  EXPECT_EQ(rack.vstParameterName(1), QString());

  rack.setEffect(EffectsRack::kVstPlace, "Delay");  // a built-in name is no plug-in
  EXPECT_TRUE(paths.empty());
  rack.setEffect(EffectsRack::kVstPlace, "/plugins/echo.so");
  EXPECT_EQ(paths, std::vector<QString>{"/plugins/echo.so"});
  rack.setVstTrackedParameters({4, 1});
  rack.setVstVisible(true);
  rack.setVstWindowAllowed(1);
  EXPECT_EQ(rack.vstParameterName(1), "P1");
  static_cast<FakeVstEffect*>(rack.effectAt(EffectsRack::kVstPlace).get())->windowActive = true;
  rack.isVstWindowActive(&active);
  EXPECT_EQ(active, 1);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{"vst.setTrackedParameters 4,1", "vst.setVisible 1", "vst.setWindowAllowed 1",
                                      "vst.parameterName 1", "vst.isWindowActive"}));
}
