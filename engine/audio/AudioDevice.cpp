/*
 * Runs the engine's audio block and holds the settings that steer it. process() cuts the host's
 * block into pieces that fit the internal buffers, and _processBlock renders the decks, then mixes
 * either inside the engine (crossfader, master, headphones) or onto separate host channels.
 * Setters leave their values in atomics that the block reads, or pass them on to the deck paths
 * and players; idle() carries the levels back to the listener. The block delivers nothing until
 * setAudioFormat has supplied buffers, and the two keep out of each other's way through _inBlock
 * and _formatChanging.
 */
#include "engine/audio/AudioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/assert/RealTimeAssert.h"
#include "common/state/StateMap.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/audio/DeviceParts.h"
#include "engine/audio/Metronome.h"
#include "engine/audio/Recorder.h"
#include "engine/audio/TrackPreview.h"
#include "engine/core/DebugLine.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/effects/Limiter.h"
#include "engine/signalpath/SignalPathInterface.h"
#include "engine/sources/SamplerRack.h"

namespace {

constexpr const char* kLimiterActive = "/Constants/LimiterActive";
constexpr const char* kSynchroRefreshTime = "/Constants/SynchroRefreshTime";
constexpr const char* kUseRmsMeters = "/Constants/UseRMSMeters";
constexpr const char* kTimeStretchMode = "/Engine/Master/TimeStretchMode";
constexpr const char* kNumSamplers = "/Constants/NumSamplers";

// Levels below this count as silence in idle(), so a fading tail settles at 0 and stops being
// reported.
constexpr float kMeterFloor = 0.00001f;

// Moves a host pointer on to the current sub-block. Null means the host has no such channel and
// must stay null; adding the offset would make it look like a real buffer from the second
// sub-block on.
template <class T>
T* at(T* buffer, int offset) {
  return buffer ? buffer + offset : nullptr;
}

// Adds to what the host buffer already holds instead of replacing it, so several sources can share
// one host channel. The host has to hand over buffers that are silent or hold audio to be mixed
// with.
void addInto(float* host, const double* source, int frames) {
  for (int k = 0; k < frames; ++k)
    host[k] += static_cast<float>(source[k]);
}

void copyFrom(double* target, const float* host, int frames) {
  for (int k = 0; k < frames; ++k)
    target[k] = host[k];
}

void addBuffer(double* target, const double* source, int frames) {
  for (int k = 0; k < frames; ++k)
    target[k] += source[k];
}

// All-zero bytes are 0.0 for IEEE doubles, so a byte fill is enough.
void clear(double* target, int frames) {
  std::memset(target, 0, sizeof(double) * static_cast<size_t>(frames));
}

// A missing property gives an empty pointer, so callers need only one test for a missing property
// and for one without a text translator.
ilx::RefPtr<StringTranslator> stringOf(Property* property) {
  return property ? property->stringTranslator() : ilx::RefPtr<StringTranslator>();
}

/// The root mean square of a block, summed in extended precision.
double computeRms(const double* samples, int frames) {
  long double sum = 0.0L;
  for (int k = 0; k < frames; ++k)
    sum += static_cast<long double>(samples[k]) * samples[k];
  // Needs frames above 0; process() turns away empty blocks before any metering. Samples 3 and 4
  // give sqrt(25 / 2), about 3.54.
  return std::sqrt(static_cast<double>(sum / frames));
}

double peak(const double* samples, int frames) {
  double level = 0.0;
  // std::max keeps its first argument when the comparison is false, so a NaN sample is passed over
  // and does not stick in the level.
  for (int k = 0; k < frames; ++k)
    level = std::max(level, std::fabs(samples[k]));
  return level;
}

}  // namespace

// Eighteen block buffers of one block size in one allocation: deck pair i at deck[2i], deck[2i + 1];
// outputs [0], [1] the master pair and [2], [3] the cue pair; the cue-bus render (or, under external
// mixing, sampler) pair; the two crossfader sides.
struct AudioDevice::Buffers {
  // The slots point into storage, so a Buffers must not be copied; it is handed on by pointer
  // only. With size 512 the storage holds 9216 doubles and the second slot starts at 512.
  explicit Buffers(int size) : blockSize(size), storage(static_cast<size_t>(size) * 18) {
    double* next = storage.data();
    for (double** slot :
         {&deck[0], &deck[1], &deck[2], &deck[3], &deck[4], &deck[5], &deck[6], &deck[7], &outputs[0], &outputs[1],
          &outputs[2], &outputs[3], &sampler[0], &sampler[1], &sideA[0], &sideA[1], &sideB[0], &sideB[1]}) {
      *slot = next;
      next += size;
    }
  }
  int blockSize;
  std::vector<double> storage;
  double* deck[2 * kDecks];
  double* outputs[4];
  double* sampler[2];
  double* sideA[2];
  double* sideB[2];
};

// The host's pointers for one sub-block. Channel pointers are already moved on by the sub-block's
// offset, with first index 0 for left and 1 for right; the single-value pointers at the end are
// the same in every sub-block. Null marks a channel or value the host does not supply.
struct AudioDevice::HostBlock {
  float* masterOut[2];
  float* deckOut[2][kDecks];
  float* cueOut[2];
  float* auxOut[2];
  float* deckIn[2][kDecks];
  float* controlIn[2][kControlInputs];
  float* recordIn[2];
  int* masterDeckOut;
  double* tempoOut;
  double* barPhaseOut;
  double* nextBeatBpmOut;
  double* framesToNextBeatOut;
  unsigned char* masterScratchOut;
};

// ---- construction ------------------------------------------------------------------------------------

