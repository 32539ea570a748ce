#include "app/shell/AudioDevice.h"

#include <sched.h>
#include <time.h>

#include <QtGlobal>
#include <cstring>
#include <thread>

namespace {
constexpr double kHighestRate = 192000.0;

int64_t nsOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

/// The calling thread's CPU time: what it ran, not what it waited for a processor.
int64_t threadCpuNs() {
  return nsOf(CLOCK_THREAD_CPUTIME_ID);
}
}  // namespace

AudioDevice::AudioDevice() {
  static_assert(std::atomic<iDSP*>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                "the audio thread never waits");
}

AudioDevice::~AudioDevice() = default;

void AudioDevice::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                                   int numOutputs, int numFrames,
                                                   const juce::AudioIODeviceCallbackContext&) {
  // Counted in before the pointer is read, both sequentially consistent (see setDSP).
  _blocksInFlight.fetch_add(1, std::memory_order_seq_cst);
  if (iDSP* dsp = _dsp.load(std::memory_order_seq_cst)) {
    const int64_t startNs = nsOf(CLOCK_MONOTONIC);
    const int startProcessor = sched_getcpu();
    const int64_t before = threadCpuNs();
    dsp->process(inputs, numInputs, outputs, numOutputs, numFrames);
    _timeBlock(threadCpuNs() - before, numFrames, startNs, startProcessor);
  } else if (numFrames > 0) {
    for (int channel = 0; channel < numOutputs; ++channel)
      if (outputs[channel])
        std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(numFrames));
  }
  _blocksInFlight.fetch_sub(1, std::memory_order_release);
}

void AudioDevice::_timeBlock(int64_t usedNs, int numFrames, int64_t startNs, int startProcessor) {
  const double rate = _blockRate.load(std::memory_order_relaxed);
  if (rate <= 0.0)
    return;
  _timedBlocks.fetch_add(1, std::memory_order_relaxed);
  if (usedNs > _longestBlockNs.load(std::memory_order_relaxed))
    _longestBlockNs.store(usedNs, std::memory_order_relaxed);
  const double periodNs = 1e9 * numFrames / rate;
  if (double(usedNs) <= periodNs)
    return;
  _ownOverruns.fetch_add(1, std::memory_order_relaxed);
  const int kept = _keptLateBlocks.load(std::memory_order_relaxed);
  if (kept < kKeptLateBlocks) {
    _lateBlocks[static_cast<std::size_t>(kept)] =
        LateBlock{startNs, nsOf(CLOCK_MONOTONIC), usedNs, periodNs, startProcessor, sched_getcpu()};
    _keptLateBlocks.store(kept + 1, std::memory_order_release);
  }
}

std::vector<AudioDevice::LateBlock> AudioDevice::lateBlocks() const {
  const int kept = _keptLateBlocks.load(std::memory_order_acquire);
  return std::vector<LateBlock>(_lateBlocks.begin(), _lateBlocks.begin() + kept);
}

void AudioDevice::audioDeviceAboutToStart(juce::AudioIODevice* device) {
  if (device)
    setFormat(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void AudioDevice::audioDeviceStopped() {
  if (iDSP* dsp = _dsp.load(std::memory_order_acquire))
    dsp->audioStopped();
  const long long blocks = _timedBlocks.load(std::memory_order_relaxed);
  if (blocks > 0)
    qInfo(
        "AudioDevice: %d of %lld blocks took longer than their period on the audio thread's own clock; the "
        "longest took %.2f ms",
        ownOverruns(), blocks, longestBlockMs());
  // When each happened, so that it can be set beside what else the machine did then (the server's
  // lost cycles, a processor the machine took away).
  for (const LateBlock& late : lateBlocks())
    qInfo(
        "AudioDevice: a block from %lld to %lld ns on the monotonic clock took %.3f ms of its %.3f ms period, "
        "begun on processor %d and ended on processor %d",
        static_cast<long long>(late.startNs), static_cast<long long>(late.endNs), late.usedNs / 1e6,
        late.periodNs / 1e6, late.startProcessor, late.endProcessor);
  _started = false;
}

void AudioDevice::setFormat(double sampleRate, int blockSize) {
  if (sampleRate < 0.0 || sampleRate > kHighestRate || blockSize < 0)
    return;
  if (iDSP* dsp = _dsp.load(std::memory_order_acquire))
    dsp->setAudioFormat(sampleRate, blockSize);
  // A new start counts afresh; the audio thread is not running blocks of this device meanwhile.
  _blockRate.store(sampleRate, std::memory_order_relaxed);
  _ownOverruns.store(0, std::memory_order_relaxed);
  _longestBlockNs.store(0, std::memory_order_relaxed);
  _timedBlocks.store(0, std::memory_order_relaxed);
  _keptLateBlocks.store(0, std::memory_order_relaxed);
  _sampleRate = sampleRate;
  _blockSize = blockSize;
  _started = true;
}

bool AudioDevice::setDSP(iDSP* dsp) {
  // The new DSP learns the running format before its first block.
  if (dsp && _started && _sampleRate != 0.0 && _blockSize != 0)
    dsp->setAudioFormat(_sampleRate, _blockSize);
  _dsp.store(dsp, std::memory_order_seq_cst);
  // A block that read the old pointer is counted already, or it reads the new one: wait it out.
  while (_blocksInFlight.load(std::memory_order_seq_cst) != 0)
    std::this_thread::yield();
  return true;
}
