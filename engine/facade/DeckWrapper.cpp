#include "engine/facade/DeckWrapper.h"

#include <QString>
#include <cmath>

#include "engine/audio/Device.h"
#include "engine/signalpath/SignalPath.h"

void DeckWrapper::load(const char* path, int option) {
  const QString text = QString::fromUtf8(path ? path : "");
  _forward([&](SignalPath& signalPath) { signalPath.load(text, option); });
}
void DeckWrapper::play() {
  _forward([](SignalPath& signalPath) { signalPath.play(); });
}
void DeckWrapper::pause() {
  _forward([](SignalPath& signalPath) { signalPath.pause(); });
}
void DeckWrapper::seekBackward(bool pressed) {
  _forward([&](SignalPath& signalPath) { signalPath.seekBackward(pressed); });
}
void DeckWrapper::seekForward(bool pressed) {
  _forward([&](SignalPath& signalPath) { signalPath.seekForward(pressed); });
}
void DeckWrapper::offsetPhaseForward(bool pressed) {
  _forward([&](SignalPath& signalPath) { signalPath.offsetPhaseForward(pressed); });
}
void DeckWrapper::offsetPhaseBackward(bool pressed) {
  _forward([&](SignalPath& signalPath) { signalPath.offsetPhaseBackward(pressed); });
}
void DeckWrapper::setPosition(int frame) {
  _forward([&](SignalPath& signalPath) { signalPath.setPosition(frame); });
}
int DeckWrapper::nowLinePosition() {
  int position = 0;
  _forward([&](SignalPath& signalPath) { position = signalPath.nowLinePosition(); });
  return position;
}

void DeckWrapper::scratchMove(double delta) {
  _forward([&](SignalPath& signalPath) { signalPath.scratchMove(delta); });
}
void DeckWrapper::setWheelSpeed(int source, double speed) {
  _forward([&](SignalPath& signalPath) { signalPath.setWheelSpeed(source, speed); });
}
void DeckWrapper::setPlatterRunning(bool running) {
  _forward([&](SignalPath& signalPath) { signalPath.setPlatterRunning(running); });
}
void DeckWrapper::setScratchEnabled(bool enabled) {
  _forward([&](SignalPath& signalPath) { signalPath.setScratchEnabled(enabled); });
}
void DeckWrapper::releaseWheel() {
  _forward([](SignalPath& signalPath) { signalPath.releaseWheel(); });
}
void DeckWrapper::setWheelMotion(bool active, double a, double b) {
  _forward([&](SignalPath& signalPath) { signalPath.setWheelMotion(active, a, b); });
}
void DeckWrapper::nudge(bool forward, bool phaseOnly) {
  _forward([&](SignalPath& signalPath) { signalPath.nudge(forward, phaseOnly); });
}
void DeckWrapper::resyncPosition() {
  _forward([](SignalPath& signalPath) { signalPath.resyncPosition(); });
}
void DeckWrapper::instantDouble(int sourceDeck) {
  _forward([&](SignalPath& signalPath) { signalPath.instantDouble(sourceDeck); });
}
void DeckWrapper::prepareDoubling() {
  _forward([](SignalPath& signalPath) { signalPath.prepareDoubling(); });
}
void DeckWrapper::setMotionMode(int mode) {
  _forward([&](SignalPath& signalPath) { signalPath.setMotionMode(mode); });
}

