/*
 * Plays one sample through a deck source and records new ones to take its place. Engine-thread
 * calls leave their wishes in atomics; on the audio thread process renders, recordBlock steps the
 * recording through its states and syncToMaster sets speed and position. Work that thread must not
 * do goes back as flags, which idle turns into listener calls, tempo overrides and the recorder's
 * stop. The block size must be set before process runs, and without regular idle calls a finished
 * recording is never handed over.
 */
#include "engine/sources/samplers/UnitSampler.h"

#include "common/assert/EngineAssert.h"
#include "common/assert/RealTimeAssert.h"
#include "engine/audio/BackgroundRecorder.h"
#include "engine/audio/Device.h"
#include "engine/core/BarAlignment.h"
#include "engine/core/EngineListener.h"
#include "engine/sources/deck/DeckSource.h"
#include "engine/sources/samplers/SampleFiles.h"
#include "platform/files/NativeNames.h"

UnitSampler::UnitSampler(int index, EngineListener* listener, Device* device)
    : _index(index),
      _listener(listener),
      _device(device),
      _recorder(std::make_unique<BackgroundRecorder>(true, nullptr)),
      _source(_createSource()) {}

UnitSampler::~UnitSampler() {
  // The writer thread ends first: a pending reload must not reach a source being destroyed.
  _recorder.reset();
}

std::unique_ptr<DeckSource> UnitSampler::_createSource() const {
  Device* device = _device.get();
  const bool elastique = device && device->timeStretchMode() == 1;
  return std::make_unique<DeckSource>(_sampleRate, DeckSource::kNoDeck, _index, elastique, _listener.get(), device);
}

// ---- playback ---------------------------------------------------------------------------------------

void UnitSampler::play() {
  _playing.store(true, std::memory_order_relaxed);
  _startPending.store(true, std::memory_order_relaxed);
  DeckSource& source = _source.current();
  source.setPosition(0, 0);
  // With loop and speed mode both on, the source waits for syncToMaster, which takes _startPending
  // and starts it there. Otherwise it starts at once, and for a loop the pending flag still makes
  // the first alignment exact.
  if (!(_loop.load(std::memory_order_relaxed) && _speedMode.load(std::memory_order_relaxed)))
    source.play();
}

void UnitSampler::stop() {
  _playing.store(false, std::memory_order_relaxed);
  DeckSource& source = _source.current();
  source.setPosition(0, 0);
  source.stop();
}

void UnitSampler::setLoop(bool on) {
  // Stored first, because applySpeed below reads it to choose between the folded and the plain
  // speed.
  _loop.store(on, std::memory_order_relaxed);
  DeckSource& source = _source.current();
  source.setLoopActive(on, true);
  source.setKeyLock(true);
  applySpeed();
}

void UnitSampler::setSpeed(double speed) {
  _speed.store(speed, std::memory_order_relaxed);
  applySpeed();
}

void UnitSampler::setSpeedMode(bool on) {
  _speedMode.store(on, std::memory_order_relaxed);
  applySpeed();
}

void UnitSampler::applySpeed() {
  _applySpeed(_source.current(), false);
}

// Unfolded, the speed goes straight to the source. Folded, it goes into the tempo: a sample
// detected at 120 BPM with speed 2 is set to 60, and under a master of 120 syncToMaster then plays
// it at 120 / 60 = 2.
void UnitSampler::_applySpeed(DeckSource& source, bool audioThread) {
  const double detected = source.getDetectedBpm();
  const double speed = _speed.load(std::memory_order_relaxed);
  const bool folded = _loop.load(std::memory_order_relaxed) && _speedMode.load(std::memory_order_relaxed);
  // Folded, the speed becomes part of the sample's tempo: tempo sync then plays it that much faster.
  const double bpm = folded ? detected / speed : detected;
  // A sample without a detected tempo keeps the one it has, and a tempo that already fits is not
  // set again at every sync.
  if (detected > 0.0 && bpm != source.getBpm()) {
    // A tempo edit copies the beat grid under its writers' lock: the audio thread leaves it to idle.
    if (audioThread)
      _overridePending.store(true, std::memory_order_relaxed);
    else
      source.setBpmOverride(bpm);
  }
  if (!folded && speed != source.getSpeed())
    source.setSpeed(speed, 0, false, false);
}

// ---- the sample file --------------------------------------------------------------------------------

