/*
 * Joins a track loader and a scratch deck into one playable source, which serves a deck, a sampler
 * slot or both. Control calls keep their values in relaxed atomics and pass them on to the scratch
 * deck; readBlock renders from it on the audio thread. Calls that move the position or the grid
 * set _reportPending, and notifyPositionAndTempo sends its report only while that mark is set,
 * then clears it. Grid nudges cross the threads the other way: readBlock adds up a frame shift and
 * idle takes it and applies it. The loader also calls back into this object for track news and the
 * analysis record, so it has to be closed while the scratch deck still lives.
 */
#include "engine/sources/deck/DeckSource.h"

#include <juce_core/juce_core.h>

#include <cmath>

#include "common/analysis/BeatWalker.h"
#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "engine/audio/Device.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/DirectAccessSource.h"
#include "engine/sources/deck/ScratchDeck.h"
#include "platform/files/JuceFileNames.h"
#include "platform/files/NativeNames.h"
#include "platform/readers/AudioCDReaderCache.h"

namespace {

const char* const kPositiveNudgePath = "/Constants/PositiveNudgeRatio";
const char* const kNegativeNudgePath = "/Constants/NegativeNudgeRatio";
/// A grid nudge moves the grid by 0.3 ms of the track per block.
constexpr double kGridNudgeSeconds = 0.0003;
/// Bytes of the analysis record before the beat data.
constexpr int kCueRecordBytes = 8 + 8 * 4;

}  // namespace

DeckSource::DeckSource(double sampleRate, int deck, int samplerIndex, bool elastique, EngineListener* listener,
                       Device* device)
    : _listener(listener), _device(device), _samplerIndex(samplerIndex), _deck(deck), _sampleRate(sampleRate) {
  // -1 marks an empty quick cue. 0 cannot serve, because it is a real position at the start of the
  // track.
  for (std::atomic<int32_t>& cue : _quickCues)
    cue.store(-1, std::memory_order_relaxed);
  if (StateMap* map = listener ? listener->stateMap() : nullptr) {
    _positiveNudgeProperty = map->getProperty(kPositiveNudgePath);
    _negativeNudgeProperty = map->getProperty(kNegativeNudgePath);
    for (Property* property : {_positiveNudgeProperty.get(), _negativeNudgeProperty.get()}) {
      if (!property)
        continue;
      // The ratio is read before the observer is added, so the source starts with the stored value
      // instead of waiting for the first change.
      _readNudgeRatio(property);
      property->addObserver(this);
    }
  }
  // Without a state map the loader and scratch deck still exist (they keep their built-in values),
  // so that a source never has to be asked whether it can take a call.
  _loader = std::make_shared<DirectAccessSource>(this, listener, device);
  // The scratch deck takes the loader as its first argument, so the loader has to be made first.
  _scratch = std::make_unique<ScratchDeck>(_loader, sampleRate, elastique, deck, listener, device);
}

DeckSource::~DeckSource() {
  // The loader writes the analysis through this object, so the scratch deck (which holds the beat
  // data) must still live while it closes the track.
  _scratch->stop();
  // The loader's thread is stopped before the unload, so that no loading goes on while the track
  // is being closed.
  _loader->stopThread(-1);
  _loader->unload(_saveAnalysis);
  _scratch->seekTo(0, false);
  // These points are cleared only after the unload, because writeAnalysis reads them while the
  // track is saved. Cleared earlier, they would go into the record as an empty loop and a main cue
  // at 0.
  _loopIn.store(0, std::memory_order_relaxed);
  _loopOut.store(0, std::memory_order_relaxed);
  _mainCue.store(0, std::memory_order_relaxed);
  _loopActive.store(false, std::memory_order_relaxed);
  _loopPhaseOffset.store(0.0, std::memory_order_relaxed);
  _scratch->setLoopActive(false);
  _scratch.reset();
  _loader.reset();
}

void DeckSource::stateChanged(Property* property) {
  _readNudgeRatio(property);
}

