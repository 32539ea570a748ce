// A synced deck holds the master's beat as it sounds: two real decks on a real Device, the
// program's own deck sources with either time-stretch mode's reader, playing click tracks the test
// writes. Deck 1 is the master (its clicks on the left channel), deck 2 (a faster track) is synced
// to it (its clicks on the right), and the master output shows how far each of the follower's
// clicks sounds from the master's nearest one: from the follower's start, while the master loops
// and across the loop's jumps, after the master's tempo changes and is reset, and after the master
// jumps. The rig runs the engine's idle step every 30 ms of audio and, as the engine's drive does,
// tells the Device when the master tempo changed.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/state/translators/StringListTranslator.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckSource.h"
#include "support/SignalAnalysis.h"
#include "support/WaitUntil.h"
#include "tests/engine/signalpath/ProgramParts.h"
#include "tests/engine/signalpath/SignalPathRig.h"
#include "tests/engine/signalpath/SyncClicks.h"

namespace SignalPathSyncTestLocal {

constexpr double kRate = SyncClicks::kRate;
constexpr int kBlock = 512;
constexpr int kTrackSeconds = 40;
constexpr double kMasterBpm = 120.0, kFollowerBpm = 126.0;
/// The engine's idle step, which marks the synced decks for re-alignment, runs every 30 ms.
constexpr double kIdleSeconds = 0.030;
constexpr int kMaster = 0, kFollower = 1;
/// How far a follower's click may sound from the master's.
constexpr double kBoundMs = 2.0;

/// How the follower's clicks in a stretch of the master output sounded against the master's.
struct Offsets {
  int clicks = 0;
  double worstMs = 0.0;  // the largest distance from the nearest master click, signed
  std::string all;       // every distance with its time, for the failure message
};

enum class Stretch { Standard, Elastique };

std::string stretchName(Stretch stretch) {
  return stretch == Stretch::Standard ? "Standard" : "Elastique";
}

class SyncedDecks {
protected:
  /// Both decks loaded, analysed and in memory, deck 1 the master and deck 2 synced; nothing plays.
  void setUpDecks(Stretch stretch) {
    // The reader of a deck comes from the time-stretch mode (the program starts in the second).
    rig.map->createProperty("/Engine/Master/TimeStretchMode",
                            StringListTranslator::createInitialState(stretch == Stretch::Elastique ? 1 : 0, 1,
                                                                     {"Standard", "Elastique Transient"}),
                            true);
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(SyncClicks::write(folder.filePath("master.wav"), kMasterBpm, 0, kTrackSeconds));
    ASSERT_TRUE(SyncClicks::write(folder.filePath("follower.wav"), kFollowerBpm, 1, kTrackSeconds));
    rig.path(kMaster).load(folder.filePath("master.wav"), 0);
    rig.path(kFollower).load(folder.filePath("follower.wav"), 0);
    for (int deck : {kMaster, kFollower}) {
      ASSERT_TRUE(TestSupport::waitFor([&] { return rig.path(deck).isTrackReady(); }, 30000)) << deck;
      ASSERT_TRUE(TestSupport::waitFor([&] { return rig.path(deck).getTrackBpm() > 0.0; }, 30000)) << deck;
      rig.path(deck).setEqGain(0.0);
      rig.path(deck).setVolume(1.0);
    }
    rig.device->setMasterDeck(kMaster);
    rig.device->setSyncedDeck(kFollower, true);
    run(0.1);
  }

  /// Renders seconds of audio, block by block as the engine's drive does, with the idle step every
  /// 30 ms of it.
  void run(double seconds) {
    const long blocks = std::lround(seconds * kRate / kBlock);
    for (long b = 0; b < blocks; ++b) {
      _block();
      _sinceIdle += kBlock / kRate;
      if (_sinceIdle >= kIdleSeconds) {
        _sinceIdle -= kIdleSeconds;
        for (int deck = 0; deck < 4; ++deck)
          rig.path(deck).idle();
        rig.device->updateTime(_clock, kIdleSeconds, nullptr);
      }
    }
  }
  /// Renders until the master is between from and to (fractions of a beat) into one of its beats.
  void runToWithinABeat(double from, double to) {
    for (int block = 0; block < 100; ++block) {
      const double beats = rig.path(kMaster).getBarPhase(false, nullptr) * 4.0;
      const double into = beats - std::floor(beats);
      if (into > from && into < to)
        return;
      run(kBlock / kRate);
    }
    ADD_FAILURE() << "the master never came to " << from << " of a beat";
  }
  long now() const { return static_cast<long>(_left.size()); }
  static long frames(double seconds) { return std::lround(seconds * kRate); }

