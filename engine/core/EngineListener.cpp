/*
 * Passes engine reports on to the registered observers and keeps the table of those observers. A
 * reporting method wraps its arguments in a lambda and hands it to _notify, which applies it to
 * the observers; nothing is queued here, so a receiver runs on the thread that reported, which for
 * some reports is the audio thread. Registration may overlap with such walks: writers take
 * _registerLock, and a new entry becomes visible through the atomic _count. The engine wrapper and
 * the state map are merely held for others to fetch.
 */
#include "engine/core/EngineListener.h"

#include <QtGlobal>

#include "common/state/StateMap.h"
#include "engine/facade/EngineWrapper.h"

// Only the state map is known at construction. The wrapper follows through setEngineWrapper, so
// code that runs in between must cope with a null engineWrapper().
EngineListener::EngineListener(StateMap* stateMap) : _stateMap(stateMap) {}

// Defaulted in this file, which includes StateMap and EngineWrapper in full, so that the pointer
// members are destroyed with complete types in view.
EngineListener::~EngineListener() = default;

// Puts the raw pointer into the next free slot. No reference is taken, so the observer must stay
// alive for as long as reports can reach it. Duplicates are not looked for: an observer added
// twice occupies two slots. False means that nothing was registered, because the pointer was null
// or the table is full.
bool EngineListener::addObserver(EngineObserver* observer) {
  if (!observer)
    return false;
  // Serialises registrations: two threads reading the same count would otherwise write the same
  // slot, and one observer would be lost.
  std::lock_guard<std::mutex> guard(_registerLock);
  // Relaxed is enough here, since the count is advanced under the lock this thread now holds; the
  // mutex already makes the previous registration visible.
  const int index = _count.load(std::memory_order_relaxed);
  // Splits the running index into a segment and a slot within it. If a segment held 8 entries,
  // index 19 would be slot 3 of segment 2 (19 / 8 = 2, 19 % 8 = 3).
  const int segment = index / kSegmentSize;
  // Indices run from 0, so the first one refused is kSegmentSize * kMaxSegments. The count stays
  // as it was, and later calls are refused in the same way.
  if (segment >= kMaxSegments) {
    qCritical("EngineListener::addObserver: more than %d observers; this one receives nothing",
              kSegmentSize * kMaxSegments);
    return false;
  }
  // A segment is allocated when its first slot is needed, with all its entries null. Filling the
  // table further never moves existing entries, as a growing vector would, so a walk on another
  // thread can go on reading them.
  if (!_segments[segment])
    _segments[segment].reset(new EngineObserver*[kSegmentSize]());
  // The slot must be filled before the count below is raised; in the opposite order a walk could
  // read a null entry.
  _segments[segment][index % kSegmentSize] = observer;
  // Publishes the entry (and its segment) to every walk that reads the new count.
  _count.store(index + 1, std::memory_order_release);
  // The observer receives reports whose walk reads the count after the store above; a walk that
  // had already read the old count passes it by.
  return true;
}

// Not covered by _registerLock, which guards the observer table alone.
void EngineListener::setEngineWrapper(EngineWrapper* wrapper) {
  _engineWrapper = wrapper;
}

// Hands out a plain pointer that keeps nothing alive: a caller must test it for null and must not
// store it beyond the wrapper's life.
EngineWrapper* EngineListener::engineWrapper() const {
  return _engineWrapper.get();
}

StateMap* EngineListener::stateMap() const {
  return _stateMap.get();
}

// ---- fan-out -----------------------------------------------------------------------------------------

void EngineListener::masterBeatChanged(int deck, int quarter, double tempo, double beatPhase) {
  // The lambda captures its arguments by reference, here and in the methods below. That is valid
  // only while _notify makes its calls before it returns; deferring them would leave references to
  // dead parameters.
  _notify([&](EngineObserver* observer) { observer->masterBeatChanged(deck, quarter, tempo, beatPhase); });
}

void EngineListener::relativeModeChanged(int deck, bool relative) {
  _notify([&](EngineObserver* observer) { observer->relativeModeChanged(deck, relative); });
}

void EngineListener::relativeSpeedModeOff(int deck) {
  _notify([&](EngineObserver* observer) { observer->relativeSpeedModeOff(deck); });
}

