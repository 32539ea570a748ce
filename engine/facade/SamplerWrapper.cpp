/*
 * Turns calls on one sampler into Device calls that carry the stored sampler index. The Device is
 * looked up on each call, and without one the call is dropped and not repeated later. The index,
 * modes and levels are not checked here, and no playing or recording state is kept.
 */
#include "engine/facade/SamplerWrapper.h"

#include <QString>

#include "engine/audio/Device.h"

namespace {
// Null becomes an empty text, so load, saveAs and both naming calls still reach the Device when
// given null.
QString samplerText(const char* text) {
  return QString::fromUtf8(text ? text : "");
}
}  // namespace

void SamplerWrapper::startRecording(int mode) {
  if (Device* device = lockDevice())
    device->startSamplerRecording(_sampler, mode);
}
void SamplerWrapper::stopRecording(int mode) {
  if (Device* device = lockDevice())
    device->stopSamplerRecording(_sampler, mode);
}
void SamplerWrapper::play() {
  if (Device* device = lockDevice())
    device->playSampler(_sampler);
}
// Uses the Device's notifying stop, so listeners hear of a stop requested here as well.
void SamplerWrapper::stop() {
  if (Device* device = lockDevice())
    device->stopSamplerAndNotify(_sampler);
}
void SamplerWrapper::setLoop(bool on) {
  if (Device* device = lockDevice())
    device->setSamplerLoop(_sampler, on);
}
void SamplerWrapper::load(const char* path) {
  const QString text = samplerText(path);
  if (Device* device = lockDevice())
    device->loadSampler(_sampler, text);
}
void SamplerWrapper::setVolume(double volume) {
  if (Device* device = lockDevice())
    device->setSamplerVolume(_sampler, volume);
}
void SamplerWrapper::setSpeed(double speed) {
  if (Device* device = lockDevice())
    device->setSamplerSpeed(_sampler, speed);
}
void SamplerWrapper::saveAs(const char* path) {
  const QString text = samplerText(path);
  if (Device* device = lockDevice())
    device->saveSamplerAs(_sampler, text);
}
// Goes to a different Device operation than setSampleName, so the two are not interchangeable.
void SamplerWrapper::rename(const char* name) {
  const QString text = samplerText(name);
  if (Device* device = lockDevice())
    device->renameSampler(_sampler, text);
}
void SamplerWrapper::setSampleName(const char* name) {
  const QString text = samplerText(name);
  if (Device* device = lockDevice())
    device->setSamplerName(_sampler, text);
}
void SamplerWrapper::setRecordMode(int a, int b) {
  if (Device* device = lockDevice())
    device->setSamplerRecordMode(_sampler, a, b);
}