void DeckSource::_readNudgeRatio(Property* property) {
  // The property is matched by pointer against the two nudge properties. Any other property, or
  // one that no longer has a state map, leaves both ratios as they are.
  std::atomic<double>* target = property == _positiveNudgeProperty.get()   ? &_positiveNudge
                                : property == _negativeNudgeProperty.get() ? &_negativeNudge
                                                                           : nullptr;
  if (!target || !property->stateMap())
    return;
  const float current = static_cast<float>(target->load(std::memory_order_relaxed));
  // The ratio passes through a float on its way, so the stored double has float precision only.
  target->store(ConstantsReader(property->stateMap(), "").readFloat(property->path().c_str(), current),
                std::memory_order_relaxed);
}

// Gives null both for a source without a deck and for a listener that is gone, so one test at the
// caller covers both. Sampler callbacks must use _listener directly, since a sampler need not have
// a deck.
EngineListener* DeckSource::_deckListener() const {
  return deckIndex() == kNoDeck ? nullptr : _listener.get();
}

// The deck is a parameter and not taken from deckIndex(), because analyseBlock and readAnalysis
// announce decks 0 and 1 whichever deck this source is.
void DeckSource::_deviceMoved(int deck, bool resync) {
  if (Device* device = _device.get()) {
    device->onDeckPositionChanged(deck, 0, 0);
    if (resync)
      device->markDeckForResync(deck);
  }
}

// Marks the position for the next notifyPositionAndTempo and tells the device at once. Without a
// deck it does neither.
void DeckSource::_reportMove(bool resync) {
  const int deck = deckIndex();
  if (deck == kNoDeck)
    return;
  _reportPending.store(true, std::memory_order_relaxed);
  _deviceMoved(deck, resync);
}

// ---- loading ----------------------------------------------------------------------------------------

void DeckSource::load(const QString& path, bool sampleMode, double bpm, bool threaded, bool trackFlag) {
  // The rewind comes before the path is checked, so the old position is gone even when the new
  // path is refused.
  _scratch->seekTo(0, false);
  // Going through UTF-8 keeps names with characters outside ASCII intact between the two string
  // classes.
  const juce::String name = juce::String::fromUTF8(path.toUtf8().constData());
  // Only an absolute path names a file; a CD track path names a track of a drive.
  const juce::File file = juce::File::isAbsolutePath(name) ? juce::File(name) : juce::File();
  // An empty File stands for an empty or relative path: "music/a.wav" ends here and is reported as
  // unloaded. A CD track path passes although it is no regular file.
  if (file == juce::File() || !(Velk::isRegularFile(file) || AudioCDReaderCache::isCdTrackPath(name))) {
    if (EngineListener* listener = _deckListener())
      listener->trackUnloaded(deckIndex());
    return;
  }
  _loader->loadFile(file, sampleMode, bpm, threaded, trackFlag);
}

void DeckSource::endLoad() {
  _loader->stopThread(-1);
}

bool DeckSource::getLoadOption() {
  return _loader->trackFlag();
}

QString DeckSource::getFileName() {
  return QString::fromUtf8(_loader->fullPath().toRawUTF8());
}

juce::String DeckSource::getFileName() const {
  return _loader->fullPath();
}

bool DeckSource::isFullyDecoded() {
  return _loader->isDecoded();
}

void DeckSource::savePeakFile() {
  _loader->writePeakFile();
}

// This is the output rate. getSampleRate does not return it: that one gives the loader's rate, the
// one to use for turning seconds of the track into frames.
void DeckSource::setSampleRate(double rate) {
  if (rate == _sampleRate)
    return;
  _sampleRate = rate;
  _scratch->setSampleRate(rate);
}

double DeckSource::getSampleRate() {
  return _loader->sampleRate();
}

int DeckSource::getTotalLength() {
  return _loader->length();
}

void DeckSource::announceTrack(const juce::File& file, bool trackFlag) {
  if (EngineListener* listener = _deckListener())
    listener->trackInfoChanged(deckIndex(), file.getFullPathName().toRawUTF8(), trackFlag, _scratch->isLoopActive());
}