AudioDevice::AudioDevice(EngineListener* listener, LocationControl* locations, VelkTimer* timer,
                         DevicePartsFactory& parts)
    : _listener(listener), _timer(timer) {
  StateMap* map = listener ? listener->stateMap() : nullptr;
  auto find = [map](const char* path) { return map ? map->findProperty(path) : nullptr; };
  // A negative stored count becomes 0, since it would turn into a huge size when the flag array is
  // allocated below.
  if (ilx::RefPtr<StringTranslator> samplers = stringOf(find(kNumSamplers)))
    _numSamplers = std::max(0, samplers->toInt());

  // The factory hands this device to several parts while it is still being built, so they must not
  // rely on members set further down, such as the sampler flags or the stretch mode.
  _recorder = parts.createRecorder(listener);
  _samplerRack = parts.createSamplerRack(listener, this);
  _metronome = parts.createMetronome(listener, this);
  _trackPreview = parts.createTrackPreview(listener, this);
  for (int i = 0; i < kDecks; ++i) {
    // Deck i starts on control input i; setTimecodeChannel can change that later.
    _controlInput[static_cast<size_t>(i)].store(i, std::memory_order_relaxed);
    _flattenTempo[static_cast<size_t>(i)].store(true, std::memory_order_relaxed);
  }
  _timecodeGeneration.fill(1);
  // Deck 0 starts on the crossfader's left side and deck 1 on its right.
  _crossfaderLeft[0].store(true, std::memory_order_relaxed);
  _crossfaderRight[1].store(true, std::memory_order_relaxed);
  _masterLimiter = parts.createLimiter(true, listener);
  _cueLimiter = parts.createLimiter(false, listener);
  for (int deck = 0; deck < kDecks; ++deck)
    _signalPaths.push_back(parts.createSignalPath(deck, listener, this, locations, timer));
  // One flag per sampler, all starting false through the trailing parentheses. An index has to be
  // below _numSamplers to touch the array.
  _changedSamplers.reset(new std::atomic<bool>[static_cast<size_t>(_numSamplers)]());
  if (_samplerRack)
    _samplerRack->setSpeedModeAll(true);

  // Each property found is observed and then passed to stateChanged by hand, so the stored value
  // takes effect now and not only at the next change. The paths are already made, as
  // setTimeStretchMode walks them.
  for (const char* path : {kLimiterActive, kSynchroRefreshTime, kUseRmsMeters, kTimeStretchMode})
    if (Property* property = find(path)) {
      property->addObserver(this);
      addObservedProperty(property);
      stateChanged(property);
    }
  if (timer)
    timer->addTimeReceiver(this);
  // Scaled by a thousandth: a stored 500 becomes 0.5. Without the property the member keeps its
  // initial value.
  if (ilx::RefPtr<StringTranslator> refresh = stringOf(find(kSynchroRefreshTime)))
    _synchroRefreshTime = refresh->toInt() * 0.001;
}

AudioDevice::~AudioDevice() {
  // The decks' loaders tell this Device of positions and resyncs (of any deck) until their loads
  // end; the paths go one by one below, so every load ends before the first path goes.
  for (const std::shared_ptr<SignalPathInterface>& path : _signalPaths)
    if (path)
      path->endLoads();
  // Taken off the timer before the members go, so the timer is not left with a pointer to a
  // destroyed device.
  if (VelkTimer* timer = _timer.get())
    timer->removeTimeReceiver(this);
  // The device owns the buffers through a raw atomic pointer, so they are freed by hand. The
  // caller must have stopped process() first, as nothing here waits for a running block.
  delete _buffers.exchange(nullptr);
}

bool AudioDevice::hasListener() const {
  return _listener.get() != nullptr;
}

// The result may be null, so callers fetch it once into a local and test that copy before use.
EngineListener* AudioDevice::_lockListener() const {
  return _listener.get();
}

void AudioDevice::stateChanged(Property* property) {
  const std::string& path = property->path();
  if (path == kLimiterActive || path == kUseRmsMeters) {
    ilx::RefPtr<StringTranslator> text = property->stringTranslator();
    // A property without a text translator counts as off.
    const bool on = text && text->toBool();
    if (path == kLimiterActive)
      setLimiterActive(on);
    else
      setUseRmsMeters(on);
  } else if (path == kTimeStretchMode) {
    // Without a list translator the present mode stays as it is.
    if (ilx::RefPtr<StringListTranslator> list = property->translatorAs<StringListTranslator>())
      setTimeStretchMode(list->index());
  }
  // The re-sync period keeps the value read at construction.
}

// ---- format --------------------------------------------------------------------------------------------

int AudioDevice::blockSize() const {
  // Gives 0 until setAudioFormat has installed the first buffers.
  const Buffers* buffers = _buffers.load(std::memory_order_acquire);
  return buffers ? buffers->blockSize : 0;
}

// Changes block size and sample rate while process() may be called from another thread: it shuts
// the block out, updates every part, installs the new buffers and opens the gate again. Calls must
// not overlap, because the first to finish would open the gate while the other is still at work.
void AudioDevice::setAudioFormat(double sampleRate, int blockSize) {
  VELK_RT_ASSERT(sampleRate > 0.0 && blockSize > 0);
  // Written as a negated comparison so that NaN is refused along with zero and negative rates.
  if (!(sampleRate > 0.0) || blockSize <= 0)
    return;
  // Allocated before the gate closes, so the silent gap does not include the allocation, and one
  // that throws leaves the old format intact.
  auto fresh = std::make_unique<Buffers>(blockSize);
  // Keep the block out (it outputs silence meanwhile) and wait until a running one has left.
  _formatChanging.store(true, std::memory_order_seq_cst);
  // Each side stores its own flag before it reads the other's, both in sequentially consistent
  // order, so at least one of them sees the other. With a weaker order a block could pick up the
  // old buffers while this loop finds no block running.
  while (_inBlock.load(std::memory_order_seq_cst))
    std::this_thread::yield();

  for (const auto& path : _signalPaths)
    if (path)
      path->setBlockSize(blockSize);
  if (_recorder)
    _recorder->setBlockSize(static_cast<unsigned>(blockSize));
  if (_samplerRack)
    _samplerRack->setBlockSize(blockSize);
  _cueBus.setBlockSize(static_cast<unsigned>(blockSize));
  if (_metronome)
    _metronome->setBlockSize(blockSize);
  if (_trackPreview)
    _trackPreview->setBlockSize(blockSize);

  for (Limiter* limiter : {_masterLimiter.get(), _cueLimiter.get()})
    if (limiter)
      limiter->setSampleRate(sampleRate);
  for (const auto& path : _signalPaths)
    if (path)
      path->setSampleRate(sampleRate);
  if (_recorder)
    _recorder->setSampleRate(sampleRate);
  if (_samplerRack)
    _samplerRack->setSampleRate(sampleRate);
  if (_trackPreview)
    _trackPreview->setSampleRate(sampleRate);
  _sampleRate = sampleRate;
  _crossfader.setSampleRate(sampleRate, blockSize);
  _cueCrossfader.setSampleRate(sampleRate, blockSize);

  // Publishes the new buffers and frees the old ones. Deleting is allowed because the loop above
  // saw the last block leave, and a block that enters now finds the gate closed and takes no
  // buffers.
  delete _buffers.exchange(fresh.release(), std::memory_order_acq_rel);
  _formatChanging.store(false, std::memory_order_seq_cst);
}

// ---- the block -------------------------------------------------------------------------------------------

