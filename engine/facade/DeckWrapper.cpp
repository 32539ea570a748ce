/*
 * Turns each deck call into one immediate call on an engine object that is looked up at that
 * moment. Signal path methods wrap their call in a lambda, which _forward runs only when
 * lockSignalPath finds a path for the deck; the touch and timecode group asks lockDevice instead
 * and passes the deck index along. Nothing is queued or remembered here, so a call made without a
 * Device is dropped and is not repeated once one is bound. State such as loops or key lock
 * therefore has to be sent again by the caller after a new Device is linked.
 */
#include "engine/facade/DeckWrapper.h"

#include <QString>
#include <cmath>

#include "engine/audio/Device.h"
#include "engine/signalpath/SignalPathInterface.h"

// A null path is passed on as an empty text, so it acts like an explicit empty path. The lambda
// can capture text and option by reference because _forward runs it before returning and does not
// store it.
void DeckWrapper::load(const char* path, int option) {
  const QString text = QString::fromUtf8(path ? path : "");
  _forward([&](SignalPathInterface& signalPath) { signalPath.load(text, option); });
}
void DeckWrapper::play() {
  _forward([](SignalPathInterface& signalPath) { signalPath.play(); });
}
void DeckWrapper::pause() {
  _forward([](SignalPathInterface& signalPath) { signalPath.pause(); });
}
void DeckWrapper::seekBackward(bool pressed) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.seekBackward(pressed); });
}
void DeckWrapper::seekForward(bool pressed) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.seekForward(pressed); });
}
void DeckWrapper::offsetPhaseForward(bool pressed) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.offsetPhaseForward(pressed); });
}
void DeckWrapper::offsetPhaseBackward(bool pressed) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.offsetPhaseBackward(pressed); });
}
// The frame is not clamped here: a negative or too large value reaches the signal path as given.
void DeckWrapper::setPosition(int frame) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setPosition(frame); });
}
// The result alone does not tell a missing Device from a signal path that answers 0.
int DeckWrapper::nowLinePosition() {
  int position = 0;
  // _forward returns nothing, so the lambda hands its result out through the captured local. The
  // local is set to 0 first because the lambda may not run.
  _forward([&](SignalPathInterface& signalPath) { position = signalPath.nowLinePosition(); });
  return position;
}

void DeckWrapper::scratchMove(double delta) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.scratchMove(delta); });
}
void DeckWrapper::setWheelSpeed(int source, double speed) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setWheelSpeed(source, speed); });
}
void DeckWrapper::setPlatterRunning(bool running) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setPlatterRunning(running); });
}
void DeckWrapper::setScratchEnabled(bool enabled) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setScratchEnabled(enabled); });
}
void DeckWrapper::releaseWheel() {
  _forward([](SignalPathInterface& signalPath) { signalPath.releaseWheel(); });
}
void DeckWrapper::setWheelMotion(bool active, double a, double b) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setWheelMotion(active, a, b); });
}
void DeckWrapper::nudge(bool forward, bool phaseOnly) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.nudge(forward, phaseOnly); });
}
void DeckWrapper::resyncPosition() {
  _forward([](SignalPathInterface& signalPath) { signalPath.resyncPosition(); });
}
// The call goes to this wrapper's own deck, the one that receives the double; sourceDeck is only
// an argument. The range check in lockSignalPath covers _deck, not sourceDeck.
void DeckWrapper::instantDouble(int sourceDeck) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.instantDouble(sourceDeck); });
}
void DeckWrapper::prepareDoubling() {
  _forward([](SignalPathInterface& signalPath) { signalPath.prepareDoubling(); });
}
void DeckWrapper::setMotionMode(int mode) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setMotionMode(mode); });
}