void EngineListener::speedUpdate(int deck, int unused, double speed, double referenceSpeed) {
  _notify([&](EngineObserver* observer) { observer->speedUpdate(deck, unused, speed, referenceSpeed); });
}

void EngineListener::externalSpeedChanged(int deck, double speed) {
  _notify([&](EngineObserver* observer) { observer->externalSpeedChanged(deck, speed); });
}

void EngineListener::skipProtectionEnded(int deck, bool resumed) {
  _notify([&](EngineObserver* observer) { observer->skipProtectionEnded(deck, resumed); });
}

void EngineListener::speedChanged(int deck, double speed, int flag, double referenceSpeed) {
  _notify([&](EngineObserver* observer) { observer->speedChanged(deck, speed, flag, referenceSpeed); });
}

void EngineListener::bpmChanged(int deck, double bpmAtPosition, int unused, double bpm) {
  _notify([&](EngineObserver* observer) { observer->bpmChanged(deck, bpmAtPosition, unused, bpm); });
}

void EngineListener::externalControlChanged(int deck, bool on) {
  _notify([&](EngineObserver* observer) { observer->externalControlChanged(deck, on); });
}

void EngineListener::externalPlayStarted(int deck) {
  _notify([&](EngineObserver* observer) { observer->externalPlayStarted(deck); });
}

void EngineListener::trackEndReached(int deck) {
  _notify([&](EngineObserver* observer) { observer->trackEndReached(deck); });
}

void EngineListener::clockModeChanged(int deck, bool on) {
  _notify([&](EngineObserver* observer) { observer->clockModeChanged(deck, on); });
}

void EngineListener::positionChanged(int deck, int position, double barPhase, double tempo) {
  _notify([&](EngineObserver* observer) { observer->positionChanged(deck, position, barPhase, tempo); });
}

void EngineListener::trackLengthChanged(int deck, int length, double sampleRate) {
  _notify([&](EngineObserver* observer) { observer->trackLengthChanged(deck, length, sampleRate); });
}

// The array is neither copied nor checked against count, so an observer that needs the levels
// after its call has to copy them.
void EngineListener::levelsChanged(int deck, const float* levels, int count) {
  _notify([&](EngineObserver* observer) { observer->levelsChanged(deck, levels, count); });
}

// The size travels with the pointer, so receivers must go by it and not count on a terminating
// zero.
void EngineListener::beatMapData(int deck, const char* data, int size) {
  _notify([&](EngineObserver* observer) { observer->beatMapData(deck, data, size); });
}

void EngineListener::trackInfoChanged(int deck, const char* filePath, bool flag, bool looping) {
  _notify([&](EngineObserver* observer) { observer->trackInfoChanged(deck, filePath, flag, looping); });
}

void EngineListener::reserved18(int value) {
  _notify([&](EngineObserver* observer) { observer->reserved18(value); });
}

void EngineListener::reserved19(int value) {
  _notify([&](EngineObserver* observer) { observer->reserved19(value); });
}

void EngineListener::trackDecoded(int deck) {
  _notify([&](EngineObserver* observer) { observer->trackDecoded(deck); });
}

void EngineListener::trackUnloaded(int deck) {
  _notify([&](EngineObserver* observer) { observer->trackUnloaded(deck); });
}

// Start and end reports have the same parameter types, so a lambda that names the wrong observer
// method still compiles; check the name inside it when copying such a method.
void EngineListener::loopStartChanged(int deck, int position) {
  _notify([&](EngineObserver* observer) { observer->loopStartChanged(deck, position); });
}

void EngineListener::loopEndChanged(int deck, int position) {
  _notify([&](EngineObserver* observer) { observer->loopEndChanged(deck, position); });
}

void EngineListener::loopChanged(int deck) {
  _notify([&](EngineObserver* observer) { observer->loopChanged(deck); });
}

void EngineListener::quickCueChanged(int deck, int index, int position, bool) {
  // Senders give true, or false while restoring; what observers need is whether a cue stands.
  const bool isSet = position != -1;
  // Position 0, the first frame, counts as a cue, while -1 gives false even if the sender passed
  // true.
  _notify([&](EngineObserver* observer) { observer->quickCueChanged(deck, index, position, isSet); });
}

void EngineListener::quickCuesChanged(int deck) {
  _notify([&](EngineObserver* observer) { observer->quickCuesChanged(deck); });
}