void AudioDevice::process(float* masterOutLeft, float* masterOutRight, float** deckOutLeft, float** deckOutRight,
                          float* cueOutLeft, float* cueOutRight, float* auxOutLeft, float* auxOutRight,
                          float** deckInLeft, float** deckInRight, float** controlInLeft, float** controlInRight,
                          float* recordInLeft, float* recordInRight, int frames, int* masterDeckOut, double* tempoOut,
                          double* barPhaseOut, double* nextBeatBpmOut, double* framesToNextBeatOut,
                          unsigned char* masterScratchOut) {
  // Empty blocks are dropped early because the gain ramps and the RMS divide by the frame count.
  if (frames <= 0)
    return;
  // Raised before the gate is read. The other order would let setAudioFormat free the buffers
  // between the two steps.
  _inBlock.store(true, std::memory_order_seq_cst);
  Buffers* buffers =
      _formatChanging.load(std::memory_order_seq_cst) ? nullptr : _buffers.load(std::memory_order_acquire);
  // Without buffers the host's channels and result values are left exactly as they came in.
  if (buffers) {
    // Longer host blocks than the buffers run as consecutive sub-blocks.
    for (int offset = 0; offset < frames; offset += buffers->blockSize) {
      // With a block size of 512, 1200 host frames run as 512, 512 and 176.
      const int count = std::min(buffers->blockSize, frames - offset);
      // Value-initialised, so a control input that the loop over the decks does not fill is null
      // and not indeterminate.
      HostBlock host{};
      host.masterOut[0] = at(masterOutLeft, offset);
      host.masterOut[1] = at(masterOutRight, offset);
      host.cueOut[0] = at(cueOutLeft, offset);
      host.cueOut[1] = at(cueOutRight, offset);
      host.auxOut[0] = at(auxOutLeft, offset);
      host.auxOut[1] = at(auxOutRight, offset);
      host.recordIn[0] = at(recordInLeft, offset);
      host.recordIn[1] = at(recordInRight, offset);
      for (int i = 0; i < kDecks; ++i) {
        // Two levels can be missing, the whole array or a single deck's channel, and both end as
        // null.
        host.deckOut[0][i] = deckOutLeft ? at(deckOutLeft[i], offset) : nullptr;
        host.deckOut[1][i] = deckOutRight ? at(deckOutRight[i], offset) : nullptr;
        host.deckIn[0][i] = deckInLeft ? at(deckInLeft[i], offset) : nullptr;
        host.deckIn[1][i] = deckInRight ? at(deckInRight[i], offset) : nullptr;
        host.controlIn[0][i] = controlInLeft ? at(controlInLeft[i], offset) : nullptr;
        host.controlIn[1][i] = controlInRight ? at(controlInRight[i], offset) : nullptr;
      }
      // These point at single values, not at sample buffers, so they get no offset, and a later
      // sub-block writes over an earlier one's results.
      host.masterDeckOut = masterDeckOut;
      host.tempoOut = tempoOut;
      host.barPhaseOut = barPhaseOut;
      host.nextBeatBpmOut = nextBeatBpmOut;
      host.framesToNextBeatOut = framesToNextBeatOut;
      host.masterScratchOut = masterScratchOut;
      _processBlock(host, *buffers, count);
    }
  }
  // Cleared on the route without buffers too; a flag left set would keep setAudioFormat waiting
  // forever.
  _inBlock.store(false, std::memory_order_seq_cst);
}

// Renders one sub-block of at most blockSize frames. The order matters: pending requests come
// first, then the master choice and tempo sync, the decks, the preview and the cue bus, and last
// the mix, which reads what these left in the buffers.
void AudioDevice::_processBlock(const HostBlock& host, Buffers& b, int frames) {
  VELK_DENORMAL_CHECK();
  _takeRequests();
  _cueBus.beginBlock(frames);
  for (int i = 0; i < kDecks; ++i) {
    // A path works in place: its pair holds the deck's input on entry and is read as the deck's
    // output afterwards. Host input counts only when both channels are there; otherwise the path
    // starts from silence.
    double* left = b.deck[2 * i];
    double* right = b.deck[2 * i + 1];
    if (host.deckIn[0][i] && host.deckIn[1][i]) {
      copyFrom(left, host.deckIn[0][i], frames);
      copyFrom(right, host.deckIn[1][i], frames);
    } else {
      clear(left, frames);
      clear(right, frames);
    }
  }
  // _mixInternal adds decks onto the sides, so the last block's content has to go first.
  for (double* side : {b.sideA[0], b.sideA[1], b.sideB[0], b.sideB[1]})
    clear(side, frames);
  VELK_DENORMAL_CHECK();

  // The block's length in seconds: 512 frames at 44100 Hz are about 0.0116.
  _updateAudibleTime(static_cast<float>(frames / _sampleRate));
  // The one-off choice asked for by switching automatic mode on is taken even while the mode is
  // still on; left pending, it would fire after the mode went off and overrule the user's master.
  const bool autoMasterPending = _autoMasterPending.exchange(false, std::memory_order_relaxed);
  _updateAutoMasterDeck(_autoMasterDeck.load(std::memory_order_relaxed) || autoMasterPending);
  // Runs after the master choice, so this block's master is already settled, and before the decks
  // render.
  _syncTempo();

  for (int i = 0; i < kDecks; ++i)
    if (SignalPathInterface* path = _path(i)) {
      // Several decks may read the same control input, and setTimecodeChannel checks the index
      // before storing it. The pointers taken with it can be null when the host sends no such
      // input.
      const int input = _controlInput[static_cast<size_t>(i)].load(std::memory_order_relaxed);
      path->process(b.deck[2 * i], b.deck[2 * i + 1], host.controlIn[0][input], host.controlIn[1][input], frames);
    }
  VELK_DENORMAL_CHECK();

  const bool internal = _internalMixer.load(std::memory_order_relaxed);
  const bool previewOutput = _previewOutput.load(std::memory_order_relaxed);
  // The preview has three ways out: the cue bus under internal mixing, the deck channels under
  // external mixing, or, with the preview output on, the host's aux pair in _mixExternal.
  if (_trackPreview) {
    if (internal)
      _trackPreview->mixToCue(frames);
    else if (!previewOutput)
      _trackPreview->mixToChannels(b.deck, frames);
  }
  VELK_DENORMAL_CHECK();

  // _cueGain is still the value the last block ended on, because _mixCue moves it only later. The
  // sampler pair is the render target here, and the rack has to record from it before external
  // mixing reuses the pair.
  _cueBus.render(b.sampler[0], b.sampler[1], frames, _cueGain);
  if (_samplerRack)
    _samplerRack->recordBlock(b.sampler[0], b.sampler[1], frames, _cueBus.samplesToBar(), _cueBus.tempo());
  // Only some routes fill this pair, the preview output or the cue crossfader, yet _mixCue reads
  // it in every internal block; uncleared, old audio would be heard again.
  clear(b.outputs[2], frames);
  clear(b.outputs[3], frames);

  if (internal) {
    _mixInternal(host, b, frames);
    _mixCue(host, b, frames);
  } else {
    _mixExternal(host, b, frames);
  }
  VELK_DENORMAL_CHECK();

  // Asks the master for hasPositionJumped and hasClockModeChanged, so it has to run before the
  // paths' change flags are cleared.
  _reportMaster(host);
  for (const auto& path : _signalPaths)
    if (path)
      path->clearChangeFlags();
}