void DeckSource::announceLength(int32_t length, double sampleRate) {
  VELK_ASSERT(sampleRate != 0.0);
  if (EngineListener* listener = _deckListener())
    listener->trackLengthChanged(deckIndex(), length, sampleRate);
}

void DeckSource::setSourceSampleRate(double sampleRate) {
  _scratch->trackLoaded(sampleRate);
}

// Spreads the loop over the whole track, the same range readAnalysis falls back on when the stored
// loop is damaged.
void DeckSource::resetPlayRange() {
  setLoopPoints(0, getTotalLength(), false);
}

void DeckSource::analyseBlock(float* left, float* right, int32_t frames, DirectAccessSource* source, bool last) {
  _scratch->analyseBlock(left, right, frames, source, last);
  // A source without a deck still has its block analysed; only the announcements are skipped.
  if (deckIndex() == kNoDeck)
    return;
  _reportPending.store(true, std::memory_order_relaxed);
  // Both first decks follow an analysis in progress (the sync master may be either).
  _deviceMoved(0, false);
  _deviceMoved(1, false);
}

// The listener gets a count of floats, not bytes: 4096 bytes become 1024 values. Bytes left over
// that do not fill a float are not counted.
void DeckSource::sendPeaks(const juce::MemoryBlock& peaks) {
  if (EngineListener* listener = _deckListener())
    listener->levelsChanged(deckIndex(), static_cast<const float*>(peaks.getData()),
                            static_cast<int>(peaks.getSize() / sizeof(float)));
}

void DeckSource::setTrackBpm(double bpm) {
  _scratch->setTrackBpm(bpm);
}

void DeckSource::setReferenceBpm(double bpm) {
  _scratch->setReferenceBpm(bpm);
  const int deck = deckIndex();
  // Only decks 0 to 3 announce the new tempo as a move. Other sources just hand it to the scratch
  // deck.
  if (deck >= 0 && deck <= 3)
    _reportMove(true);
}

void DeckSource::setBpmOverride(double bpm) {
  _scratch->setBpmOverride(bpm);
  _reportMove(true);
}

void DeckSource::reportLoadFailed() {
  if (EngineListener* listener = _deckListener())
    listener->trackUnloaded(deckIndex());
}

// ---- the analysis record ----------------------------------------------------------------------------

bool DeckSource::writeAnalysis(juce::OutputStream& out) {
  // Refusing before the first write leaves the stream untouched while the track is not fully
  // decoded.
  if (!_loader->isDecoded())
    return false;
  // The order and width of these fields are the record's format: tempo, loop in, loop out, main
  // cue, quick cues, beat data. readAnalysis reads them back in the same order, so a change here
  // needs the same change there and in kCueRecordBytes.
  out.writeDouble(_scratch->getBpm());
  out.writeInt(_loopIn.load(std::memory_order_relaxed));
  out.writeInt(_loopOut.load(std::memory_order_relaxed));
  out.writeInt(_mainCue.load(std::memory_order_relaxed));
  for (const std::atomic<int32_t>& cue : _quickCues)
    out.writeInt(cue.load(std::memory_order_relaxed));
  return _scratch->writeBeatData(out);
}