void EngineListener::cuePointChanged(int deck, int position, bool flag) {
  _notify([&](EngineObserver* observer) { observer->cuePointChanged(deck, position, flag); });
}

void EngineListener::midiClockStartPendingChanged(int pending) {
  _notify([&](EngineObserver* observer) { observer->midiClockStartPendingChanged(pending); });
}

void EngineListener::playStateChanged(int deck, bool playing) {
  _notify([&](EngineObserver* observer) { observer->playStateChanged(deck, playing); });
}

// Sampler reports are not filtered by index: the node of sampler 2 also hears about sampler 0 and
// has to compare the number with its own.
void EngineListener::samplerLoaded(int sampler) {
  _notify([&](EngineObserver* observer) { observer->samplerLoaded(sampler); });
}

void EngineListener::samplerUnloaded(int sampler) {
  _notify([&](EngineObserver* observer) { observer->samplerUnloaded(sampler); });
}

void EngineListener::samplerRecordingStarted(int sampler) {
  _notify([&](EngineObserver* observer) { observer->samplerRecordingStarted(sampler); });
}

void EngineListener::samplerRecordingStopped(int sampler) {
  _notify([&](EngineObserver* observer) { observer->samplerRecordingStopped(sampler); });
}

void EngineListener::samplerPositionChanged(int sampler, double position) {
  _notify([&](EngineObserver* observer) { observer->samplerPositionChanged(sampler, position); });
}

// Sent from the audio thread, so an observer may do no more here than real-time code allows.
// SamplerControl just sets an atomic flag and acts on it at the next engine tick.
void EngineListener::samplerEndReached(int sampler) {
  _notify([&](EngineObserver* observer) { observer->samplerEndReached(sampler); });
}

void EngineListener::samplerStopped(int sampler) {
  _notify([&](EngineObserver* observer) { observer->samplerStopped(sampler); });
}

// Goes to the nodes of all samplers, not just the one named, because each keeps track of which
// decks are busy with some sampler's sample. Deck comes before sampler; both are int, so swapped
// arguments would compile.
void EngineListener::samplerRecordModeChanged(int deck, int sampler, int mode) {
  _notify([&](EngineObserver* observer) { observer->samplerRecordModeChanged(deck, sampler, mode); });
}

void EngineListener::volumeClipped(int deck, bool clipped) {
  _notify([&](EngineObserver* observer) { observer->volumeClipped(deck, clipped); });
}

void EngineListener::volumeMeter(int deck, double level) {
  _notify([&](EngineObserver* observer) { observer->volumeMeter(deck, level); });
}

void EngineListener::effectChainStateChanged(int deck, int place, bool notChained) {
  _notify([&](EngineObserver* observer) { observer->effectChainStateChanged(deck, place, notChained); });
}

void EngineListener::effectValueChanged(int deck, int place, double value) {
  _notify([&](EngineObserver* observer) { observer->effectValueChanged(deck, place, value); });
}

// The text pointer is passed on uncopied, as in the other label, tooltip and value-text reports;
// an observer that keeps the text must make its own copy.
void EngineListener::effectKnobLabelChanged(int deck, int place, const char* text) {
  _notify([&](EngineObserver* observer) { observer->effectKnobLabelChanged(deck, place, text); });
}

void EngineListener::effectKnobToolTipChanged(int deck, int place, const char* text) {
  _notify([&](EngineObserver* observer) { observer->effectKnobToolTipChanged(deck, place, text); });
}

void EngineListener::effectKnobValueTextChanged(int deck, int place, const char* text) {
  _notify([&](EngineObserver* observer) { observer->effectKnobValueTextChanged(deck, place, text); });
}

void EngineListener::effectButtonLabelChanged(int deck, int place, const char* text) {
  _notify([&](EngineObserver* observer) { observer->effectButtonLabelChanged(deck, place, text); });
}

void EngineListener::effectButtonToolTipChanged(int deck, int place, const char* text) {
  _notify([&](EngineObserver* observer) { observer->effectButtonToolTipChanged(deck, place, text); });
}

void EngineListener::vstVisibilityChanged(int deck, bool visible) {
  _notify([&](EngineObserver* observer) { observer->vstVisibilityChanged(deck, visible); });
}

void EngineListener::vstWindowActiveChanged(int deck, bool active) {
  _notify([&](EngineObserver* observer) { observer->vstWindowActiveChanged(deck, active); });
}

