/*
 * Forwards the effect interface of a deck to a VstHost and the host's signals back to the engine
 * listener. Blocks, tempo and transport go straight to the host; knobs and switches are also
 * handed to the base class, so both get the same values. idle moves queued changes and reports
 * across and ends a run that failed. The host outlives the effect when its program is still
 * running, which is why the destructor separates the two before it asks for the quit.
 */
#include "engine/effects/vst/HostedVstEffect.h"

#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/vst/VstHost.h"

using Velk::VstHost;

namespace {

constexpr int kQuitTimeoutMs = 2000;

}  // namespace

HostedVstEffect::HostedVstEffect(double sampleRate, const QString& pluginPath, const QString& applicationFolder,
                                 const QString& presetFolder, int deck, EngineListener* listener)
    : VstEffect(deck, sampleRate, listener),
      _deck(deck),
      _host(new VstHost(applicationFolder, presetFolder)),
      _handler(this) {
  // Processed every block, so that the host is woken once per chunk even while switched off.
  setForcedActive(true);
  // finished is queued: its relay may lead to the effect's destruction, which must not happen inside
  // the host's own emission. The other reports are read from the host while they are valid.
  QObject::connect(_host, &VstHost::finished, &_handler, &VstEffectHandler::_vstHostFinished, Qt::QueuedConnection);
  QObject::connect(_host, &VstHost::started, &_handler, &VstEffectHandler::_vstHostStarted);
  QObject::connect(_host, &VstHost::error, &_handler, &VstEffectHandler::_vstHostError);
  QObject::connect(_host, &VstHost::stateChanged, &_handler, &VstEffectHandler::_vstHostStateChanged);
  QObject::connect(_host, &VstHost::learned, &_handler, &VstEffectHandler::_vstHostLearned);
  QObject::connect(_host, &VstHost::tracked, &_handler, &VstEffectHandler::_vstHostTracked);
  QObject::connect(_host, &VstHost::keyTriggered, &_handler, &VstEffectHandler::_vstHostKeyTriggered);
  QObject::connect(_host, &VstHost::capsLockTriggered, &_handler, &VstEffectHandler::_vstHostCapsLockTriggered);
  QObject::connect(_host, &VstHost::visibilityChanged, &_handler, &VstEffectHandler::_vstHostVisibilityChanged);
  QObject::connect(_host, &VstHost::windowActiveStateChanged, &_handler,
                   &VstEffectHandler::_vstHostWindowActiveStateChanged);
  // start puts the deck and the path into the program's argument, so both must be set before it. A
  // launch that fails inside start emits finished during this constructor; the queued connection
  // holds the relay back until the effect is complete.
  _host->setDeck(deck);
  _host->setPluginPath(pluginPath);
  _host->setSampleRate(sampleRate);
  _host->start();
}

HostedVstEffect::~HostedVstEffect() {
  // The handler goes after this body: cut its connections first, so no relay of the host's last
  // signals reaches a dead effect.
  _host->disconnect(&_handler);
  if (_host->state() == VstHost::Stopped) {
    _host->deleteLater();
    return;
  }
  _host->setQuitTimeout(kQuitTimeoutMs);
  // Connected before stop, since stop emits finished itself when the host no longer has a process.
  QObject::connect(_host, &VstHost::finished, _host, &QObject::deleteLater);
  _host->stop();
}

// ---- Effect ----------------------------------------------------------------------------------------

void HostedVstEffect::setSampleRate(double rate) {
  _host->setSampleRate(rate);
}

void HostedVstEffect::setEnabled(bool on) {
  Effect::setEnabled(on);
  // The mark comes before the switch: the audio thread may run a block between the two calls, and
  // the first block that goes to the plug-in has to find it.
  _host->markTransportChanged();
  _host->setEnabled(on);
}

void HostedVstEffect::setBypassed(bool bypassed) {
  Effect::setBypassed(bypassed);
  _host->setBypassed(bypassed);
}

void HostedVstEffect::setKnob(int index, double value) {
  // A refused value reaches neither the base class nor the host, so the two cannot drift apart.
  const std::optional<double> accepted = acceptedKnob(value);
  if (!accepted)
    return;
  Effect::setKnob(index, *accepted);
  _host->setKnob(index, *accepted);
}

void HostedVstEffect::setButton(int index, bool state) {
  Effect::setButton(index, state);
  _host->setButton(index, state);
}

void HostedVstEffect::setTempo(double bpm) {
  _host->setTempo(bpm);
}