void UnitSampler::setFile(const QString& path) {
  // The sample epoch stays as it is: the source keeps its content, so a reload still pending
  // remains valid.
  _recorder->setOutputFile(path);
  _sampleFile = path;
}

void UnitSampler::load(const QString& path) {
  // Makes _reloadTarget refuse a recording finished earlier, which would otherwise replace the
  // sample loaded here.
  ++_sampleEpoch;
  _sampleFile = path;
  _source.current().load(path, true, -1.0, true, false);
  // The source may be a fresh one from unload, so loop, key lock and speed are applied again.
  setLoop(_loop.load(std::memory_order_relaxed));
}

void UnitSampler::unload() {
  VELK_ASSERT(_playing.load(std::memory_order_relaxed) == false);
  ++_sampleEpoch;
  _source.replace(_createSource());
  _sampleFile.clear();
}

void UnitSampler::saveAs(const QString& path) {
  VELK_ASSERT(!_sampleFile.isEmpty());
  if (_sampleFile.isEmpty())
    return;
  // The source keeps what it loaded; its analysis goes with the sample now rather than back to
  // the old name when the source is released.
  DeckSource& source = _source.current();
  source.savePeakFile();
  if (!SampleFiles::moveWithAnalysis(_sampleFile, path)) {
    qWarning("Sampler %d: could not move %s to %s; the sample keeps its name", _index + 1,
             qUtf8Printable(Velk::shownFileName(_sampleFile)), qUtf8Printable(Velk::shownFileName(path)));
    return;
  }
  // Compared while _sampleFile still holds the old name. After a move onto the same path the
  // source may go on saving, as its name is still right.
  if (!SampleFiles::samePath(_sampleFile, path))
    source.setSaveAnalysis(false);
  _sampleFile = path;
}

// Playback must have been stopped before, as unload asserts.
void UnitSampler::rename(const QString& path) {
  VELK_ASSERT(!_sampleFile.isEmpty());
  if (_sampleFile.isEmpty())
    return;
  // Copied because unload clears _sampleFile, while each outcome after it loads a file by name
  // again.
  const QString old = _sampleFile;
  // The analysis is written under the old name before the files move, and the released source
  // must not write it there again.
  DeckSource& source = _source.current();
  source.savePeakFile();
  source.setSaveAnalysis(false);
  unload();
  if (SampleFiles::samePath(old, path)) {
    load(old);
    return;
  }
  if (SampleFiles::moveWithAnalysis(old, path)) {
    load(path);
    return;
  }
  qWarning("Sampler %d: could not rename %s to %s; the sample keeps its name", _index + 1,
           qUtf8Printable(Velk::shownFileName(old)), qUtf8Printable(Velk::shownFileName(path)));
  load(old);
}

// ---- recording and quick scratch --------------------------------------------------------------------

void UnitSampler::startRecording(bool loop) {
  _recorder->requestStart();
  _loop.store(loop, std::memory_order_relaxed);
  _stopImmediately.store(false, std::memory_order_relaxed);
  // Recording begins in recordBlock: with the next block when free, at the coming bar start when
  // looped.
  _recordRequested.store(true, std::memory_order_relaxed);
}

void UnitSampler::stopRecording(bool immediately) {
  _stopImmediately.store(immediately, std::memory_order_relaxed);
  _recordRequested.store(false, std::memory_order_relaxed);
  // While a looped recording still waits for its bar, recordBlock has no running state to end, so
  // the cancel flag makes it finish the request made at the start.
  if (!_recording.load(std::memory_order_relaxed))
    _cancelRequested.store(true, std::memory_order_relaxed);
}

void UnitSampler::setQuickScratch(int deck, bool on) {
  Device* device = _device.get();
  if (on) {
    // While this is set, process and syncToMaster return early and leave the sample to the deck.
    _quickScratch.store(true, std::memory_order_relaxed);
    if (device)
      device->loadSamplerFileOnDeck(deck, _index, _sampleFile, _loop.load(std::memory_order_relaxed));
    _source.current().seekTo(0);
    return;
  }
  _quickScratch.store(false, std::memory_order_relaxed);
  if (device) {
    device->markSamplerChanged(_index);
    device->restoreDeckTrack(deck);
  }
}

// ---- format and tick --------------------------------------------------------------------------------

void UnitSampler::setSampleRate(double rate) {
  _sampleRate = rate;
  _recorder->setSampleRate(rate);
  _source.current().setSampleRate(rate);
}

