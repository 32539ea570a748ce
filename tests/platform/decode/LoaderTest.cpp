// MP3s through the real track loader, with the decoders of the process set up as the engine's
// start-up does: a threaded load that reports the track decoded and writes its analysis file, and
// one whose header claims far more frames than it holds.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "DecodeFixtures.h"
#include "common/analysis/PeakFileManager.h"
#include "common/state/StateMap.h"
#include "common/state/StateTestSupport.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "fakes/FakeDevice.h"
#include "fakes/FakeLoadOwner.h"
#include "platform/decode/DecodingServices.h"
#include "support/WaitUntil.h"

namespace {

class Decoded : public EngineObserver {
public:
  void trackDecoded(int deck) override { decks += deck == 0; }
  std::atomic<int> decks{0};
};

TEST(DecodedLoads, AnMp3LoadsThreadedAndWritesItsAnalysis) {
  ASSERT_TRUE(DecodeFixtures::Files::get().error().isEmpty());
  QTemporaryDir folder;
  const QString track = folder.path() + "/song.mp3";
  ASSERT_TRUE(QFile::copy(DecodeFixtures::Files::get().path("cbr.mp3"), track));
  Velk::DecodingServices::createInstance();
  PeakFileManager::createInstance();
  {
    MapWithFactory map{nullptr};
    ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
    ilx::RefPtr<FakeDevice> device{new FakeDevice};
    Decoded decoded;
    listener->addObserver(&decoded);
    FakeLoadOwner owner;
    DirectAccessSource source(&owner, listener.get(), device.get());
    source.setPaced(false);
    source.loadFile(juce::File(juce::String::fromUTF8(track.toUtf8().constData())), false, -1.0, true, false);
    EXPECT_TRUE(TestSupport::waitFor([&] { return decoded.decks.load() == 1; }, 120000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return !source.isThreadRunning(); }, 120000));
    EXPECT_TRUE(owner.calls().contains(QStringLiteral("announceLength %1 44100").arg(DecodeFixtures::kFrames)))
        << qPrintable(owner.calls().join('\n'));
    EXPECT_EQ(owner.analysedFrames, DecodeFixtures::kFrames);
    EXPECT_TRUE(QFile::exists(folder.path() + "/song.vkd"));
    source.unload(false);
  }
  PeakFileManager::destroyInstance();
  Velk::DecodingServices::destroyInstance();
}

// An MP3 whose Info header claims 2^32 - 1 frames loads with the frames it holds: the deck hears
// of a length it can play and the analysis covers the sound, not hours of a claim.
TEST(DecodedLoads, AnMp3ClaimingTooManyFramesLoadsWithTheFramesItHolds) {
  ASSERT_TRUE(DecodeFixtures::Files::get().error().isEmpty());
  QTemporaryDir folder;
  QFile track(folder.path() + "/claims.mp3");
  ASSERT_TRUE(track.open(QIODevice::WriteOnly));
  ASSERT_GT(track.write(DecodeFixtures::withFrameCount(DecodeFixtures::Files::get().read("cbr.mp3"), 0xFFFFFFFF)), 0);
  track.close();
  Velk::DecodingServices::createInstance();
  PeakFileManager::createInstance();
  {
    MapWithFactory map{nullptr};
    ilx::RefPtr<EngineListener> listener{new EngineListener(map.map.get())};
    ilx::RefPtr<FakeDevice> device{new FakeDevice};
    FakeLoadOwner owner;
    DirectAccessSource source(&owner, listener.get(), device.get());
    source.setPaced(false);
    source.loadFile(juce::File(juce::String::fromUTF8(track.fileName().toUtf8().constData())), false, -1.0, true,
                    false);
    EXPECT_TRUE(TestSupport::waitFor([&] { return !source.isThreadRunning(); }, 120000));
    const QStringList announced = owner.calls().filter("announceLength ");
    ASSERT_EQ(announced.size(), 1) << qPrintable(owner.calls().join('\n'));
    const int length = announced[0].section(' ', 1, 1).toInt();
    EXPECT_NEAR(length, DecodeFixtures::kFrames, 2304);
    EXPECT_EQ(source.length(), length);
    EXPECT_EQ(owner.analysedFrames, length);
    EXPECT_TRUE(source.isDecoded());
    source.unload(false);
  }
  PeakFileManager::destroyInstance();
  Velk::DecodingServices::destroyInstance();
}

}  // namespace
