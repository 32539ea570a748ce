// The Device the program's factory builds, under the program's master node: a full-scale track on a
// deck comes out of the master pair limited just below the threshold, and the master node shows that
// the master output is limiting.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/analysis/PeakFileManager.h"
#include "engine/audio/Device.h"
#include "engine/device/VelkComponentFactory.h"
#include "engine/signalpath/SignalPath.h"
#include "engine/sources/AudioFixtures.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/DeckSource.h"
#include "support/WaitUntil.h"
#include "tests/engine/controls/MasterTree.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kFrames = 2 * 44100;
// "/Constants/LimiterThresholdLevel" is unset: the limiter's -0.3 dB.
const double kThreshold = std::pow(10.0, -0.3 / 20.0);

// A 441 Hz square at full scale.
float square(int frame) {
  return (frame / 50) % 2 == 0 ? 1.0f : -1.0f;
}

TEST(MasterLimiter, TheProgramsDeviceLimitsItsMasterPairAndTheMasterNodeShowsIt) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  ASSERT_TRUE(Fixtures::write(Fixtures::fileIn(folder.path(), "square.wav"), kFrames, 2, kRate, 16,
                              [](int, int frame) { return square(frame); }));
  PeakFileManager::createInstance();
  {
    MasterTree tree;
    tree.map->getProperty("/Constants/LimiterActive")->setState(text("1"), false);
    ilx::RefPtr<Device> device = VelkComponentFactory().createDevice(tree.listener.get(), nullptr, tree.timer.get());
    device->setAudioFormat(kRate, kBlock);

    // Deck C sits on neither crossfader side: it reaches the master pair straight.
    auto* deck = dynamic_cast<SignalPath*>(device->signalPaths()[2].get());
    ASSERT_NE(deck, nullptr);
    deck->load(folder.filePath("square.wav"), 0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return deck->isTrackReady(); }, 10000));
    auto* source = dynamic_cast<DeckSource*>(deck->getDeckSource().get());
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
          double left = 0.0, right = 0.0;
          source->trackLoader()->readFrame(kFrames / 2, false, &left, &right);
          return source->trackLoader()->isResident(kFrames / 2);
        },
        60000));
    deck->setVolume(1.0);
    deck->play();

    std::vector<float> left(kBlock), right(kBlock);
    double loudest = 0.0, loudestLate = 0.0;
    const int blocks = kFrames / 2 / kBlock;
    for (int block = 0; block < blocks; ++block) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      int masterDeck = -1;
      double tempo = 0.0, phase = 0.0, nextBpm = 0.0, toBeat = 0.0;
      unsigned char scratch = 0;
      device->process(left.data(), right.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, kBlock, &masterDeck, &tempo, &phase, &nextBpm, &toBeat,
                      &scratch);
      for (int i = 0; i < kBlock; ++i) {
        const double peak = std::max(std::fabs(left[i]), std::fabs(right[i]));
        loudest = std::max(loudest, peak);
        if (block >= blocks / 2)
          loudestLate = std::max(loudestLate, peak);
      }
    }
    // The track plays (the fade-in and the first peaks pass above), then is held at the threshold.
    EXPECT_GT(loudest, 0.9);
    EXPECT_LE(loudestLate, kThreshold + 1e-3);
    EXPECT_GT(loudestLate, kThreshold - 0.05);

    EXPECT_FALSE(tree.on("MasterLimiter"));
    device->idle();  // the engine tick's report
    EXPECT_TRUE(tree.on("MasterLimiter"));
    EXPECT_FALSE(tree.on("CueLimiter"));
  }
  PeakFileManager::destroyInstance();
}

}  // namespace
