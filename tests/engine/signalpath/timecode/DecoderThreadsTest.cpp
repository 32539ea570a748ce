// Settings changed on one thread while another runs the decoder: no use of freed memory and no race
// (run under the thread sanitizer), the decoder locks again once the generation is left alone, and the
// audio thread's process takes no heap, lock or blocking call.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "DecoderRun.h"
#include "support/ThreadActivity.h"

namespace DecoderThreadsTestLocal {

constexpr int kChunk = DecoderRun::kChunk;

TEST(DecoderThreads, SettingsFromAnotherThreadWhileProcessRuns) {
  DecoderRun run(3, 3000.0);
  TimecodeDecoder& decoder = run.decoder();
  std::atomic<bool> settingsDone{false};
  std::atomic<int> chunksDuringSettings{0};

  std::thread audio([&] {
    while (!settingsDone.load(std::memory_order_acquire)) {
      run.play(kChunk / 44100.0, 1.0);
      chunksDuringSettings.fetch_add(1, std::memory_order_relaxed);
    }
  });
  while (chunksDuringSettings.load() == 0)
    std::this_thread::yield();
  for (int i = 0; i < 10000; ++i) {
    decoder.setGeneration(i % 2 == 0 ? 5 : 3);
    decoder.setThreshold(-40.0 + (i % 41));
    decoder.setQualitySlope(1.0 + (i % 5) * 0.5);
  }
  decoder.setThreshold(-30.0);
  decoder.setQualitySlope(2.5);
  decoder.setGeneration(3);
  // Let the audio thread pick the last settings up before it stops.
  const int seen = chunksDuringSettings.load();
  while (chunksDuringSettings.load() < seen + 2)
    std::this_thread::yield();
  settingsDone.store(true, std::memory_order_release);
  audio.join();

  EXPECT_EQ(decoder.getGeneration(), 3);
  const size_t after = run.play(3.0, 1.0);
  EXPECT_LE(run.framesUntilLocked(after, run.chunks().size()), 8.0);
}

TEST(DecoderThreads, ProcessTakesNoHeapLockOrBlockingCall) {
  if (!Velk::ThreadActivity::isAvailable())
    GTEST_SKIP() << "sanitizer build: thread activity is not counted";
  constexpr int kChunks = 10000;
  TimecodeGenerator generator(3);
  std::vector<float> left(kChunks * kChunk), right(kChunks * kChunk);
  generator.render(left.data(), right.data(), kChunks * kChunk, 3000.0 * 512, 1.0, 44100.0);
  auto decoder = TimecodeDecoder::create(kChunk, 44100.0);
  decoder->setGeneration(3);

  Velk::ThreadActivity::Scope counting;
  double locked = -1.0;
  for (int c = 0; c < kChunks; ++c) {
    if (c % 500 == 250) {
      decoder->setGeneration(c % 1000 == 250 ? 5 : 3);
      decoder->setThreshold(-35.0);
      decoder->setQualitySlope(2.5);
      decoder->setEnabled(c % 2000 != 250);
      decoder->setSampleRate(44100.0);
    }
    double speed, quality, position;
    int count = 1;
    decoder->process(left.data() + c * kChunk, right.data() + c * kChunk, kChunk, &speed, &quality, &position, &count);
    decoder->getDecodeError();
    locked = std::max(locked, position);
  }
  EXPECT_TRUE(counting.counts().isZero()) << counting.counts();
  EXPECT_GT(locked, 3000.0);
}

}  // namespace DecoderThreadsTestLocal