void DeckWrapper::setKeyLock(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setKeyLock(on); });
}
void DeckWrapper::setRelativeMode(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setRelativeMode(on); });
}
// The ratio comes from the given value alone, so repeated calls do not add up: 0 gives 1.0, -12
// gives 0.5 and 7 gives about 1.498, whatever was set before.
void DeckWrapper::setKey(double semitones) {
  // Twelve semitones to the octave; exp2 keeps whole octaves exact (12 gives 2.0).
  const double ratio = std::exp2(semitones / 12.0);
  // From here on the value is a frequency ratio, not semitones; passing semitones through would
  // make "no change" 0 instead of 1.0.
  _forward([&](SignalPathInterface& signalPath) { signalPath.setPitch(ratio); });
}
void DeckWrapper::setSpeed(double speed, bool matchBpm, int option) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setSpeed(speed, matchBpm, option); });
}
// The result travels through a captured local, as in nowLinePosition.
int DeckWrapper::resetTempo() {
  int result = 0;
  _forward([&](SignalPathInterface& signalPath) { result = signalPath.resetTempo(); });
  return result;
}
void DeckWrapper::setTempoMultiplier(double factor, int a, int b) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setTempoMultiplier(factor, a, b); });
}
// The position comes second here but first in addAnchorAtNowLine and setBeatAnchor. Int and bool
// convert to each other silently, so the compiler does not report swapped arguments.
void DeckWrapper::moveBeatAnchor(int anchor, int position) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.moveBeatAnchor(anchor, position); });
}
void DeckWrapper::addAnchorAtNowLine(int position, int target) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.addAnchorAtNowLine(position, target); });
}
void DeckWrapper::setBeatAnchor(int position, bool set) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setBeatAnchor(position, set); });
}
void DeckWrapper::jumpBackFourBeats(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.jumpBackFourBeats(on); });
}
void DeckWrapper::sendBeatMap(int option, int count) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.sendBeatMap(option, count); });
}
void DeckWrapper::shiftBeatGrid(int offset) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.shiftBeatGrid(offset); });
}
void DeckWrapper::clearTempoOverride() {
  _forward([](SignalPathInterface& signalPath) { signalPath.clearTempoOverride(); });
}
void DeckWrapper::setQuantizeTo16th(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setQuantizeTo16th(on); });
}
void DeckWrapper::setPlayFlag(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setPlayFlag(on); });
}

void DeckWrapper::setCuePoint(bool snap) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setCuePoint(snap); });
}
void DeckWrapper::clearCuePoints(bool keepMainCue) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.clearCuePoints(keepMainCue); });
}
// The cue index is not checked here; only the deck index is, in lockSignalPath. The same holds for
// setQuickCue.
void DeckWrapper::jumpToQuickCue(int index) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.jumpToQuickCue(index); });
}
void DeckWrapper::setQuickCue(int index, bool snap) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setQuickCue(index, snap); });
}
void DeckWrapper::setLoop(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setLoop(on); });
}
void DeckWrapper::loopIn(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.loopIn(on); });
}
void DeckWrapper::loopOut(bool on) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.loopOut(on); });
}
// The length is a double, so parts of a beat pass through unrounded, for example 0.5 for half a
// beat.
void DeckWrapper::setBeatLoop(double beats, bool a, bool b) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setBeatLoop(beats, a, b); });
}
void DeckWrapper::setLoopFactor(double factor, bool a, bool b) {
  _forward([&](SignalPathInterface& signalPath) { signalPath.setLoopFactor(factor, a, b); });
}

// From here on the calls skip _forward and its range check: the Device gets _deck as it was given
// to the constructor. The pointer is used for this one call and not kept, since the link may read
// null the next time.
void DeckWrapper::beginTouch() {
  if (Device* device = lockDevice())
    device->beginTouch(_deck);
}
// The Device is looked up afresh, so if another one was bound since beginTouch, the end goes to
// the new Device and the old one does not receive it from here.
void DeckWrapper::endTouch() {
  if (Device* device = lockDevice())
    device->endTouch(_deck);
}
void DeckWrapper::setTimecodeChannel(int channel) {
  if (Device* device = lockDevice())
    device->setTimecodeChannel(_deck, channel);
}
// The deck index goes first, ahead of the two flags. As an int would also convert to bool, a
// changed order would still compile.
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