bool DeckSource::readAnalysis(juce::InputStream& in, int32_t version) {
  // A record cut short before the beat data reads as damaged: the loader analyses the track anew.
  if (in.getNumBytesRemaining() < kCueRecordBytes)
    return false;
  const double bpm = in.readDouble();
  // -1 is the tempo of a track without a beat detector; a tempo no grid can have is damage.
  if (!std::isfinite(bpm) || (bpm > 0.0 && !BeatWalker::isUsableTempo(bpm))) {
    qWarning("The analysis record of %s holds the tempo %g", qUtf8Printable(Velk::shownFileName(getFileName())), bpm);
    return false;
  }
  setReferenceBpm(bpm);
  // Points outside the track (a damaged file, or one written for another file of the same name)
  // would send the deck beyond its audio: each is dropped alone, the others stay.
  const int32_t length = getTotalLength();
  // The length itself counts as on the track, because a loop over the whole track ends exactly
  // there.
  const auto onTrack = [length](int32_t position) { return position >= 0 && position <= length; };
  const auto dropped = [this](const char* what, int32_t position) {
    qWarning("The analysis record of %s holds the %s at frame %d, outside the track; it is dropped",
             qUtf8Printable(Velk::shownFileName(getFileName())), what, position);
  };
  int32_t loopIn = in.readInt();
  int32_t loopOut = in.readInt();
  // The loop is judged as a pair, since one good end is no use without the other. In a track of
  // 1000 frames a stored loop of 800 to 1200 becomes 0 to 1000. Equal ends pass; reversed ends do
  // not.
  if (!onTrack(loopIn) || !onTrack(loopOut) || loopIn > loopOut) {
    dropped("loop", loopIn);
    loopIn = 0;
    loopOut = length;
  }
  // In sample mode the stored loop is not applied, but its two numbers have been read all the
  // same, so that the main cue is next in the stream.
  if (!_loader->sampleMode())
    setLoopPoints(loopIn, loopOut, false);
  int32_t mainCue = in.readInt();
  if (!onTrack(mainCue)) {
    dropped("main cue", mainCue);
    mainCue = 0;
  }
  _mainCue.store(mainCue, std::memory_order_relaxed);
  for (std::atomic<int32_t>& cue : _quickCues) {
    int32_t quickCue = in.readInt();
    // -1 is let through without a warning, as it is the normal value of an empty cue. Any other
    // value off the track is turned into -1.
    if (quickCue != -1 && !onTrack(quickCue)) {
      dropped("quick cue", quickCue);
      quickCue = -1;
    }
    cue.store(quickCue, std::memory_order_relaxed);
  }
  (void)version;  // the scratch deck reads the beat data in the loader's file version itself
  // A damaged beat record keeps the cues and loop read before it; the loader then analyses the
  // track anew and the next write stores them with the new grid.
  const bool beatsRead = _scratch->readBeatData(in);
  _reportPending.store(true, std::memory_order_relaxed);
  _deviceMoved(0, false);
  _deviceMoved(1, false);
  // The cues are announced even when the beat data failed to read, since they are kept in that
  // case. Empty slots are sent too, as -1, so the listener learns the state of each slot.
  if (EngineListener* listener = _deckListener()) {
    for (int i = 0; i < kQuickCues; ++i)
      listener->quickCueChanged(deckIndex(), i, _quickCues[i].load(std::memory_order_relaxed), false);
    listener->cuePointChanged(deckIndex(), _mainCue.load(std::memory_order_relaxed), false);
  }
  _updateCursors();
  return beatsRead;
}

// ---- transport --------------------------------------------------------------------------------------

void DeckSource::play() {
  _scratch->play();
}

void DeckSource::stop() {
  _scratch->stop();
}

bool DeckSource::isPlaying() {
  return _scratch->isPlaying();
}

int DeckSource::getPosition() {
  const int position = _scratch->getPosition();
  VELK_RT_ASSERT(position <= getTotalLength());
  return position;
}

// Takes the frame as it is and asserts that it is not negative. Use setPosition for a frame that
// may lie outside the track.
void DeckSource::seekTo(int frame) {
  VELK_ASSERT(frame >= 0);
  _scratch->seekTo(frame, false);
}

// A frame before the minimum goes to 0, not to the minimum, while one between the minimum and 0
// stays. With a minimum of -44100 and a length of 1000 frames, -50000 gives 0, -100 stays -100 and
// 1500 gives 1000.
int32_t DeckSource::_limitJump(int32_t frame) {
  if (frame < _scratch->getMinPosition())
    return 0;
  return std::min(frame, static_cast<int32_t>(getTotalLength()));
}

void DeckSource::setPosition(int frame, int flags) {
  _scratch->seekTo(_limitJump(frame), flags != 0);
}

void DeckSource::alignPosition(int frame) {
  _scratch->alignPosition(frame);
}

