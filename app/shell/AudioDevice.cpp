#include "app/shell/AudioDevice.h"

#include <cstring>
#include <thread>

namespace {
constexpr double kHighestRate = 192000.0;
}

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
    dsp->process(inputs, numInputs, outputs, numOutputs, numFrames);
  } else if (numFrames > 0) {
    for (int channel = 0; channel < numOutputs; ++channel)
      if (outputs[channel])
        std::memset(outputs[channel], 0, sizeof(float) * static_cast<std::size_t>(numFrames));
  }
  _blocksInFlight.fetch_sub(1, std::memory_order_release);
}

void AudioDevice::audioDeviceAboutToStart(juce::AudioIODevice* device) {
  if (device)
    setFormat(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void AudioDevice::audioDeviceStopped() {
  if (iDSP* dsp = _dsp.load(std::memory_order_acquire))
    dsp->audioStopped();
  _started = false;
}

void AudioDevice::setFormat(double sampleRate, int blockSize) {
  if (sampleRate < 0.0 || sampleRate > kHighestRate || blockSize < 0)
    return;
  if (iDSP* dsp = _dsp.load(std::memory_order_acquire))
    dsp->setAudioFormat(sampleRate, blockSize);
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