void UnitSampler::setBlockSize(int frames) {
  _recorder->setBlockSize(static_cast<unsigned>(frames));
  _left.assign(static_cast<size_t>(frames), 0.0);
  _right.assign(static_cast<size_t>(frames), 0.0);
}

void UnitSampler::idle() {
  DeckSource& source = _source.current();
  // The speed is worked out afresh from the current settings, so several requests since the last
  // tick need one override.
  if (_overridePending.exchange(false, std::memory_order_relaxed))
    applySpeed();
  if (_playing.load(std::memory_order_relaxed))
    source.idle();
  _recorder->applyPendingRequests();
  EngineListener* listener = _listener.get();
  if (_recordingBegan.exchange(false, std::memory_order_relaxed) && listener)
    listener->samplerRecordingStarted(_index);
  if (_recordingEnded.exchange(false, std::memory_order_relaxed)) {
    if (listener)
      listener->samplerRecordingStopped(_index);
    _awaitingDecode = true;
  }
  // The source as it is now: the finished recording is reloaded into it only at the next tick.
  if (_awaitingDecode && source.isFullyDecoded()) {
    if (listener)
      listener->samplerLoaded(_index);
    _awaitingDecode = false;
  }
  // Pairs with the release stores in the recording methods: the tempo and loop flag written before
  // them are visible here.
  if (_finishPending.load(std::memory_order_acquire)) {
    const double tempo = _recordedTempo.load(std::memory_order_relaxed);
    // The recorder loads the file at the next tick, by which time a sample may have been loaded.
    BackgroundRecorder::LoadTarget target = [this, epoch = _sampleEpoch] { return _reloadTarget(epoch); };
    // Cancelling stores -1, and the stop then asks for neither loop nor tempo. A free recording
    // brings its tempo, but with _loop already cleared.
    if (tempo == -1.0)
      _recorder->requestStop(std::move(target), false, -1.0);
    else
      _recorder->requestStop(std::move(target), _loop.load(std::memory_order_relaxed), tempo);
    _recording.store(false, std::memory_order_relaxed);
    _recordedTempo.store(-1.0, std::memory_order_relaxed);
    _finishPending.store(false, std::memory_order_relaxed);
  }
  _source.reclaim();
}

// A recording finished at epoch 3 finds epoch 4 after a load and gets no target, so the newer
// sample stays.
DeckSource* UnitSampler::_reloadTarget(uint64_t epoch) const {
  if (epoch == _sampleEpoch)
    return &_source.current();
  qWarning("Sampler %d: a sample was loaded before the recording was finished; the recording stays in %s", _index + 1,
           qPrintable(_recorder->outputFile()));
  return nullptr;
}

// ---- block ------------------------------------------------------------------------------------------

void UnitSampler::process(double* left, double* right, int frames) {
  if (_quickScratch.load(std::memory_order_relaxed))
    return;
  VELK_RT_ASSERT(!_left.empty());
  VELK_RT_ASSERT(!_right.empty());
  if (frames > static_cast<int>(_left.size()) || !_playing.load(std::memory_order_relaxed))
    return;
  {
    // The scope ends the use before the mixing, which needs only the arrays; a replace during the
    // mixing can then destroy the old source at once.
    PlayerSource::Use source(_source);
    source->readBlock(_left.data(), _right.data(), frames);
  }
  const double volume = _volume.load(std::memory_order_relaxed);
  for (int i = 0; i < frames; ++i) {
    left[i] += _left[static_cast<size_t>(i)] * volume;
    right[i] += _right[static_cast<size_t>(i)] * volume;
  }
}

void UnitSampler::recordBlock(const double* left, const double* right, int frames, int samplesToBar, double tempo) {
  // Cancelling clears _loop, so this block goes on to _recordFree, which pushes nothing while no
  // request stands.
  if (_cancelRequested.load(std::memory_order_relaxed)) {
    _recording.store(false, std::memory_order_relaxed);
    _loop.store(false, std::memory_order_relaxed);
    _recordedTempo.store(-1.0, std::memory_order_relaxed);
    _finishPending.store(true, std::memory_order_release);
    _recordingEnded.store(true, std::memory_order_relaxed);
    _cancelRequested.store(false, std::memory_order_relaxed);
  }
  // A negative distance counts as a bar starting at the first frame of the block.
  if (_loop.load(std::memory_order_relaxed))
    _recordLooped(left, right, frames, std::max(samplesToBar, 0), tempo);
  else
    _recordFree(left, right, frames, tempo);
}