void DeckSource::startSeekForward() {
  _scratch->startSeekForward();
}
void DeckSource::stopSeekForward() {
  _scratch->stopSeekForward();
}
void DeckSource::startSeekBackward() {
  _scratch->startSeekBackward();
}
void DeckSource::stopSeekBackward() {
  _scratch->stopSeekBackward();
}
bool DeckSource::isSeeking() {
  return _scratch->isSeeking();
}

// ---- the block (audio thread) -----------------------------------------------------------------------

void DeckSource::readBlock(double* left, double* right, int frames) {
  // The end of the track is decided on the position before the block, read once. Requests queued
  // while no block ran come first: a rewind and play after the end would otherwise still see the
  // end position and stop again.
  _scratch->applyRequests();
  // Since the position is taken before rendering, the end is reported one block after it is
  // reached. With 1000 frames, a block starting at 900 reports nothing even if it runs to the end;
  // the next one, starting at 1000, does, and so does each later block that starts there.
  const int32_t position = _scratch->getPosition();
  VELK_DENORMAL_CHECK();
  _scratch->render(left, right, frames);
  VELK_DENORMAL_CHECK();
  const int32_t length = getTotalLength();
  // A source without a track has no end to report.
  if (length > 0 && position >= length) {
    if (EngineListener* listener = _deckListener())
      listener->trackEndReached(deckIndex());
    if (_samplerIndex != -1) {
      EngineListener* listener = _listener.get();
      if (listener)
        listener->samplerEndReached(_samplerIndex);
      // A looping sampler still reports its end, but it is not stopped.
      if (!_scratch->isLoopActive()) {
        if (Device* device = _device.get())
          device->stopSampler(_samplerIndex);
        if (listener)
          listener->samplerStopped(_samplerIndex);
      }
    }
  }
  // The grid moves by this step in each block while a direction is set. The product is cut to
  // whole frames: at 44100 Hz, 0.0003 s is 13.23 frames, so the shift is 13 forwards or -13
  // backwards. It is only added up here; idle moves the grid.
  if (const int direction = _gridNudgeDirection.load(std::memory_order_relaxed)) {
    const double rate = _loader->sampleRate();
    _pendingGridShift.fetch_add(static_cast<int32_t>(direction * rate * kGridNudgeSeconds), std::memory_order_relaxed);
    if (EngineListener* listener = _listener.get())
      listener->beatGridChanged(deckIndex());
  }
}

// ---- the engine-thread update -----------------------------------------------------------------------

void DeckSource::idle() {
  const int deck = deckIndex();
  // While a nudge lasts, each call marks the deck for resync again, because its position keeps
  // drifting from where the tempo alone would put it.
  if (_scratch->isNudging())
    _deviceMoved(deck, true);
  // The exchange takes the sum and sets it to 0 in one step. With a separate load and store, a
  // shift added by the audio thread in between would be lost.
  if (const int32_t shift = _pendingGridShift.exchange(0, std::memory_order_relaxed)) {
    shiftBeatGrid(shift);
    _reportMove(true);
  }
  const int32_t position = getPosition();
  // A deck that stands still stops here and sets no new mark, so it causes no position reports by
  // itself.
  if (position == _lastReportedPosition)
    return;
  if (deck != kNoDeck)
    _reportPending.store(true, std::memory_order_relaxed);
  const int32_t length = getTotalLength();
  // The length check keeps the division below from dividing by 0. The clamp covers positions
  // outside the track: with 1000 frames, 250 gives 0.25 and -100 gives 0.
  if (_samplerIndex != -1 && length != 0) {
    const double ratio = std::clamp(double(position) / length, 0.0, 1.0);
    if (EngineListener* listener = _listener.get())
      listener->samplerPositionChanged(_samplerIndex, ratio);
  }
  _lastReportedPosition = position;
}