// Leaves the mixing to the host: each deck goes to its own channels, the samplers and, if switched
// on, the preview to the aux pair. The crossfader, master volume, limiters and meters take no
// part.
void AudioDevice::_mixExternal(const HostBlock& host, Buffers& b, int frames) {
  if (_previewOutput.load(std::memory_order_relaxed) && _trackPreview) {
    _trackPreview->mixToPair(b.outputs[2], b.outputs[3], frames);
    // The preview makes do with a single aux channel, while the samplers below need both.
    for (int side = 0; side < 2; ++side)
      if (host.auxOut[side])
        addInto(host.auxOut[side], b.outputs[2 + side], frames);
  }
  // The pair still holds the cue bus render from _processBlock. Without a rack nothing else would
  // be written here, and that render would go out on the aux channels.
  clear(b.sampler[0], frames);
  clear(b.sampler[1], frames);
  if (_samplerRack)
    _samplerRack->process(b.sampler[0], b.sampler[1], frames);
  for (int i = 0; i < kDecks; ++i)
    if (host.deckOut[0][i] && host.deckOut[1][i]) {
      addInto(host.deckOut[0][i], b.deck[2 * i], frames);
      addInto(host.deckOut[1][i], b.deck[2 * i + 1], frames);
    }
  if (host.auxOut[0] && host.auxOut[1]) {
    addInto(host.auxOut[0], b.sampler[0], frames);
    addInto(host.auxOut[1], b.sampler[1], frames);
  }
  // No master pair is mixed in this mode, so only the host's record input can be recorded. It
  // comes after the deck outputs because _record reuses deck pair 0.
  if (host.recordIn[0] && host.recordIn[1])
    _record(host, b, frames);
}

// Feeds the recorder from the host's record input when both channels exist, otherwise from the
// master pair. Deck pair 0 serves as scratch space for the input, so a caller must have mixed that
// deck's audio already.
void AudioDevice::_record(const HostBlock& host, Buffers& b, int frames) {
  if (!_recorder)
    return;
  if (host.recordIn[0] && host.recordIn[1]) {
    copyFrom(b.deck[0], host.recordIn[0], frames);
    copyFrom(b.deck[1], host.recordIn[1], frames);
    _recorder->process(b.deck[0], b.deck[1], frames);
  } else {
    _recorder->process(b.outputs[0], b.outputs[1], frames);
  }
}

