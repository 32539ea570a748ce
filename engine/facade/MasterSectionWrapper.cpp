/*
 * Passes master-section settings on to the Device, which is looked up again through lockDevice on
 * each call; when that gives null, the call has no effect. Values go through as they arrive, with
 * texts first turned into QString. The one method that decides something itself is
 * setTrackPreviewToChannel, which switches the preview player on or off according to the routes
 * left after the change. Nothing is remembered here between calls, so a setting sent while the
 * Device is missing is not repeated later.
 */
#include "engine/facade/MasterSectionWrapper.h"

#include <QString>
#include <QtGlobal>

#include "engine/audio/Device.h"
#include "engine/audio/TrackPreview.h"

namespace {
// A null pointer is treated like an empty text, so the Device receives the same call for both.
QString fromUtf8(const char* text) {
  return QString::fromUtf8(text ? text : "");
}
// Bounds both the index check and the loop that looks for remaining routes, so the two must stay
// in step.
constexpr int kPreviewChannels = 4;
}  // namespace

void MasterSectionWrapper::setInternalMixing(bool on) {
  Device* device = lockDevice();
  if (!device)
    return;
  device->setInternalMixer(on);
}

void MasterSectionWrapper::setHostMixing(bool on) {
  if (Device* device = lockDevice())
    device->setHostMixing(on);
}

void MasterSectionWrapper::setCrossfaderStyle(int index) {
  if (Device* device = lockDevice())
    device->setCrossfaderStyle(index);
}

void MasterSectionWrapper::setCrossfaderOption(bool inverted) {
  if (Device* device = lockDevice())
    device->setCrossfaderOption(inverted);
}

// The flag goes to the Device's cue-preview switch; no style index is involved, as that travels
// through setCrossfaderStyle.
void MasterSectionWrapper::setCueCrossfaderStyle(bool separate) {
  if (Device* device = lockDevice())
    device->setCrossfaderCuePreview(separate);
}

void MasterSectionWrapper::setCrossfader(double position) {
  if (Device* device = lockDevice())
    device->setCrossfaderPosition(position);
}

void MasterSectionWrapper::setCrossfaderCurve(double curve) {
  if (Device* device = lockDevice())
    device->setCrossfaderCurve(curve);
}

void MasterSectionWrapper::setCrossfaderTransform(bool left) {
  if (Device* device = lockDevice())
    device->setCrossfaderTransform(left);
}

void MasterSectionWrapper::clearCrossfaderTransform() {
  if (Device* device = lockDevice())
    device->clearCrossfaderTransform();
}

// Left and right are separate flags. Setting one sends nothing about the other, so a caller moving
// a deck across has to make both calls.
void MasterSectionWrapper::setDeckCrossfaderLeft(int deck, bool on) {
  if (Device* device = lockDevice())
    device->setDeckCrossfaderLeft(deck, on);
}

void MasterSectionWrapper::setDeckCrossfaderRight(int deck, bool on) {
  if (Device* device = lockDevice())
    device->setDeckCrossfaderRight(deck, on);
}

void MasterSectionWrapper::setMasterVolume(double volume) {
  if (Device* device = lockDevice())
    device->setMasterVolume(volume);
}

void MasterSectionWrapper::setCueVolume(double volume) {
  if (Device* device = lockDevice())
    device->setCueVolume(volume);
}

void MasterSectionWrapper::setCueMix(double mix) {
  if (Device* device = lockDevice())
    device->setCueMix(mix);
}

void MasterSectionWrapper::setCueSplit(bool on) {
  if (Device* device = lockDevice())
    device->setCueSplit(on);
}

void MasterSectionWrapper::setMetronome(bool on) {
  if (Device* device = lockDevice())
    device->setMetronome(on);
}

void MasterSectionWrapper::setMetronomeSample(const char* path) {
  // The QString is a decoded copy, so the caller's buffer need not outlive this call.
  const QString text = fromUtf8(path);
  if (Device* device = lockDevice())
    device->setMetronomeSample(text);
}

void MasterSectionWrapper::setSyncedDeck(int deck, bool on) {
  if (Device* device = lockDevice())
    device->setSyncedDeck(deck, on);
}

// The deck is not range-checked here; a check added later would have to let -1 through.
void MasterSectionWrapper::setMasterDeck(int deck) {
  if (Device* device = lockDevice())
    device->setMasterDeck(deck);
}

void MasterSectionWrapper::setAutoMasterDeck(bool on) {
  if (Device* device = lockDevice())
    device->setAutoMasterDeck(on);
}

void MasterSectionWrapper::setTrackPreviewPath(const char* path) {
  const QString text = fromUtf8(path);
  if (Device* device = lockDevice())
    device->setTrackPreviewFile(text);
}

void MasterSectionWrapper::setTrackPreviewPosition(double position) {
  if (Device* device = lockDevice())
    device->setTrackPreviewPosition(position);
}

// Changes one route, then compares whether any route is left with whether the preview is active,
// and acts only when the two disagree. With channel 0 already on, adding channel 2 changes no
// activity; removing both, one after the other, switches the preview off at the second removal.
void MasterSectionWrapper::setTrackPreviewToChannel(int channel, bool on) {
  // Tested before the Device is looked up, so a wrong index is reported even without a Device.
  if (channel < 0 || channel >= kPreviewChannels) {
    qWarning("MasterSectionWrapper::setTrackPreviewToChannel: no deck channel %d", channel);
    return;
  }
  Device* device = lockDevice();
  if (!device)
    return;
  TrackPreview* preview = device->trackPreview();
  if (!preview)
    return;
  preview->setToChannel(channel, on);
  // The routes are read back from the preview instead of being counted here, so repeating a call
  // with the same value cannot upset the result.
  bool routed = false;
  for (int c = 0; c < kPreviewChannels; ++c)
    routed = routed || preview->toChannel(c);
  if (routed && !preview->isActive()) {
    preview->setActive(true);
    // The preview's own stored path is given to it again on activation. When it is empty, the
    // preview becomes active without a setFile call.
    const QString file = preview->file();
    if (!file.isEmpty())
      preview->setFile(file);
  } else if (!routed && preview->isActive()) {
    // Unloading comes after deactivation, so unload is called on a preview that has already been
    // told to stop being active.
    preview->setActive(false);
    preview->unload();
  }
}

void MasterSectionWrapper::setRecordFile(const char* path) {
  const QString text = fromUtf8(path);
  if (Device* device = lockDevice())
    device->setRecordFile(text);
}

// Independent of setRecordFile: this layer does not check that a path was given before recording
// starts.
void MasterSectionWrapper::setRecording(bool on) {
  if (Device* device = lockDevice())
    device->setRecording(on);
}

// A caller that divides by the rate must test for 0 first.
double MasterSectionWrapper::sampleRate() {
  Device* device = lockDevice();
  return device ? device->sampleRate() : 0.0;
}

void MasterSectionWrapper::setTimecodeGeneration(int input, int generation) {
  if (Device* device = lockDevice())
    device->setTimecodeGeneration(input, generation);
}

void MasterSectionWrapper::setTimecodeThreshold(int input, int dB) {
  if (Device* device = lockDevice())
    device->setTimecodeThreshold(input, dB);
}

void MasterSectionWrapper::setLeadIn(int input, int leadIn) {
  if (Device* device = lockDevice())
    device->setLeadIn(input, leadIn);
}