  /// The follower's clicks in [from, to) of the master output against the master's nearest.
  Offsets offsets(long from, long to) const {
    const std::vector<double> master = TestSupport::onsets(_left, kRate, 0.5, 0.1);
    const std::vector<double> follower = TestSupport::onsets(_right, kRate, 0.5, 0.1);
    Offsets result;
    char text[40];
    // A click near the recording's end may have its master click just beyond it.
    const double end = std::min(to / kRate, now() / kRate - 0.3);
    for (double t : follower) {
      if (t < from / kRate || t >= end || master.empty())
        continue;
      const auto after = std::lower_bound(master.begin(), master.end(), t);
      double nearest = after == master.end() ? master.back() : *after;
      if (after != master.begin() && std::fabs(*(after - 1) - t) < std::fabs(nearest - t))
        nearest = *(after - 1);
      const double ms = (t - nearest) * 1000.0;
      if (std::fabs(ms) > std::fabs(result.worstMs))
        result.worstMs = ms;
      ++result.clicks;
      std::snprintf(text, sizeof text, "%.2f ms at %.2f s; ", ms, t);
      result.all += text;
    }
    return result;
  }
  /// Every follower click in [from, to) sounds within the bound of the master's, and there are at
  /// least `clicks` of them.
  void expectInStep(long from, long to, int clicks, const std::string& what) const {
    const Offsets o = offsets(from, to);
    EXPECT_GE(o.clicks, clicks) << what;
    EXPECT_LE(std::fabs(o.worstMs), kBoundMs) << what << ": " << o.all;
    std::printf("%s: worst %.2f ms over %d clicks\n", what.c_str(), o.worstMs, o.clicks);
  }

  /// Waits until a deck's track loader holds frame.
  void _waitForTheLoader(int deck, int32_t frame) {
    auto* source = dynamic_cast<DeckSource*>(rig.path(deck).getDeckSource().get());
    if (!source || frame < 0 || frame >= source->getTotalLength())
      return;
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
          double left = 0.0, right = 0.0;
          source->trackLoader()->readFrame(frame, false, &left, &right);
          return source->trackLoader()->isResident(frame);
        },
        30000))
        << "deck " << deck << " frame " << frame;
  }

  QTemporaryDir folder;
  FakeSourceGraveyard graveyard;
  FourPaths rig{kBlock, std::make_shared<ObservedProgramParts>(graveyard)};

private:
  /// The test renders faster than real time: before each block it waits until the track's loader
  /// holds what the decks read next, as it would in time for a real sound card.
  void _waitForTheLoaders() {
    for (int deck : {kMaster, kFollower}) {
      const int32_t position = rig.path(deck).getDeckSource()->getPosition();
      _waitForTheLoader(deck, position);
      _waitForTheLoader(deck, position + 4 * kBlock);
    }
  }

  void _block() {
    _waitForTheLoaders();
    // The standalone drive's own clock: 120 BPM, which the Device replaces by its master's tempo.
    double tempo = 120.0, barPhase = 0.0, nextBpm = 0.0, toNext = 0.0;
    int masterDeck = -1;
    unsigned char scratching = 0;
    rig.device->getTempoAndBeat(&tempo, &barPhase);
    if (tempo != _lastTempo) {
      rig.device->onHostTempoChanged();
      _lastTempo = tempo;
    }
    for (auto& channel : rig.out)
      std::fill(channel.begin(), channel.end(), 0.0f);
    rig.device->process(rig.out[0].data(), rig.out[1].data(), nullptr, nullptr, rig.out[2].data(), rig.out[3].data(),
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kBlock, &masterDeck,
                        &tempo, &barPhase, &nextBpm, &toNext, &scratching);
    _left.insert(_left.end(), rig.out[0].begin(), rig.out[0].end());
    _right.insert(_right.end(), rig.out[1].begin(), rig.out[1].end());
    _clock += kBlock / kRate;
  }

  std::vector<float> _left, _right;
  double _clock = 0.0, _sinceIdle = 0.0, _lastTempo = 0.0;
};

class SignalPathSync : public SyncedDecks, public ::testing::TestWithParam<Stretch> {
protected:
  void SetUp() override { setUpDecks(GetParam()); }
};