void EngineListener::vstHostStarted(int deck) {
  _notify([&](EngineObserver* observer) { observer->vstHostStarted(deck); });
}

void EngineListener::vstHostFinished(int deck, bool crashed) {
  _notify([&](EngineObserver* observer) { observer->vstHostFinished(deck, crashed); });
}

void EngineListener::setVstLearned(int deck, int index, double value) {
  _notify([&](EngineObserver* observer) { observer->setVstLearned(deck, index, value); });
}

void EngineListener::vstParameterTracked(int deck, int index, double value) {
  _notify([&](EngineObserver* observer) { observer->vstParameterTracked(deck, index, value); });
}

// Five values of one type are told apart by position alone, so their order has to match the
// observer's declaration.
void EngineListener::vstKeyTriggered(int field0, int field1, int field2, int field3, int field4) {
  _notify([&](EngineObserver* observer) { observer->vstKeyTriggered(field0, field1, field2, field3, field4); });
}

void EngineListener::vstCapsLockTriggered(int state) {
  _notify([&](EngineObserver* observer) { observer->vstCapsLockTriggered(state); });
}

void EngineListener::masterLevelChanged(double level) {
  _notify([&](EngineObserver* observer) { observer->masterLevelChanged(level); });
}

void EngineListener::cueLevelChanged(double level) {
  _notify([&](EngineObserver* observer) { observer->cueLevelChanged(level); });
}

void EngineListener::masterLimiterChanged(int limiting) {
  _notify([&](EngineObserver* observer) { observer->masterLimiterChanged(limiting); });
}

void EngineListener::cueLimiterChanged(int limiting) {
  _notify([&](EngineObserver* observer) { observer->cueLimiterChanged(limiting); });
}

void EngineListener::recordingAborted() {
  _notify([&](EngineObserver* observer) { observer->recordingAborted(); });
}

void EngineListener::reserved59(int value) {
  _notify([&](EngineObserver* observer) { observer->reserved59(value); });
}

void EngineListener::syncStateChanged(int deck, bool synced, bool isMaster) {
  _notify([&](EngineObserver* observer) { observer->syncStateChanged(deck, synced, isMaster); });
}

void EngineListener::syncModeChanged(int mode) {
  _notify([&](EngineObserver* observer) { observer->syncModeChanged(mode); });
}

void EngineListener::reserved62(double first, double second) {
  _notify([&](EngineObserver* observer) { observer->reserved62(first, second); });
}

void EngineListener::panelQuitRequested() {
  _notify([&](EngineObserver* observer) { observer->panelQuitRequested(); });
}

void EngineListener::masterTempoChanged(double bpm) {
  _notify([&](EngineObserver* observer) { observer->masterTempoChanged(bpm); });
}

void EngineListener::reserved65(int first, int second) {
  _notify([&](EngineObserver* observer) { observer->reserved65(first, second); });
}

void EngineListener::externalMasterStopped() {
  _notify([&](EngineObserver* observer) { observer->externalMasterStopped(); });
}

void EngineListener::calibrationDataChanged(int deck, double a, double b, double c) {
  _notify([&](EngineObserver* observer) { observer->calibrationDataChanged(deck, a, b, c); });
}

void EngineListener::analysisProgress(double fraction) {
  _notify([&](EngineObserver* observer) { observer->analysisProgress(fraction); });
}

void EngineListener::trackPreviewPositionChanged(double position, double fraction) {
  _notify([&](EngineObserver* observer) { observer->trackPreviewPositionChanged(position, fraction); });
}

void EngineListener::beatGridChanged(int deck) {
  _notify([&](EngineObserver* observer) { observer->beatGridChanged(deck); });
}

// A 32-bit unsigned count reaches 4294967295, which at 44.1 kHz is about 27 hours of frames.
void EngineListener::recordingTimeChanged(unsigned frames) {
  _notify([&](EngineObserver* observer) { observer->recordingTimeChanged(frames); });
}

void EngineListener::masterDeckChanged(int deck) {
  _notify([&](EngineObserver* observer) { observer->masterDeckChanged(deck); });
}

void EngineListener::keyLockLateFramesChanged(int deck, long long frames) {
  _notify([&](EngineObserver* observer) { observer->keyLockLateFramesChanged(deck, frames); });
}