// Builds the master: decks through the crossfader or past it, samplers on top, then volume, meter,
// limiter, recorder and host output. The master pair is not cleared first, so this relies on
// _crossfader.process to write every frame of it.
void AudioDevice::_mixInternal(const HostBlock& host, Buffers& b, int frames) {
  double* master[2] = {b.outputs[0], b.outputs[1]};
  for (int i = 0; i < kDecks; ++i) {
    // A deck may be on both sides and is then added to each; one on neither side skips the
    // crossfader and is added straight to the master further down.
    const bool left = _crossfaderLeft[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    const bool right = _crossfaderRight[static_cast<size_t>(i)].load(std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
      if (left)
        addBuffer(b.sideA[c], b.deck[2 * i + c], frames);
      if (right)
        addBuffer(b.sideB[c], b.deck[2 * i + c], frames);
    }
  }
  const StereoInput sideA{b.sideA[0], b.sideA[1]};
  const StereoInput sideB{b.sideB[0], b.sideB[1]};
  const bool triplet = _tripletMode.load(std::memory_order_relaxed) != 0;
  // A bar counts as four beats, so bar phase 0.6 gives 2.4 and a beat phase of 0.4. Bpm divided by
  // rate times 60 is beats per frame: 120 bpm at 48000 Hz is 1/24000.
  _crossfader.process(sideA, sideB, StereoOutput{master[0], master[1]}, frames,
                      std::fmod(4.0 * _crossfaderBarPhase, 1.0), _crossfaderBpm / (_sampleRate * 60.0), triplet);
  // The cue crossfader gets the same two sides but is timed by _leadBarPhase and _leadBpm. Its
  // result waits in the cue pair until _mixCue adds it to the headphones.
  if (_crossfaderCuePreview.load(std::memory_order_relaxed))
    _cueCrossfader.process(sideA, sideB, StereoOutput{b.outputs[2], b.outputs[3]}, frames,
                           std::fmod(4.0 * _leadBarPhase, 1.0), _leadBpm / (_sampleRate * 60.0), triplet);
  VELK_DENORMAL_CHECK();

  for (int i = 0; i < kDecks; ++i)
    if (!_crossfaderLeft[static_cast<size_t>(i)].load(std::memory_order_relaxed) &&
        !_crossfaderRight[static_cast<size_t>(i)].load(std::memory_order_relaxed)) {
      addBuffer(master[0], b.deck[2 * i], frames);
      addBuffer(master[1], b.deck[2 * i + 1], frames);
    }
  // Added after the crossfader, so the fader does not touch the samplers, while the master volume
  // below still does.
  if (_samplerRack)
    _samplerRack->process(master[0], master[1], frames);

  const double target = _masterVolume.load(std::memory_order_relaxed);
  _ramp(master[0], master[1], frames, _masterGain, target);
  // Kept as the start of the next block's ramp, so a volume change does not jump between blocks,
  // which would click.
  _masterGain = target;
  // Measured after the volume but before the limiter, so the meter can show peaks that the limiter
  // then holds down.
  _meter(master[0], master[1], frames, _masterLevel, _masterLevelReset);
  const bool limit = _limiterActive.load(std::memory_order_relaxed) && _quality.load(std::memory_order_relaxed);
  if (limit && _masterLimiter)
    _masterLimiter->process(master[0], master[1], frames);
  // Without a host record input the recording gets the signal after volume and limiter, the same
  // one that is added to the host's master next.
  _record(host, b, frames);
  if (host.masterOut[0] && host.masterOut[1]) {
    addInto(host.masterOut[0], master[0], frames);
    addInto(host.masterOut[1], master[1], frames);
  }
  VELK_DENORMAL_CHECK();
}

// Builds the headphone signal: the cue bus blend and the metronome in the master buffers, plus
// what the cue pair already holds from the cue crossfader, faded to the cue volume. It must follow
// _mixInternal, because it writes over the master pair.
void AudioDevice::_mixCue(const HostBlock& host, Buffers& b, int frames) {
  double* master[2] = {b.outputs[0], b.outputs[1]};
  double* cue[2] = {b.outputs[2], b.outputs[3]};
  const double cueMix = _cueMix.load(std::memory_order_relaxed);
  // Passes the host's master buffers, not the engine's, so _mixInternal must already have added
  // this block to them.
  if (_cueSplit.load(std::memory_order_relaxed) && host.masterOut[0] && host.masterOut[1])
    _cueBus.setMasterSplit(host.masterOut[0], host.masterOut[1], frames);
  // The master pair has been delivered: its buffers now carry the headphone blend.
  _cueBus.blend(master[0], master[1], cueMix, frames);
  if (_metronomeOn.load(std::memory_order_relaxed) && _metronome)
    _metronome->process(master[0], master[1], frames, cueMix);

  const double from = _cueGain;
  const double to = _cueVolume.load(std::memory_order_relaxed);
  // The same ramp as in _ramp, folded into the loop that sums the two pairs: from 0.5 to 1 over 4
  // frames the gain runs 0.5, 0.625, 0.75, 0.875.
  const double step = (to - from) / frames;
  for (int k = 0; k < frames; ++k) {
    const double gain = from + k * step;
    cue[0][k] = (master[0][k] + cue[0][k]) * gain;
    cue[1][k] = (master[1][k] + cue[1][k]) * gain;
  }
  _cueGain = to;
  _meter(cue[0], cue[1], frames, _cueLevel, _cueLevelReset);
  const bool limit = _limiterActive.load(std::memory_order_relaxed) && _quality.load(std::memory_order_relaxed);
  if (limit && _cueLimiter)
    _cueLimiter->process(cue[0], cue[1], frames);
  if (host.cueOut[0] && host.cueOut[1]) {
    addInto(host.cueOut[0], cue[0], frames);
    addInto(host.cueOut[1], cue[1], frames);
  }
  VELK_DENORMAL_CHECK();
}

// Multiplies by a gain that moves linearly from one value towards the other. The last frame stops
// one step short: 0 to 1 over 4 frames gives 0, 0.25, 0.5 and 0.75, and the next block begins at
// 1. An unchanged gain takes the simpler loop, and exactly 1 needs no work.
void AudioDevice::_ramp(double* left, double* right, int frames, double from, double to) {
  if (from != to) {
    const double step = (to - from) / frames;
    for (int k = 0; k < frames; ++k) {
      const double gain = from + k * step;
      left[k] *= gain;
      right[k] *= gain;
    }
  } else if (from != 1.0) {
    for (int k = 0; k < frames; ++k) {
      left[k] *= from;
      right[k] *= from;
    }
  }
}

// Peaks are the largest magnitude, as the signal path's meter measures them, so negative clipping shows.
void AudioDevice::_meter(const double* left, const double* right, int frames, std::atomic<double>& level,
                         std::atomic<bool>& reset) const {
  const bool rms = _useRmsMeters.load(std::memory_order_relaxed);
  const double levelLeft = rms ? computeRms(left, frames) : peak(left, frames);
  const double levelRight = rms ? computeRms(right, frames) : peak(right, frames);
  // The level is a running maximum across blocks until idle() asks for a reset: blocks of 0.3, 0.8
  // and 0.5 leave 0.8, and after a reset the next block starts from 0. The exchange takes the
  // request and clears it in one step, so each request counts once.
  double held = reset.exchange(false, std::memory_order_relaxed) ? 0.0 : level.load(std::memory_order_relaxed);
  held = std::max({held, levelLeft, levelRight});
  level.store(held, std::memory_order_relaxed);
}

// Tells the host the master deck, its tempo and its bar phase. The tempo value carries three
// cases: the master's bpm with a bar phase, -2.0 with a bar phase but no bpm, and -1.0 with the
// bar phase left as it was.
void AudioDevice::_reportMaster(const HostBlock& host) {
  const int m = _masterDeck.load(std::memory_order_relaxed);
  // Both an index that names no deck and a deck without a path end as null, and the host then
  // reads deck -1.
  SignalPathInterface* master = _validDeck(m) ? _path(m) : nullptr;
  if (host.masterDeckOut)
    *host.masterDeckOut = master ? m : -1;
  if (host.masterScratchOut)
    *host.masterScratchOut = master && master->isScratchActive();
  if (!host.tempoOut || !host.barPhaseOut)
    return;
  if (!master) {
    *host.tempoOut = -1.0;
    return;
  }
  const SignalPathInterface::DeckReadings readings = master->readings();
  // In clock mode a deck counts as settled at once, otherwise only while it is not reacquiring.
  const bool settled = readings.clockMode || !readings.reacquiring;
  const bool held = master->isWheelHeld();
  // A playing, settled deck that has just jumped falls to the -2.0 case; one held by the wheel
  // gets -1.0 unless its clock mode has changed. The next-beat values are written in this first
  // branch alone, so with a negative tempo they keep the host's own content.
  if (!master->hasPositionJumped() && !held && settled) {
    *host.tempoOut = master->getCurrentBpm();
    *host.barPhaseOut = master->getBarPhase(true, &_masterInShortLoop);
    if (host.nextBeatBpmOut && host.framesToNextBeatOut)
      master->getNextBeatInfo(host.nextBeatBpmOut, host.framesToNextBeatOut);
  } else if ((!held && master->isPlaying() && settled) || master->hasClockModeChanged()) {
    *host.barPhaseOut = master->getBarPhase(true, &_masterInShortLoop);
    *host.tempoOut = -2.0;
  } else {
    *host.tempoOut = -1.0;
  }
}

void AudioDevice::onHostTempoChanged() {
  markSyncedDecksForResync();
  _syncUpdatePending.store(true, std::memory_order_relaxed);
}

// ---- engine tick -------------------------------------------------------------------------------------------

int AudioDevice::idle() {
  for (const auto& path : _signalPaths)
    if (path)
      path->idle();
  if (_samplerRack)
    _samplerRack->idle();
  if (_trackPreview)
    _trackPreview->idle();
  if (_recorder)
    _recorder->idle();
  // The metronome gets up to two idle calls per tick, and the switch is read again before the
  // second in case it went off meanwhile.
  for (int pass = 0; pass < 2 && _metronome && _metronomeOn.load(std::memory_order_relaxed); ++pass)
    _metronome->idle();

  EngineListener* listener = _lockListener();
  // Groups what one meter needs, so master and cue go through the same loop and differ only in the
  // listener method that is called.
  struct Meter {
    std::atomic<double>& level;
    std::atomic<bool>& reset;
    double& reported;
    void (EngineListener::*notify)(double);
  };
  for (const Meter& meter :
       {Meter{_masterLevel, _masterLevelReset, _reportedMasterLevel, &EngineListener::masterLevelChanged},
        Meter{_cueLevel, _cueLevelReset, _reportedCueLevel, &EngineListener::cueLevelChanged}}) {
    const double level = meter.level.load(std::memory_order_relaxed);
    const double floored = level < kMeterFloor ? 0.0 : level;
    // An unchanged level is not sent again. When the sound ends the listener gets one last call,
    // after which both values are 0 and the calls stop. Flooring serves this comparison; the
    // listener is handed the raw level.
    if (floored == meter.reported)
      continue;
    if (listener)
      (listener->*meter.notify)(level);
    // The maximum just read is done with, so the next block starts a new one; without this the
    // meter could rise but not fall.
    meter.reset.store(true, std::memory_order_relaxed);
    meter.reported = listener ? static_cast<float>(floored) : floored;
  }
  for (Limiter* limiter : {_masterLimiter.get(), _cueLimiter.get()})
    if (limiter)
      limiter->reportLimiting();
  if (listener && _recorder)
    // The count runs past the signed range after 13.5 hours at 44.1 kHz; unsigned it holds 27.
    listener->recordingTimeChanged(static_cast<unsigned>(_recorder->framesRecorded()));
  // A developer's note, as the located debug lines are: a user's terminal gets none of it.
  if (Velk::debugLinesWritten().load(std::memory_order_relaxed))
    Velk::RealTimeAssertTable::denormals().logNewSites(Velk::kDenormalMessage);
  return 0;
}

// ---- mixer settings ----------------------------------------------------------------------------------------

void AudioDevice::setInternalMixer(bool on) {
  _internalMixer.store(on, std::memory_order_relaxed);
  // Separate host channels have no master meters: clear what idle would otherwise keep reporting.
  if (!on && hasListener()) {
    // With the levels at 0, the next idle() reports 0 once if it last reported something else, and
    // then stays quiet.
    _masterLevel.store(0.0, std::memory_order_relaxed);
    _cueLevel.store(0.0, std::memory_order_relaxed);
  }
}

// Chooses which crossfader follows the controls. While the preview is on, changes of position,
// style and inversion reach the cue crossfader only, and the master mix keeps the settings it had.
void AudioDevice::setCrossfaderCuePreview(bool on) {
  _crossfaderCuePreview.store(on, std::memory_order_relaxed);
  if (!on) {
    // The main crossfader missed the style and option changes made while the cue one had them.
    _crossfader.setAlgorithm(static_cast<unsigned>(_crossfaderStyle.load(std::memory_order_relaxed)));
    _crossfader.setInverted(_crossfaderInverted.load(std::memory_order_relaxed));
  }
}

// Holds one side fully open whatever the fader does, while the other still follows it. Setting one
// side releases the other, and the stored position is applied again so the change takes effect at
// once.
void AudioDevice::setCrossfaderTransform(bool left) {
  _transformLeft.store(left, std::memory_order_relaxed);
  _transformRight.store(!left, std::memory_order_relaxed);
  setCrossfaderPosition(crossfaderPosition());
}

void AudioDevice::clearCrossfaderTransform() {
  _transformLeft.store(false, std::memory_order_relaxed);
  _transformRight.store(false, std::memory_order_relaxed);
  // Without this the side that was held open would stay at full until the fader moved.
  setCrossfaderPosition(crossfaderPosition());
}

void AudioDevice::setCrossfaderPosition(double position) {
  _crossfaderPosition.store(position, std::memory_order_relaxed);
  // Side A goes down as B comes up: position 0.25 gives a = 0.75 and b = 0.25. With the left
  // transform on, a is 1 and b stays 0.25.
  const double a = _transformLeft.load(std::memory_order_relaxed) ? 1.0 : 1.0 - position;
  const double b = _transformRight.load(std::memory_order_relaxed) ? 1.0 : position;
  // Fed on every move, with or without preview, so a preview starts from the fader's present
  // position.
  _cueCrossfader.setPositions(a, b);
  if (!_crossfaderCuePreview.load(std::memory_order_relaxed))
    _crossfader.setPositions(a, b);
}

void AudioDevice::setCrossfaderStyle(int index) {
  _crossfaderStyle.store(index, std::memory_order_relaxed);
  (_crossfaderCuePreview.load(std::memory_order_relaxed) ? _cueCrossfader : _crossfader)
      .setAlgorithm(static_cast<unsigned>(index));
}

void AudioDevice::setCrossfaderOption(bool inverted) {
  _crossfaderInverted.store(inverted, std::memory_order_relaxed);
  (_crossfaderCuePreview.load(std::memory_order_relaxed) ? _cueCrossfader : _crossfader).setInverted(inverted);
}

// Unlike style and inversion, the curve goes to both crossfaders at once, so it needs no catching
// up when the cue preview ends.
void AudioDevice::setCrossfaderCurve(double curve) {
  _crossfader.setCurve(curve);
  _cueCrossfader.setCurve(curve);
}

void AudioDevice::setDeckCrossfaderLeft(int deck, bool on) {
  // The assert only reports a bad index; the check after it is what keeps the array access in
  // range. The other deck setters with this pair work the same way.
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (_validDeck(deck))
    _crossfaderLeft[static_cast<size_t>(deck)].store(on, std::memory_order_relaxed);
}

void AudioDevice::setDeckCrossfaderRight(int deck, bool on) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (_validDeck(deck))
    _crossfaderRight[static_cast<size_t>(deck)].store(on, std::memory_order_relaxed);
}

