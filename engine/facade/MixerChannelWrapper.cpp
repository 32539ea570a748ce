/*
 * Sends the settings of one deck's channel strip and effects rack to its signal path. Most methods
 * go through _forward, which looks the path up anew by channel number and runs the given lambda
 * only if one is found. Plug-in learning, shutdown and the parameter count and value go through
 * _vstEffect instead, which also needs a VstEffect in the rack's VST place. When a lookup fails,
 * setters do nothing and queries return 0 or an empty text.
 */
#include "engine/facade/MixerChannelWrapper.h"

#include "engine/effects/VstEffect.h"
#include "engine/signalpath/SignalPathInterface.h"

// Linear over 24 dB, so 0.75 gives 0.75 * 24 - 12 = 6 dB. The value is not clamped: 1.5 would give
// 24 dB.
double MixerChannelWrapper::gainDb(double value) {
  return value * 24.0 - 12.0;
}

double MixerChannelWrapper::bandDb(double value) {
  // Cuts reach further than boosts: the lower half spans 26 dB, the upper half 6 dB.
  const double y = 2.0 * value - 1.0;
  // For 0.25, y is -0.5 and the result -13 dB; for 0.75, y is 0.5 and the result 3 dB. Both slopes
  // give 0 dB at the centre, so the curve has no jump there. Values outside 0 to 1 continue along
  // the same slopes.
  return y < 0.0 ? y * 26.0 : y * 6.0;
}

void MixerChannelWrapper::setEqGain(double value) {
  const double dB = gainDb(value);
  // Capturing by reference works because _forward runs the lambda before it returns. If the call
  // were ever queued, these captures would have to become copies.
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqGain(dB); });
}
// Unlike the gain and the bands, the fader value is passed on without conversion to dB.
void MixerChannelWrapper::setVolume(double volume) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setVolume(volume); });
}
void MixerChannelWrapper::setLine(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setClockMode(on); });
}
void MixerChannelWrapper::setPfl(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setPfl(on); });
}
void MixerChannelWrapper::setGainKill(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setGainKill(on); });
}
void MixerChannelWrapper::setEqLow(double value) {
  const double dB = bandDb(value);
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqLow(dB); });
}
void MixerChannelWrapper::setEqMid(double value) {
  const double dB = bandDb(value);
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqMid(dB); });
}
void MixerChannelWrapper::setEqHigh(double value) {
  const double dB = bandDb(value);
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqHigh(dB); });
}
// The kill travels as a flag of its own and no band value is sent with it, so switching it needs
// no knowledge of the knob position here.
void MixerChannelWrapper::setEqLowKill(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqLowKill(on); });
}
void MixerChannelWrapper::setEqMidKill(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqMidKill(on); });
}
void MixerChannelWrapper::setEqHighKill(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEqHighKill(on); });
}

void MixerChannelWrapper::setEffect(int place, const char* type) {
  // A null type is sent as an empty text, not skipped.
  const QString text = QString::fromUtf8(type ? type : "");
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffect(place, text); });
}
void MixerChannelWrapper::setEffectKnob(int place, int knob, double value) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectKnob(place, knob, value); });
}
void MixerChannelWrapper::setEffectButton(int place, int button, int value) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectButton(place, button, value); });
}
void MixerChannelWrapper::setEffectTap(int place, double value) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectTap(place, value); });
}
// The level is handed over as the effect's mix in the signal path.
void MixerChannelWrapper::setEffectLevel(int place, double value) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectMix(place, value); });
}
void MixerChannelWrapper::setEffectEnabled(int place, bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectEnabled(place, on); });
}
void MixerChannelWrapper::setEffectSendMode(int place, bool send) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectSendMode(place, send); });
}
void MixerChannelWrapper::setEffectsChainMode(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setEffectRackDefaultMode(on); });
}
void MixerChannelWrapper::setFxBypassed(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setFxBypassed(on); });
}

// Gives null for a missing path, an empty place or an effect of another class. The returned
// shared_ptr shares ownership, so the effect stays alive while a caller uses it, even if the rack
// lets go of it meanwhile.
std::shared_ptr<VstEffect> MixerChannelWrapper::_vstEffect() const {
  SignalPathInterface* signalPath = lockSignalPath(_channel);
  return signalPath ? std::dynamic_pointer_cast<VstEffect>(signalPath->vstSlotEffect()) : nullptr;
}

int MixerChannelWrapper::vstParameterCount() {
  const std::shared_ptr<VstEffect> effect = _vstEffect();
  return effect ? effect->parameterCount() : 0;
}
// Asks the signal path, not the effect, so the VstEffect test made for the count and the value
// does not happen here. Without a path the name stays empty.
QString MixerChannelWrapper::effectParameterName(int index) {
  QString name;
  _forward([&](SignalPathInterface& signalPath) { name = signalPath.vstParameterName(index); });
  return name;
}
// A result of 0 may also be a real parameter's value; vstParameterCount helps to tell a missing
// effect apart.
double MixerChannelWrapper::vstParameterValue(int index) {
  const std::shared_ptr<VstEffect> effect = _vstEffect();
  return effect ? effect->parameterValue(index) : 0.0;
}
// Without a signal path nothing is written to out, so the caller must give it a starting value.
void MixerChannelWrapper::isVstWindowActive(char* out) {
  if (out)
    _forward([&](SignalPathInterface& signalPath) { signalPath.isVstWindowActive(out); });
}
void MixerChannelWrapper::setVstWindowAllowed(int allowed) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setVstWindowAllowed(allowed); });
}
void MixerChannelWrapper::setVstVisible(bool visible) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setVstVisible(visible); });
}
void MixerChannelWrapper::setVstTrackedParameters(const QList<int>& indexes) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setVstTrackedParameters(indexes); });
}
void MixerChannelWrapper::learnVstButton() {
  if (const std::shared_ptr<VstEffect> effect = _vstEffect())
    effect->learnButton();
}
void MixerChannelWrapper::learnVstKnob() {
  if (const std::shared_ptr<VstEffect> effect = _vstEffect())
    effect->learnKnob();
}
void MixerChannelWrapper::stopVstLearning() {
  if (const std::shared_ptr<VstEffect> effect = _vstEffect())
    effect->stopLearning();
}
// The local shared_ptr holds the effect until shutdownHost has returned, which matters because
// that call waits.
void MixerChannelWrapper::shutdownVstHost() {
  if (const std::shared_ptr<VstEffect> effect = _vstEffect())
    effect->shutdownHost();
}