void DeckSource::notifyPositionAndTempo(double trackBpm, double displayBpm) {
  const int deck = deckIndex();
  if (deck == kNoDeck || !_reportPending.load(std::memory_order_relaxed))
    return;
  const int32_t position = getPosition();
  if (EngineListener* listener = _listener.get()) {
    listener->positionChanged(deck, position, getBarPhase(false, nullptr), _beatLengthAt(position));
    // Frames come late only while the deck plays, that is while its position moves.
    const int64_t late = _scratch->keyLockLateFrames();
    if (late != _lastReportedLateFrames) {
      listener->keyLockLateFramesChanged(deck, late);
      _lastReportedLateFrames = late;
    }
    const double bpm = _scratch->getBpmAt(position);
    // The tempo is sent only when it differs from the last one sent and is positive, so the -1 of
    // a track without a beat detector never reaches the listener.
    if (bpm != _lastReportedBpm && bpm > 0.0) {
      // A displayBpm of -1 means that there is no tempo to show in its place: the grid's tempo
      // goes out together with trackBpm. Any other value is sent as both.
      if (displayBpm == -1.0)
        listener->bpmChanged(deck, bpm, 0, trackBpm);
      else
        listener->bpmChanged(deck, displayBpm, 0, displayBpm);
      _lastReportedBpm = bpm;
    }
  }
  _reportPending.store(false, std::memory_order_relaxed);
}

// ---- speed model ------------------------------------------------------------------------------------

double DeckSource::getSpeed() {
  // With key lock on, the deck's speed is the stretcher's tempo; without it, the resampling speed.
  // Only the one in use is current, so callers should ask here and not read either alone.
  return _keylock.load(std::memory_order_relaxed) ? _tempoRatio.load(std::memory_order_relaxed)
                                                  : _resampleSpeed.load(std::memory_order_relaxed);
}

void DeckSource::setSpeed(double speed, int cause, bool force, int applyNow) {
  // One speed that is not a number would fill every block with NaN until the next seek: the deck
  // holds its last finite speed instead.
  if (!std::isfinite(speed))
    return;
  // A speed of 0 would freeze the deck in the middle of a speed override, so it becomes a very
  // slow 0.01 instead.
  if (_scratch->isSpeedOverrideActive() && speed == 0.0)
    speed = 0.01;
  const bool keylock = _keylock.load(std::memory_order_relaxed);
  const bool external = _externalControl.load(std::memory_order_relaxed);
  // The speed this mode drives, and the other one (a frozen deck may be frozen through either).
  std::atomic<double>& driven = keylock ? _tempoRatio : _resampleSpeed;
  const std::atomic<double>& other = keylock ? _resampleSpeed : _tempoRatio;
  const double old = driven.load(std::memory_order_relaxed);
  // An unchanged speed ends here without a call or a report, unless the caller forces it.
  if (speed == old && !force)
    return;
  // Only 0 freezes, and the first other speed ends the freeze: 1.0 to 0 freezes, 0 to 1.0
  // releases, 1.0 to 1.02 does neither. The other ratio is tested as well because a 0 may have
  // been set before the key lock was switched.
  if (speed == 0.0)
    _scratch->setFrozen(true);
  else if (old == 0.0 || other.load(std::memory_order_relaxed) == 0.0)
    _scratch->setFrozen(false);
  driven.store(speed, std::memory_order_relaxed);
  if (keylock) {
    // Under external control the timecode drives the tempo; the ratio waits for its end.
    if (!external)
      _scratch->setTempo(speed, false);
  } else {
    _scratch->setResampleSpeed(speed, applyNow != 0);
  }
  // Under external control the speed is stored but not announced, as the timecode decides how fast
  // the deck moves.
  if (external)
    return;
  if (EngineListener* listener = _deckListener())
    listener->speedChanged(deckIndex(), speed, cause, _referenceSpeed.load(std::memory_order_relaxed));
}