// Kept in two places: the local flag decides in _mixCue and addToCueBus whether split audio is
// handed over, and the bus is told to switch its own mode.
void AudioDevice::setCueSplit(bool on) {
  _cueSplit.store(on, std::memory_order_relaxed);
  _cueBus.setSplitMode(on);
}

void AudioDevice::setMetronome(bool on) {
  // Stored even without a metronome, since the code that reads the flag tests the pointer itself.
  _metronomeOn.store(on, std::memory_order_relaxed);
  if (!_metronome)
    return;
  if (on)
    _metronome->start();
  else
    _metronome->stop();
}

// Has each deck with a ready track load its file again; a deck without one is left alone. The mode
// is stored first, so it is in place before any reload starts.
void AudioDevice::setTimeStretchMode(int mode) {
  _timeStretchMode.store(mode, std::memory_order_relaxed);
  for (const auto& path : _signalPaths)
    if (path && path->isTrackReady())
      path->loadFromState(path->getTrackFile());
}

// The paths are told of the mode itself only when it goes on, but updateTempoFollow is called both
// ways, after the flag has its new value.
void AudioDevice::setAnchorEditMode(bool on) {
  _anchorEditMode.store(on, std::memory_order_relaxed);
  if (on)
    for (const auto& path : _signalPaths)
      if (path)
        path->onAnchorEditModeChanged(true);
  for (const auto& path : _signalPaths)
    if (path)
      path->updateTempoFollow();
}