void DeckWrapper::setKeyLock(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.setKeyLock(on); });
}
void DeckWrapper::setRelativeMode(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.setRelativeMode(on); });
}
void DeckWrapper::setKey(double semitones) {
  // Twelve semitones to the octave; exp2 keeps whole octaves exact (12 gives 2.0).
  const double ratio = std::exp2(semitones / 12.0);
  _forward([&](SignalPath& signalPath) { signalPath.setPitch(ratio); });
}
void DeckWrapper::setSpeed(double speed, bool matchBpm, int option) {
  _forward([&](SignalPath& signalPath) { signalPath.setSpeed(speed, matchBpm, option); });
}
int DeckWrapper::resetTempo() {
  int result = 0;
  _forward([&](SignalPath& signalPath) { result = signalPath.resetTempo(); });
  return result;
}
void DeckWrapper::setTempoMultiplier(double factor, int a, int b) {
  _forward([&](SignalPath& signalPath) { signalPath.setTempoMultiplier(factor, a, b); });
}
void DeckWrapper::moveBeatAnchor(int anchor, int position) {
  _forward([&](SignalPath& signalPath) { signalPath.moveBeatAnchor(anchor, position); });
}
void DeckWrapper::addAnchorAtNowLine(int position, bool set) {
  _forward([&](SignalPath& signalPath) { signalPath.addAnchorAtNowLine(position, set); });
}
void DeckWrapper::setBeatAnchor(int position, bool set) {
  _forward([&](SignalPath& signalPath) { signalPath.setBeatAnchor(position, set); });
}
void DeckWrapper::jumpBackFourBeats(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.jumpBackFourBeats(on); });
}
void DeckWrapper::sendBeatMap(int option, int count) {
  _forward([&](SignalPath& signalPath) { signalPath.sendBeatMap(option, count); });
}
void DeckWrapper::shiftBeatGrid(int offset) {
  _forward([&](SignalPath& signalPath) { signalPath.shiftBeatGrid(offset); });
}
void DeckWrapper::clearTempoOverride() {
  _forward([](SignalPath& signalPath) { signalPath.clearTempoOverride(); });
}
void DeckWrapper::setQuantizeTo16th(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.setQuantizeTo16th(on); });
}
void DeckWrapper::setPlayFlag(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.setPlayFlag(on); });
}

void DeckWrapper::setCuePoint(bool snap) {
  _forward([&](SignalPath& signalPath) { signalPath.setCuePoint(snap); });
}
void DeckWrapper::clearCuePoints(bool keepMainCue) {
  _forward([&](SignalPath& signalPath) { signalPath.clearCuePoints(keepMainCue); });
}
void DeckWrapper::jumpToQuickCue(int index) {
  _forward([&](SignalPath& signalPath) { signalPath.jumpToQuickCue(index); });
}
void DeckWrapper::setQuickCue(int index, bool snap) {
  _forward([&](SignalPath& signalPath) { signalPath.setQuickCue(index, snap); });
}
void DeckWrapper::setLoop(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.setLoop(on); });
}
void DeckWrapper::loopIn(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.loopIn(on); });
}
void DeckWrapper::loopOut(bool on) {
  _forward([&](SignalPath& signalPath) { signalPath.loopOut(on); });
}
void DeckWrapper::setBeatLoop(double beats, bool a, bool b) {
  _forward([&](SignalPath& signalPath) { signalPath.setBeatLoop(beats, a, b); });
}
void DeckWrapper::setLoopFactor(double factor, bool a, bool b) {
  _forward([&](SignalPath& signalPath) { signalPath.setLoopFactor(factor, a, b); });
}

void DeckWrapper::beginTouch() {
  if (Device* device = lockDevice())
    device->beginTouch(_deck);
}
void DeckWrapper::endTouch() {
  if (Device* device = lockDevice())
    device->endTouch(_deck);
}
void DeckWrapper::setTimecodeChannel(int channel) {
  if (Device* device = lockDevice())
    device->setTimecodeChannel(_deck, channel);
}
void DeckWrapper::setExternalControl(bool on, bool force) {
  if (Device* device = lockDevice())
    device->setExternalControl(_deck, on, force);
}
void DeckWrapper::stealExternalControl(bool on) {
  if (Device* device = lockDevice())
    device->stealExternalControl(_deck, on);
}
void DeckWrapper::flattenTempo(bool on) {
  if (Device* device = lockDevice())
    device->setFlattenTempo(_deck, on);
}