// Hands the current speed from one ratio to the other, so switching does not change how fast the
// track runs. At 1.05, switching on gives resampling 1.0 and tempo 1.05; switching off gives
// resampling 1.05 and tempo 1.0.
void DeckSource::setKeyLock(bool on) {
  if (on == _keylock.load(std::memory_order_relaxed))
    return;
  if (on) {
    // Only the scratch deck gets 1.0 here. _resampleSpeed keeps the old speed, which the next line
    // copies into the tempo ratio.
    _scratch->setResampleSpeed(1.0, false);
    _tempoRatio.store(_resampleSpeed.load(std::memory_order_relaxed), std::memory_order_relaxed);
    _scratch->setTempo(_externalControl.load(std::memory_order_relaxed) ? 1.0 : _tempoRatio.load(), false);
    // The scratch deck's pitch goes to 1.0 while _pitch keeps the chosen value, which is put back
    // when key lock is switched off.
    _scratch->setPitch(1.0);
  } else {
    _resampleSpeed.store(_tempoRatio.load(std::memory_order_relaxed), std::memory_order_relaxed);
    _scratch->setResampleSpeed(_resampleSpeed.load(std::memory_order_relaxed), true);
    _scratch->setTempo(1.0, false);
    _scratch->setPitch(_pitch.load(std::memory_order_relaxed));
  }
  _scratch->setKeylock(on);
  // The flag changes last. By then both ratios hold the same speed, so getSpeed gives the same
  // answer just before and just after it.
  _keylock.store(on, std::memory_order_relaxed);
}

void DeckSource::setPitch(double ratio) {
  if (!std::isfinite(ratio))
    return;
  // What this call changes depends on key lock: without it the pitch, with it the tempo ratio,
  // which is then announced as a speed change. setPitchRatio changes the pitch in both cases.
  if (!_keylock.load(std::memory_order_relaxed)) {
    _pitch.store(ratio, std::memory_order_relaxed);
    _scratch->setPitch(ratio);
    return;
  }
  _tempoRatio.store(ratio, std::memory_order_relaxed);
  _scratch->setTempo(ratio, false);
  if (EngineListener* listener = _deckListener())
    listener->speedChanged(deckIndex(), ratio, 1, _referenceSpeed.load(std::memory_order_relaxed));
}

void DeckSource::setPitchRatio(double ratio) {
  if (!std::isfinite(ratio))
    return;
  _pitch.store(ratio, std::memory_order_relaxed);
  _scratch->setPitchRatio(ratio);
}

void DeckSource::setReferenceSpeed(double speed) {
  if (!std::isfinite(speed))
    return;
  _referenceSpeed.store(speed, std::memory_order_relaxed);
  _scratch->setReferenceSpeed(speed);
}

void DeckSource::applyReferenceSpeed() {
  double speed = _referenceSpeed.load(std::memory_order_relaxed);
  // With key lock the stretcher still applies its tempo during the override, so that is divided
  // out first. For a reference of 1.0 and a tempo of 1.25 the override is 0.8, and 0.8 times 1.25
  // gives 1.0 again.
  if (_keylock.load(std::memory_order_relaxed))
    speed /= _tempoRatio.load(std::memory_order_relaxed);
  _scratch->startSpeedOverride(speed);
}

void DeckSource::restoreNormalSpeed() {
  _scratch->endSpeedOverride();
}

// Writes the ratios directly and not through setSpeed, so no speed change is announced. The key
// lock and external control flags stay as they are.
void DeckSource::resetSpeedState() {
  _scratch->resetSpeedState();
  _tempoRatio.store(1.0, std::memory_order_relaxed);
  _resampleSpeed.store(1.0, std::memory_order_relaxed);
  _pitch.store(1.0, std::memory_order_relaxed);
  _referenceSpeed.store(1.0, std::memory_order_relaxed);
}

void DeckSource::nudge(bool forward, bool gridOnly) {
  // A grid nudge only sets a direction here. readBlock goes on shifting in that direction until
  // resyncPosition sets it back to 0.
  if (gridOnly) {
    _gridNudgeDirection.store(forward ? 1 : -1, std::memory_order_relaxed);
    return;
  }
  const double ratio = (forward ? _positiveNudge : _negativeNudge).load(std::memory_order_relaxed);
  if (_keylock.load(std::memory_order_relaxed))
    _scratch->nudgeRamp(ratio);
  else
    _scratch->nudgeStretch(ratio);
}