void HostedVstEffect::setTransport(double position, double beatPosition, double barStartBeat, bool playing) {
  _host->setTransport(position, beatPosition, barStartBeat, playing);
}

void HostedVstEffect::processBlock(const double* inLeft, const double* inRight, double* outLeft, double* outRight,
                                   int count) {
  _host->process(inLeft, inRight, outLeft, outRight, count);
  VELK_DENORMAL_CHECK();
}

void HostedVstEffect::idle() {
  // The exchange goes first, because keepAlive returns at once after a failed one. The error text
  // is set by an event the host posts to itself, so the test below usually sees a failure on a
  // later tick.
  _host->exchangeState();
  _host->keepAlive();
  // A failed exchange (a program that stopped answering, a damaged ring) has let the program go and
  // passes the audio dry: the run is ended, so that the deck stops showing the plug-in and choosing
  // it again starts a new host.
  if (_host->state() == VstHost::Running && !_host->errorString().isEmpty())
    _host->stop();
}

// ---- VstEffect -------------------------------------------------------------------------------------

void HostedVstEffect::learnButton() {
  _host->setLearnMode(1);
}

void HostedVstEffect::learnKnob() {
  _host->setLearnMode(2);
}

void HostedVstEffect::stopLearning() {
  _host->setLearnMode(0);
}

void HostedVstEffect::shutdownHost() {
  // stop reads the time-out when it arms its quit timer, so it is set first. The wait runs a
  // nested event loop: timers, signals and other events of this thread are delivered before this
  // returns.
  _host->setQuitTimeout(kQuitTimeoutMs);
  _host->stop();
  _host->waitUntilStopped();
}

int HostedVstEffect::parameterCount() {
  return _host->parameterCount();
}

double HostedVstEffect::parameterValue(int index) {
  return _host->parameterValue(index);
}

QString HostedVstEffect::parameterName(int index) {
  return _host->parameterName(index);
}

void HostedVstEffect::setVisible(bool visible) {
  _host->setVisible(visible);
}

void HostedVstEffect::setWindowAllowed(bool allowed) {
  _host->setWindowAllowed(allowed);
}

bool HostedVstEffect::isWindowActive() {
  return _host->isWindowActive();
}

void HostedVstEffect::setTrackedParameters(const QList<int>& indexes) {
  _host->setTrackedParameters(indexes);
}

// ---- relays (engine thread) ------------------------------------------------------------------------

void VstEffectHandler::_vstHostStarted() {
  if (EngineListener* listener = _effect->listener())
    listener->vstHostStarted(_effect->_deck);
}

// The exit reason stays with the host after the run, so it can still be read when this queued call
// arrives.
void VstEffectHandler::_vstHostFinished() {
  if (EngineListener* listener = _effect->listener())
    listener->vstHostFinished(_effect->_deck, _effect->_host->exitReason() == VstHost::Failure);
}

void VstEffectHandler::_vstHostError() {
  // The text stays with the host.
}

void VstEffectHandler::_vstHostStateChanged() {}

void VstEffectHandler::_vstHostVisibilityChanged() {
  if (EngineListener* listener = _effect->listener())
    listener->vstVisibilityChanged(_effect->_deck, _effect->_host->isVisible());
}

void VstEffectHandler::_vstHostWindowActiveStateChanged() {
  if (EngineListener* listener = _effect->listener())
    listener->vstWindowActiveChanged(_effect->_deck, _effect->_host->isWindowActive());
}

// Works only as a direct call: the host clears the learned index and value as soon as the emission
// returns.
void VstEffectHandler::_vstHostLearned() {
  if (EngineListener* listener = _effect->listener())
    listener->setVstLearned(_effect->_deck, _effect->_host->learnedIndex(), _effect->_host->learnedValue());
}

void VstEffectHandler::_vstHostTracked(int index, double value) {
  if (EngineListener* listener = _effect->listener())
    listener->vstParameterTracked(_effect->_deck, index, value);
}

void VstEffectHandler::_vstHostKeyTriggered() {
  // The host keeps just the latest key record and the next key event overwrites it, so it is read
  // within the emission.
  const VstHost::KeyRecord& key = _effect->_host->lastKey();
  if (EngineListener* listener = _effect->listener())
    listener->vstKeyTriggered(key.pressed ? 1 : 0, key.key, key.scanCode, key.extra, key.autoRepeat ? 1 : 0);
}

void VstEffectHandler::_vstHostCapsLockTriggered() {
  if (EngineListener* listener = _effect->listener())
    listener->vstCapsLockTriggered(_effect->_host->lastKey().pressed ? 1 : 0);
}