// The block uses the value only as a switch for the crossfaders, where anything but 0 means on,
// while the paths get the number itself.
void AudioDevice::setTripletMode(int mode) {
  _tripletMode.store(mode, std::memory_order_relaxed);
  for (const auto& path : _signalPaths)
    if (path)
      path->setTripletMode(mode);
}

void AudioDevice::setAllDecksSourceOption(int option) {
  for (const auto& path : _signalPaths)
    if (path)
      path->setSourceOption(option);
}

void AudioDevice::setSkipProtection(bool on) {
  for (const auto& path : _signalPaths)
    if (path)
      path->setSkipProtection(on ? 1.0 : 0.0);
}

// ---- cue bus entries -----------------------------------------------------------------------------------------

void AudioDevice::addToCueBus(int source, bool enabled, const double* left, const double* right, int count,
                              int samplesToBar, double tempo, bool useMasterTempo) {
  // The cue pair carries the cue crossfader instead.
  if (_crossfaderCuePreview.load(std::memory_order_relaxed))
    return;
  // With split on, an enabled source is handed over twice: here without timing, and again through
  // addSource below with it.
  if (enabled && _cueSplit.load(std::memory_order_relaxed))
    _cueBus.addSplitSource(left, right, count);
  if (!enabled)
    return;
  const double masterTempo = _masterTempo.load(std::memory_order_relaxed);
  // Without a master tempo the caller's timing is all there is.
  if (useMasterTempo && masterTempo > 0.0) {
    tempo = masterTempo;
    // Frames in a bar of four beats: 44100 / 120 * 60 * 4 is 88200. At bar phase 0.75 a quarter of
    // the bar is left, so samplesToBar becomes 22050.
    const double framesPerBar = _sampleRate / masterTempo * 60.0 * 4.0;
    samplesToBar = static_cast<int>((1.0 - _masterBarPhase.load(std::memory_order_relaxed)) * framesPerBar);
  }
  _cueBus.addSource(source, left, right, count, samplesToBar, tempo);
}

// ---- decks -------------------------------------------------------------------------------------------------------

void AudioDevice::setDeckTouched(bool touched, int deck) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (_validDeck(deck))
    _deckHeld[static_cast<size_t>(deck)].store(touched, std::memory_order_relaxed);
}

void AudioDevice::setRelativeMode(int deck, bool on) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (!_validDeck(deck))
    return;
  // The listener is told first, and also when the deck has no path to apply the mode to.
  if (EngineListener* listener = _lockListener())
    listener->relativeModeChanged(deck, on);
  if (SignalPathInterface* path = _path(deck))
    path->applyRelativeMode(on);
}

void AudioDevice::setFlattenTempo(int deck, bool on) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (_validDeck(deck))
    _flattenTempo[static_cast<size_t>(deck)].store(on, std::memory_order_relaxed);
}

// Moves a deck to another control input. Generation, threshold and lead-in belong to the input and
// not to the deck, so a deck moved to input 2 takes over entry 2 of each array. They are set
// before setControlInput, so the path has them when it is told of the switch.
void AudioDevice::setTimecodeChannel(int deck, int input) {
  VELK_RT_ASSERT(input >= 0 && input < kControlInputs);
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  // Both indices are checked before anything is stored, because _processBlock uses the stored
  // input to index the host's pointers without a check.
  if (!_validInput(input) || !_validDeck(deck))
    return;
  _controlInput[static_cast<size_t>(deck)].store(input, std::memory_order_relaxed);
  if (SignalPathInterface* path = _path(deck)) {
    const size_t i = static_cast<size_t>(input);
    path->setTimecodeGeneration(_timecodeGeneration[i]);
    path->setTimecodeThreshold(_timecodeThreshold[i]);
    path->setLeadIn(_leadIn[i]);
    path->setControlInput(input);
  }
}

// Applies a change to every deck that listens to the given control input, which may be none or
// several: with decks 0 and 2 on input 0, a change for input 0 reaches both.
template <class Apply>
static void forDecksOnInput(const std::vector<std::shared_ptr<SignalPathInterface>>& paths,
                            const std::array<std::atomic<int>, AudioDevice::kDecks>& inputs, int input, Apply apply) {
  for (size_t deck = 0; deck < paths.size(); ++deck)
    if (paths[deck] && inputs[deck].load(std::memory_order_relaxed) == input)
      apply(*paths[deck]);
}

void AudioDevice::setTimecodeGeneration(int input, int generation) {
  VELK_RT_ASSERT(input >= 0 && input < kControlInputs);
  if (!_validInput(input))
    return;
  // Stored even when no deck uses the input, so setTimecodeChannel can pass it to a deck that
  // switches over later. The threshold and lead-in setters do the same.
  _timecodeGeneration[static_cast<size_t>(input)] = generation;
  forDecksOnInput(_signalPaths, _controlInput, input,
                  [&](SignalPathInterface& p) { p.setTimecodeGeneration(generation); });
}

void AudioDevice::setTimecodeThreshold(int input, int dB) {
  VELK_RT_ASSERT(input >= 0 && input < kControlInputs);
  if (!_validInput(input))
    return;
  _timecodeThreshold[static_cast<size_t>(input)] = dB;
  forDecksOnInput(_signalPaths, _controlInput, input, [&](SignalPathInterface& p) { p.setTimecodeThreshold(dB); });
}

void AudioDevice::setLeadIn(int input, int leadIn) {
  VELK_RT_ASSERT(input >= 0 && input < kControlInputs);
  if (!_validInput(input))
    return;
  _leadIn[static_cast<size_t>(input)] = leadIn;
  forDecksOnInput(_signalPaths, _controlInput, input, [&](SignalPathInterface& p) { p.setLeadIn(leadIn); });
}

void AudioDevice::setExternalControl(int deck, bool on, bool force) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (!_validDeck(deck))
    return;
  // Remembered so that stealExternalControl can send the same state again with a new steal flag.
  _externalControl[static_cast<size_t>(deck)].store(on, std::memory_order_relaxed);
  if (SignalPathInterface* path = _path(deck)) {
    // A forced change resets the speed state first, so the reset does not act on what
    // setExternalControl sets up.
    if (force)
      path->resetSpeedState();
    path->setExternalControl(on, false,
                             _stealExternalControl[static_cast<size_t>(deck)].load(std::memory_order_relaxed));
    path->setExternalControlRequested(on);
  }
}