void DeckSource::resyncPosition() {
  // Ends both kinds of nudge, whichever was running. A shift already added up by readBlock is not
  // dropped: the next idle still applies it.
  _gridNudgeDirection.store(0, std::memory_order_relaxed);
  _scratch->endNudge();
  _deviceMoved(deckIndex(), true);
}

// ---- wheel, motion and external control -------------------------------------------------------------

void DeckSource::scratchMove(double delta) {
  _scratch->scratchMove(delta);
}
void DeckSource::setWheelSpeed(int source, double speed) {
  if (!std::isfinite(speed))
    return;
  _scratch->setWheelSpeed(source != 0, speed);
}
void DeckSource::setPlatterRunning(bool running) {
  _scratch->setPlatterRunning(running);
}
void DeckSource::setScratchEnabled(bool enabled) {
  _scratch->touchWheel(enabled);
}
void DeckSource::releaseWheel() {
  _scratch->releaseWheel();
}
void DeckSource::setWheelMotion(int active, double rampUp, double rampDown) {
  _scratch->setWheelMotion(active != 0, rampUp, rampDown);
}
void DeckSource::setMotionMode(int mode) {
  _scratch->setMotionMode(mode);
}
bool DeckSource::isScratchActive() {
  return _scratch->isScratchActive();
}
bool DeckSource::isWheelHeld() {
  return _scratch->isWheelHeld();
}
bool DeckSource::isFreeRunning() {
  return _scratch->isFreeRunning();
}
bool DeckSource::isReportingTimecodeJump() {
  return _scratch->isReportingTimecodeJump();
}
void DeckSource::setQuantizeTo16th(bool on) {
  _scratch->setQuantizeTo16th(on);
}
void DeckSource::setMasterTiming(double barPhase, double bpm, int valid) {
  _scratch->setMasterTiming(barPhase, bpm, valid != 0);
}

void DeckSource::beginExternalControl() {
  // setSpeed and setKeyLock consult this flag to keep the deck's own tempo away from the stretcher
  // while timecode drives it.
  _externalControl.store(true, std::memory_order_relaxed);
  _scratch->beginExternalControl();
}
void DeckSource::endExternalControl() {
  _externalControl.store(false, std::memory_order_relaxed);
  _scratch->endExternalControl();
}
void DeckSource::applyExternalControl(double position, double speed, double scale, double ratio, double elapsed,
                                      bool relative, bool holdTracking, bool forceResync) {
  // A timecode update with a value that is not a number is dropped: the deck goes on from the last
  // good one.
  for (double value : {position, speed, scale, ratio, elapsed})
    if (!std::isfinite(value))
      return;
  _scratch->applyExternalControl(position, speed, scale, ratio, elapsed, relative, holdTracking, forceResync);
}
void DeckSource::setDeckEngineHold(bool hold) {
  // In DeckEngine the call of this name drops a pending relative resync when given true and asks
  // for one when given false, so releasing the hold requests a fresh alignment.
  _scratch->requestRelativeResync(hold);
}

// ---- beat queries -----------------------------------------------------------------------------------

double DeckSource::getBpm() {
  return _scratch->getBpm();
}
double DeckSource::getDetectedBpm() {
  return _scratch->getDetectedBpm();
}
double DeckSource::getBpmAt(int position) {
  return _scratch->getBpmAt(position);
}
double DeckSource::getCurrentBpm() {
  // Gives the tempo at the playing position, the value notifyPositionAndTempo watches for changes.
  // getBpm takes no position.
  return _scratch->getBpmAt(getPosition());
}
double DeckSource::getCurrentBeatLength(bool* valid) {
  return _beatLengthAt(getPosition(), valid);
}
int DeckSource::getBeatIndexAt(int position) {
  return _scratch->getBeatIndexAt(position);
}
int DeckSource::secondsToPosition(double seconds) {
  return _scratch->secondsToPosition(seconds);
}
void DeckSource::resetTempo() {
  _scratch->resetTempo();
}
