// The signal path's channel strip (gain with its kill, the equaliser bands with their kills, fader
// and cue switch) and the effect settings it hands to the deck's rack. Engine thread: the setters
// only store targets and settings, which the next block ramps to.
#include "engine/audio/Device.h"
#include "engine/core/Decibels.h"
#include "engine/effects/EffectsRack.h"
#include "engine/effects/Equalizer.h"
#include "engine/signalpath/SignalPath.h"

namespace {
// The kill depth while the master's attenuation setting is not there.
constexpr double kDefaultKillDepth = 54.0;
}  // namespace

// Callers negate the result: without a readable attenuation, a killed band is set to -54.0.
double SignalPath::_killDepth(const ilx::RefPtr<Property>& attenuation) const {
  float depth = 0.0f;
  return _controllerValue(attenuation.get(), &depth, true) ? depth : kDefaultKillDepth;
}

// The dB value becomes a linear factor here. Under a kill it is just remembered in _eqGain, and
// setGainKill(false) brings it into effect.
void SignalPath::setEqGain(double dB) {
  _eqGain = Velk::decibelsToGain(dB);
  if (!_gainKill)
    _targetGain.store(_eqGain, std::memory_order_relaxed);
}

void SignalPath::setGainKill(bool on) {
  // A second switch-on would save the killed gain (0) as the gain to return to.
  if (on == _gainKill)
    return;
  // The kill overrides _targetGain and leaves _eqGain alone. If the gain is 0.5 at the kill and
  // setEqGain makes it 0.7 meanwhile, switching off returns to 0.7.
  _gainKill = on;
  if (on) {
    _targetGain.store(0.0, std::memory_order_relaxed);
  } else {
    _targetGain.store(_eqGain, std::memory_order_relaxed);
  }
}

void SignalPath::setVolume(double volume) {
  _targetVolume.store(volume, std::memory_order_relaxed);
}

// The flag is stored before the Device is looked up, so it holds even when there is no Device to
// tell.
void SignalPath::setPfl(bool on) {
  _pfl.store(on, std::memory_order_relaxed);
  if (Device* device = _lockDevice()) {
    if (on)
      device->enableCueSource(_deckIndex);
    else
      device->disableCueSource(_deckIndex);
  }
}

// The setting is kept in dB even during a kill or without an equaliser; setEqLowKill(false) sends
// the latest one. Mid and high work the same way.
void SignalPath::setEqLow(double dB) {
  _eqLow = dB;
  if (!_eqLowKill && _equalizer)
    _equalizer->setLowGain(dB);
}

void SignalPath::setEqMid(double dB) {
  _eqMid = dB;
  if (!_eqMidKill && _equalizer)
    _equalizer->setMidGain(dB);
}

void SignalPath::setEqHigh(double dB) {
  _eqHigh = dB;
  if (!_eqHighKill && _equalizer)
    _equalizer->setHighGain(dB);
}

// The depth is read at the moment of the call, so a changed attenuation reaches a killed band with
// the next setEqLowKill(true). Repeating a switch-on does no harm, unlike a scheme that saves the
// old gain, because _eqLow is not overwritten.
void SignalPath::setEqLowKill(bool on) {
  _eqLowKill = on;
  if (_equalizer)
    _equalizer->setLowGain(on ? -_killDepth(_lowKillAttenuation) : _eqLow);
}

void SignalPath::setEqMidKill(bool on) {
  _eqMidKill = on;
  if (_equalizer)
    _equalizer->setMidGain(on ? -_killDepth(_mediumKillAttenuation) : _eqMid);
}

void SignalPath::setEqHighKill(bool on) {
  _eqHighKill = on;
  if (_equalizer)
    _equalizer->setHighGain(on ? -_killDepth(_highKillAttenuation) : _eqHigh);
}

// ---- effects: handed to the rack unchanged --------------------------------------------------------

void SignalPath::setTripletMode(int mode) {
  // The rack is optional, and these forwarders drop the call without one. The signal path keeps no
  // copy of the setting to replay later.
  if (_effectsRack)
    _effectsRack->setTripletMode(mode);
}
void SignalPath::setEffect(int place, const QString& type) {
  if (_effectsRack)
    _effectsRack->setEffect(place, type);
}
void SignalPath::setEffectKnob(int place, int knob, double value) {
  if (_effectsRack)
    _effectsRack->setEffectKnob(place, knob, value);
}
void SignalPath::setEffectButton(int place, int button, int value) {
  if (_effectsRack)
    _effectsRack->setEffectButton(place, button, value);
}
void SignalPath::setEffectTap(int place, double value) {
  if (_effectsRack)
    _effectsRack->setEffectTap(place, value);
}
void SignalPath::setEffectMix(int place, double value) {
  if (_effectsRack)
    _effectsRack->setEffectMix(place, value);
}
void SignalPath::setEffectEnabled(int place, bool on) {
  if (_effectsRack)
    _effectsRack->setEffectEnabled(place, on);
}
void SignalPath::setEffectSendMode(int place, bool send) {
  if (_effectsRack)
    _effectsRack->setEffectSendMode(place, send);
}
void SignalPath::setEffectRackDefaultMode(bool on) {
  if (_effectsRack)
    _effectsRack->setEffectRackDefaultMode(on);
}
void SignalPath::setFxBypassed(bool on) {
  if (_effectsRack)
    _effectsRack->setBypassed(on);
}
QString SignalPath::vstParameterName(int index) {
  return _effectsRack ? _effectsRack->vstParameterName(index) : QString();
}
void SignalPath::setVstVisible(bool visible) {
  if (_effectsRack)
    _effectsRack->setVstVisible(visible);
}
void SignalPath::setVstTrackedParameters(const QList<int>& indexes) {
  if (_effectsRack)
    _effectsRack->setVstTrackedParameters(indexes);
}
// Without a rack nothing is written to out, so the caller must give it a value beforehand.
void SignalPath::isVstWindowActive(char* out) {
  if (_effectsRack)
    _effectsRack->isVstWindowActive(out);
}
void SignalPath::setVstWindowAllowed(int allowed) {
  if (_effectsRack)
    _effectsRack->setVstWindowAllowed(allowed);
}
// The result is null without a rack. Otherwise the caller shares ownership, and the effect lives
// at least as long as the returned pointer.
std::shared_ptr<Effect> SignalPath::vstSlotEffect() {
  return _effectsRack ? _effectsRack->vstSlotEffect() : nullptr;
}