TEST_P(SignalPathSync, TheFollowerIsOnTheMastersBeatFromItsStart) {
  rig.path(kMaster).play();
  run(1.3);
  // The follower starts from a cue 10 ms past the place in its bar where the master is, as a cue
  // set by ear lies: the sync moves it back by those 10 ms.
  const std::shared_ptr<TimeStretchableAudioSource> follower = rig.path(kFollower).getDeckSource();
  const double bar = 4.0 * follower->getCurrentBeatLength(nullptr);
  const int32_t cue = follower->getBarStartPosition() + 4 * static_cast<int32_t>(bar) +
                      static_cast<int32_t>(rig.path(kMaster).getBarPhase(false, nullptr) * bar + 0.010 * kRate);
  _waitForTheLoader(kFollower, cue);
  rig.path(kFollower).setPosition(cue);
  const long start = now();
  rig.path(kFollower).play();
  run(6.0);
  expectInStep(start, now(), 11, "from the follower's start");
}

TEST_P(SignalPathSync, TheFollowerHoldsTheBeatWhenTheMastersTempoChangesAndIsReset) {
  rig.path(kMaster).play();
  rig.path(kFollower).play();
  run(2.0);
  const long faster = now();
  rig.path(kMaster).setSpeed(1.08, true, 1);
  run(4.0);
  expectInStep(faster, now(), 8, "the master 8 % faster");
  const long reset = now();
  rig.path(kMaster).resetTempo();
  rig.path(kMaster).setSpeed(1.0, true, 1);
  run(4.0);
  expectInStep(reset, now(), 7, "the master's tempo reset");
}

TEST_P(SignalPathSync, TheFollowerHoldsTheBeatAcrossTheMastersJumps) {
  rig.path(kMaster).play();
  rig.path(kFollower).play();
  run(2.0);
  // Forwards and back by whole bars and 10 ms, as to a cue set by ear: each lands the master 10 ms
  // off the follower's beat.
  for (double seconds : {6.01, -2.99}) {
    // Between two clicks: a click the jump cuts off is the jump's, not the sync's.
    runToWithinABeat(0.4, 0.6);
    const long jump = now();
    const int32_t target = rig.path(kMaster).getDeckSource()->getPosition() + static_cast<int32_t>(frames(seconds));
    _waitForTheLoader(kMaster, target);
    rig.path(kMaster).setPosition(target);
    run(3.0);
    expectInStep(jump, now(), 5, "after a jump of " + std::to_string(seconds) + " s");
  }
}

class SignalPathSyncLoop : public SyncedDecks, public ::testing::TestWithParam<std::tuple<Stretch, double>> {
protected:
  void SetUp() override { setUpDecks(std::get<0>(GetParam())); }
};

TEST_P(SignalPathSyncLoop, TheFollowerStaysOnTheBeatOfALoopingMasterAndAfterTheLoop) {
  const double beats = std::get<1>(GetParam());
  rig.path(kMaster).play();
  rig.path(kFollower).play();
  run(2.0);
  // A loop from just before a beat, so that the master's click sounds inside it, over many of its
  // jumps.
  runToWithinABeat(0.90, 0.96);  // 20 to 50 ms before the beat
  const long loop = now();
  rig.path(kMaster).setBeatLoop(beats, false, 0);
  run(14.0);
  expectInStep(loop, now(), 26, "while the master loops");
  const long after = now();
  rig.path(kMaster).setLoop(false);
  run(3.0);
  expectInStep(after, now(), 5, "after the loop");
}

INSTANTIATE_TEST_SUITE_P(Readers, SignalPathSync, ::testing::Values(Stretch::Standard, Stretch::Elastique),
                         [](const ::testing::TestParamInfo<Stretch>& info) { return stretchName(info.param); });

INSTANTIATE_TEST_SUITE_P(Loops, SignalPathSyncLoop,
                         ::testing::Combine(::testing::Values(Stretch::Standard, Stretch::Elastique),
                                            ::testing::Values(0.25, 0.5, 1.0, 2.0, 4.0)),
                         [](const ::testing::TestParamInfo<std::tuple<Stretch, double>>& info) {
                           return stretchName(std::get<0>(info.param)) + "Of" +
                                  std::to_string(static_cast<int>(std::get<1>(info.param) * 100)) + "HundredthBeats";
                         });

}  // namespace SignalPathSyncTestLocal
