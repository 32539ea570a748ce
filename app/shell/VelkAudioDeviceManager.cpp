/*
 * Builds the buffer-size list from fixed candidates plus the device's current size, filtered by
 * what the device supports. It also keeps a typed pointer to the attached DSP, through which the
 * engine reaches the routing record.
 */
#include "app/shell/VelkAudioDeviceManager.h"

#include <algorithm>
#include <vector>

#include "app/shell/VelkDSPDriver.h"

namespace {
// The sizes the program offers. (The designers' list for low-latency Windows drivers never applies
// here: JUCE's ALSA and JACK types take this one.)
const int kCandidateSizes[] = {256, 384, 512, 768, 1024, 1536, 2048, 4096};
}  // namespace

VelkAudioDeviceManager::VelkAudioDeviceManager(QObject* parent) : AudioDeviceManager(parent) {}

QStringList VelkAudioDeviceManager::listedBufferSizes(int currentSize, const std::function<bool(int)>& supported) {
  std::vector<int> candidates(std::begin(kCandidateSizes), std::end(kCandidateSizes));
  // A current size of 480 is added and sorted in between 384 and 512; a size already among the
  // candidates is not listed twice.
  if (std::find(candidates.begin(), candidates.end(), currentSize) == candidates.end()) {
    candidates.push_back(currentSize);
    std::sort(candidates.begin(), candidates.end());
  }
  QStringList sizes;
  for (int size : candidates)
    if (supported(size))
      sizes << QString::number(size);
  return sizes;
}

QStringList VelkAudioDeviceManager::rebuildBufferSizes(juce::AudioIODevice* device) {
  return listedBufferSizes(device->getCurrentBufferSizeSamples(),
                           [this, device](int size) { return supportsBufferSize(device, size); });
}

void VelkAudioDeviceManager::setDSP(iDSP* dsp) {
  // The cast gives null for a DSP of another kind, which also replaces an earlier driver.
  _velkDsp.store(dynamic_cast<VelkDSPDriver*>(dsp), std::memory_order_release);
  AudioDeviceManager::setDSP(dsp);
}

VelkDSP* VelkAudioDeviceManager::dsp() {
  return velkDSP();
}