// Changes only the steal flag: the path gets its remembered external-control state again with the
// new flag, and its requested state is left alone.
void AudioDevice::stealExternalControl(int deck, bool on) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (!_validDeck(deck))
    return;
  _stealExternalControl[static_cast<size_t>(deck)].store(on, std::memory_order_relaxed);
  if (SignalPathInterface* path = _path(deck))
    path->setExternalControl(_externalControl[static_cast<size_t>(deck)].load(std::memory_order_relaxed), false, on);
}

// Lines the target deck up with the source deck's present tempo and bar phase. A bad index or a
// missing path makes it do nothing, without an assert.
void AudioDevice::instantDouble(int sourceDeck, int deck) {
  if (!_validDeck(sourceDeck) || !_validDeck(deck))
    return;
  SignalPathInterface* source = _path(sourceDeck);
  SignalPathInterface* target = _path(deck);
  if (source && target)
    target->syncToMaster(source->getCurrentBpm(), source->getBarPhase(false, nullptr), 0, false, true, false);
}

// Clears the cue points on the other decks that have the same track file. The deck named by the
// caller is left out, so its own cue points are untouched here.
void AudioDevice::clearSharedCuePoints(int deck) {
  if (!_validDeck(deck) || !_path(deck))
    return;
  const QString file = _path(deck)->getTrackFile();
  for (int other = 0; other < kDecks; ++other)
    if (other != deck && _path(other) && _path(other)->getTrackFile() == file)
      _path(other)->clearCuePointsLocally();
}

// Copies one quick cue to the other decks with the same track file: a cue at index 3 on deck 0
// reaches deck 2 if their files match, and deck 0 itself is skipped.
void AudioDevice::shareQuickCue(int deck, int index, int position) {
  if (!_validDeck(deck) || !_path(deck))
    return;
  const QString file = _path(deck)->getTrackFile();
  for (int other = 0; other < kDecks; ++other)
    if (other != deck && _path(other) && _path(other)->getTrackFile() == file)
      _path(other)->setQuickCueAt(index, position);
}

void AudioDevice::loadSamplerFileOnDeck(int deck, int sampler, const QString& path, bool loop) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (_validDeck(deck) && _path(deck))
    _path(deck)->loadSamplerFile(sampler, path, loop);
}

void AudioDevice::restoreDeckTrack(int deck) {
  VELK_RT_ASSERT(deck >= 0 && deck < kDecks);
  if (_validDeck(deck) && _path(deck))
    _path(deck)->restoreDeckTrack();
}

// ---- master section players ------------------------------------------------------------------------------------

void AudioDevice::setTrackPreviewFile(const QString& path) {
  if (_trackPreview)
    _trackPreview->setFile(path);
}

void AudioDevice::setTrackPreviewPosition(double position) {
  if (_trackPreview)
    _trackPreview->setPosition(position);
}

void AudioDevice::setRecordFile(const QString& path) {
  if (_recorder)
    _recorder->setOutputFile(path);
}

void AudioDevice::setRecording(bool on) {
  if (!_recorder)
    return;
  if (on)
    _recorder->start();
  else
    _recorder->stop();
}

void AudioDevice::setMetronomeSample(const QString& path) {
  if (_metronome)
    _metronome->setSamplePath(path);
}

// ---- samplers: an index outside the rack is reported and changes nothing ------------------------------------

SamplerRack* AudioDevice::_rack(int index) const {
  VELK_RT_ASSERT(index < _numSamplers);
  // Null stands for a bad index as well as for a device without a rack, so the sampler calls below
  // need a single test.
  return _validSampler(index) ? _samplerRack.get() : nullptr;
}

void AudioDevice::startSamplerRecording(int index, int mode) {
  if (SamplerRack* rack = _rack(index))
    rack->startRecording(index, mode);
}
void AudioDevice::stopSamplerRecording(int index, int mode) {
  if (SamplerRack* rack = _rack(index))
    rack->stopRecording(index, mode);
}
void AudioDevice::stopSampler(int index) {
  if (SamplerRack* rack = _rack(index))
    rack->stopSampler(index);
}
void AudioDevice::setSamplerLoop(int index, bool on) {
  if (SamplerRack* rack = _rack(index))
    rack->setLoop(index, on);
}
void AudioDevice::setSamplerVolume(int index, double volume) {
  if (SamplerRack* rack = _rack(index))
    rack->setVolume(index, volume);
}
void AudioDevice::setSamplerRecordMode(int index, int a, int b) {
  if (SamplerRack* rack = _rack(index))
    rack->setRecordMode(index, a, b);
}
void AudioDevice::loadSampler(int index, const QString& path) {
  if (SamplerRack* rack = _rack(index))
    rack->setSamplerFile(index, path);
}
void AudioDevice::saveSamplerAs(int index, const QString& path) {
  if (SamplerRack* rack = _rack(index))
    rack->saveSamplerAs(index, path);
}
void AudioDevice::renameSampler(int index, const QString& name) {
  if (SamplerRack* rack = _rack(index))
    rack->renameSampler(index, name);
}
void AudioDevice::setSamplerName(int index, const QString& name) {
  if (SamplerRack* rack = _rack(index))
    rack->setSamplerName(index, name);
}

// Marks the sampler as changed even without a rack. _markSampler checks the index itself, as a
// null from _rack does not tell the two cases apart.
void AudioDevice::playSampler(int index) {
  if (SamplerRack* rack = _rack(index))
    rack->playSampler(index);
  _markSampler(index);
}

void AudioDevice::setSamplerSpeed(int index, double speed) {
  if (SamplerRack* rack = _rack(index))
    rack->setSpeed(index, speed);
  _markSampler(index);
}

// The listener is told even when there is no rack, but not for a bad index, hence the separate
// check before the notification.
void AudioDevice::stopSamplerAndNotify(int index) {
  SamplerRack* rack = _rack(index);
  if (!_validSampler(index))
    return;
  if (rack)
    rack->stopSampler(index);
  if (EngineListener* listener = _lockListener())
    listener->samplerEndReached(index);
}

void AudioDevice::markSamplerChanged(int index) {
  VELK_RT_ASSERT(index < _numSamplers);
  _markSampler(index);
}

// The flags are atomics, so a mark can be set from another thread without a lock; marking a
// sampler twice is the same as once.
void AudioDevice::_markSampler(int index) {
  if (_validSampler(index))
    _changedSamplers[static_cast<size_t>(index)].store(true, std::memory_order_relaxed);
}