// Starts and ends on the bar. With blocks of 512 and the bar 200 frames ahead, a start skips 200
// frames and records 312, while a stop records the first 200. A bar exactly 512 ahead belongs to
// the next block.
void UnitSampler::_recordLooped(const double* left, const double* right, int frames, int samplesToBar, double tempo) {
  const bool wasRecording = _recording.load(std::memory_order_relaxed);
  const bool requested = _recordRequested.load(std::memory_order_relaxed);
  int offset = 0;
  int length = frames;
  bool finishing = false;
  if (wasRecording && !requested) {
    // An immediate stop does not wait for the bar and records nothing of this block.
    if (_stopImmediately.load(std::memory_order_relaxed)) {
      length = 0;
      finishing = true;
    } else if (samplesToBar < frames) {
      length = samplesToBar;
      finishing = true;
    }
    if (finishing)
      _recordingEnded.store(true, std::memory_order_relaxed);
  }
  if (requested && !wasRecording && samplesToBar < frames) {
    // The bar starts inside this block: the punch-in.
    _recording.store(true, std::memory_order_relaxed);
    offset = samplesToBar;
    length = frames - samplesToBar;
    _recordingBegan.store(true, std::memory_order_relaxed);
  }
  if (_recording.load(std::memory_order_relaxed) && length > 0)
    _recorder->push(left + offset, right + offset, length);
  // Done after the push, so the frames up to the bar are with the recorder before idle can see the
  // pending flag and request the stop.
  if (finishing) {
    _recording.store(false, std::memory_order_relaxed);
    _recordedTempo.store(tempo, std::memory_order_relaxed);
    _finishPending.store(true, std::memory_order_release);
  }
}

// Works in whole blocks: the one that sees the start is recorded in full, the one that sees the
// stop not at all.
void UnitSampler::_recordFree(const double* left, const double* right, int frames, double tempo) {
  const bool requested = _recordRequested.load(std::memory_order_relaxed);
  if (_recording.load(std::memory_order_relaxed) && !requested) {
    _recording.store(false, std::memory_order_relaxed);
    _loop.store(false, std::memory_order_relaxed);
    _recordedTempo.store(tempo, std::memory_order_relaxed);
    _finishPending.store(true, std::memory_order_release);
    _recordingEnded.store(true, std::memory_order_relaxed);
  }
  if (requested && !_recording.load(std::memory_order_relaxed)) {
    _recording.store(true, std::memory_order_relaxed);
    _recordingBegan.store(true, std::memory_order_relaxed);
  }
  if (_recording.load(std::memory_order_relaxed))
    _recorder->push(left, right, frames);
}

void UnitSampler::syncToMaster(double tempo, double phase, int mode, bool periodic) {
  if (!_loop.load(std::memory_order_relaxed) || !_playing.load(std::memory_order_relaxed) ||
      _quickScratch.load(std::memory_order_relaxed))
    return;
  PlayerSource::Use source(_source);
  _applySpeed(*source, true);
  // The sample's first alignment, as it starts, is exact whatever asked for it.
  const bool starting = _startPending.exchange(false, std::memory_order_relaxed);
  if (starting)
    source->play();
  // Without beat information (-1) there is no tempo to follow.
  const double bpm = source->getBpm();
  if (!(bpm > 0.0))
    return;
  // A sample of 100 BPM under a master of 120 plays at 1.2. A newly folded tempo counts only once
  // idle has applied it; until then the ratio rests on the former one.
  const double ratio = tempo / bpm;
  if (ratio != source->getSpeed())
    source->setSpeed(ratio, 0, false, false);
  // Mode 2 follows the tempo alone, and a negative phase gives nothing to align to.
  if (phase >= 0.0 && mode != 2)
    _alignToPhase(*source, tempo, phase, mode, periodic && !starting);
}

void UnitSampler::_alignToPhase(DeckSource& source, double tempo, double phase, int mode, bool periodic) {
  const int32_t position = source.getPosition();
  const double beat = source.getCurrentBeatLength(nullptr);
  int32_t target = 0;
  if (!BarAlignment::target(position, beat, source.getBarStartPosition(), phase, mode, source.getTotalLength(),
                            &target))
    return;
  // Periodic calls pass over offsets within the dead band, so the loop is not moved each time;
  // other requests are carried out exactly.
  if (periodic && !BarAlignment::beyondDeadBand(position, target, beat, tempo))
    return;
  source.alignPosition(target);
}
