// The Device with the real sampler rack, metronome and track preview: a sample played through the
// Device's block reaches its output, at the end of a sample that does not loop the source has the
// Device stop its sampler from inside the block, and a later play starts the sample afresh.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/AudioDevice.h"
#include "engine/sources/samplers/MetronomePlayer.h"
#include "engine/sources/samplers/SamplerRig.h"
#include "engine/sources/samplers/TrackPreviewPlayer.h"
#include "fakes/FakeDeviceParts.h"

namespace {

/// Fake signal paths and limiters, the real players.
class PlayerParts : public FakeDevicePartsFactory {
public:
  using FakeDevicePartsFactory::FakeDevicePartsFactory;
  std::unique_ptr<SamplerRack> createSamplerRack(EngineListener* listener, Device* device) override {
    auto made = std::make_unique<UnitSamplerRack>(listener, device, 2);
    samplers = made.get();
    return made;
  }
  std::unique_ptr<Metronome> createMetronome(EngineListener* listener, Device* device) override {
    return std::make_unique<MetronomePlayer>(listener, device);
  }
  std::unique_ptr<TrackPreview> createTrackPreview(EngineListener* listener, Device* device) override {
    return std::make_unique<TrackPreviewPlayer>(listener, device);
  }
  UnitSamplerRack* samplers = nullptr;
};

class DeviceSamplers : public SamplerRig {
protected:
  DeviceSamplers() {
    map.map->getProperty("/Constants/NumSamplers")->setState(text("2"), false);
    audio = new AudioDevice(listener.get(), nullptr, nullptr, parts);
    audio->setAudioFormat(kRate, kBlock);
  }
  /// One host block; the loudest frame of the master and aux outputs.
  double block() {
    std::vector<float> out[4];
    for (auto& channel : out)
      channel.assign(kBlock, 0.0f);
    double tempo = 0.0, phase = 0.0, nextBpm = 0.0, toBeat = 0.0;
    int masterDeck = -1;
    unsigned char scratching = 0;
    audio->getTempoAndBeat(&tempo, &phase);
    audio->process(out[0].data(), out[1].data(), nullptr, nullptr, nullptr, nullptr, out[2].data(), out[3].data(),
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kBlock, &masterDeck, &tempo, &phase, &nextBpm,
                   &toBeat, &scratching);
    audio->idle();
    double peak = 0.0;
    for (const auto& channel : out)
      for (float v : channel)
        peak = std::max(peak, double(std::abs(v)));
    return peak;
  }

  CallLog log;
  PlayerParts parts{log};
  ilx::RefPtr<AudioDevice> audio;
};

TEST_F(DeviceSamplers, ASampleWithoutLoopPlaysToItsEndAndTheDeviceStopsItsSampler) {
  ASSERT_NE(parts.samplers, nullptr);
  ASSERT_EQ(parts.samplers->count(), 2);
  EXPECT_TRUE(Fixtures::write(file("shot.wav"), 20 * kBlock, 2, kRate, 32, [](int, int) { return 0.5f; }));
  audio->setSamplerName(0, path("shot.wav"));
  UnitSampler& unit = parts.samplers->unit(0);
  ASSERT_TRUE(TestSupport::waitFor([&] { return unit.source().isFullyDecoded(); }, 60000));
  audio->playSampler(0);
  ASSERT_TRUE(unit.isPlaying());
  double heard = 0.0;
  for (int i = 0; i < 60 && unit.isPlaying(); ++i) {
    streamAhead(unit.source());
    heard = std::max(heard, block());
  }
  EXPECT_FALSE(unit.isPlaying());
  EXPECT_GE(observer.count("samplerStopped 0"), 1);
  EXPECT_GT(heard, 0.0);
}

TEST_F(DeviceSamplers, PlayAfterTheEndPlaysTheSampleAgainFromItsStart) {
  // A stopped sampler renders no blocks: the rewind its stop asked for waits until the next play.
  EXPECT_TRUE(Fixtures::write(file("shot.wav"), 20 * kBlock, 2, kRate, 32, [](int, int) { return 0.5f; }));
  audio->setSamplerName(0, path("shot.wav"));
  UnitSampler& unit = parts.samplers->unit(0);
  ASSERT_TRUE(TestSupport::waitFor([&] { return unit.source().isFullyDecoded(); }, 60000));
  struct Run {
    int blocks = 0;
    int positionAfterFirstBlock = -1;
    double heard = 0.0;
  };
  const auto run = [&] {
    Run played;
    audio->playSampler(0);
    for (; played.blocks < 60 && unit.isPlaying(); ++played.blocks) {
      streamAhead(unit.source());
      played.heard = std::max(played.heard, block());
      if (played.blocks == 0)
        played.positionAfterFirstBlock = unit.source().getPosition();
    }
    return played;
  };
  for (int time = 0; time < 3; ++time) {
    SCOPED_TRACE(time);
    const Run played = run();
    EXPECT_FALSE(unit.isPlaying());
    EXPECT_EQ(played.positionAfterFirstBlock, kBlock);
    // The whole sample, and the block that finds the end.
    EXPECT_GE(played.blocks, 20);
    EXPECT_LE(played.blocks, 22);
    EXPECT_GT(played.heard, 0.0);
  }
  EXPECT_EQ(observer.count("samplerStopped 0"), 3);
}

}  // namespace
