/*
 * Builds the deck, mixer channel, master and sampler wrappers once, hands out plain pointers to
 * them, and passes engine-wide calls on to the Device or the Sequencer. setDevice gives the same
 * Device to each wrapper and keeps a link for the calls made here; setSequencer sets a separate
 * link, so either can be present without the other. A call whose target is missing is dropped, and
 * those with a return value give 0 or false.
 */
#include "engine/facade/EngineWrapper.h"

#include <QtGlobal>

#include "engine/audio/Device.h"
#include "engine/audio/Sequencer.h"
#include "engine/signalpath/SignalPath.h"

// The wrappers exist before a Device does; until setDevice runs, their calls have no effect. Each
// gets its index here.
EngineWrapper::EngineWrapper(int numSamplers) : _masterSection(new MasterSectionWrapper) {
  for (int i = 0; i < kDeckCount; ++i) {
    _decks[i].reset(new DeckWrapper(i));
    _channels[i].reset(new MixerChannelWrapper(i));
  }
  // A count of zero or less creates no samplers.
  for (int i = 0; i < numSamplers; ++i)
    _samplers.emplace_back(new SamplerWrapper(i));
}

EngineWrapper::~EngineWrapper() = default;

Device* EngineWrapper::_lockDevice() const {
  return _device.get();
}

// The wrappers are relinked, not rebuilt, so a pointer obtained from deck() earlier works with the
// new Device. A wrapper left out here would keep its old link.
void EngineWrapper::setDevice(Device* device) {
  _device = device;
  for (int i = 0; i < kDeckCount; ++i) {
    _decks[i]->bind(device);
    _channels[i]->bind(device);
  }
  _masterSection->bind(device);
  for (const std::unique_ptr<SamplerWrapper>& sampler : _samplers)
    sampler->bind(device);
}

void EngineWrapper::setSequencer(Sequencer* sequencer) {
  _sequencer = sequencer;
}

// A bad index is logged and gives null, whereas DeviceForwarder::lockSignalPath stops the program.
// Callers test the result and do not delete it, as the wrapper stays owned here.
DeckWrapper* EngineWrapper::deck(int index) {
  if (index < 0 || index >= kDeckCount) {
    qCritical("EngineWrapper::deck: no deck %d", index);
    return nullptr;
  }
  return _decks[index].get();
}

MixerChannelWrapper* EngineWrapper::mixerChannel(int index) {
  if (index < 0 || index >= kDeckCount) {
    qCritical("EngineWrapper::mixerChannel: no channel %d", index);
    return nullptr;
  }
  return _channels[index].get();
}

SamplerWrapper* EngineWrapper::sampler(int index) {
  if (index < 0 || index >= samplerCount()) {
    qCritical("EngineWrapper::sampler: no sampler %d of %d", index, samplerCount());
    return nullptr;
  }
  return _samplers[static_cast<size_t>(index)].get();
}

MasterSectionWrapper* EngineWrapper::getMasterSection() {
  return _masterSection.get();
}

// ---- engine object -------------------------------------------------------------------------------------

void EngineWrapper::setAudioFormat(double sampleRate, int blockSize) {
  if (Device* device = _lockDevice())
    device->setAudioFormat(sampleRate, blockSize);
}

// Without a Device neither output is written, so callers should set both values beforehand.
void EngineWrapper::getTempoAndBeat(double* tempo, double* beat) {
  if (Device* device = _lockDevice())
    device->getTempoAndBeat(tempo, beat);
}

void EngineWrapper::onHostTempoChanged() {
  if (Device* device = _lockDevice())
    device->onHostTempoChanged();
}

bool EngineWrapper::isInternalMixing() {
  Device* device = _lockDevice();
  return device && device->isInternalMixing();
}

int EngineWrapper::idle() {
  Device* device = _lockDevice();
  return device ? device->idle() : 0;
}

// ---- engine-wide settings --------------------------------------------------------------------------------

void EngineWrapper::setAllDecksSourceOption(int option) {
  if (Device* device = _lockDevice())
    device->setAllDecksSourceOption(option);
}

void EngineWrapper::setTripletMode(int mode) {
  if (Device* device = _lockDevice())
    device->setTripletMode(mode);
}

void EngineWrapper::setSyncMode(int mode) {
  if (Device* device = _lockDevice())
    device->setSyncMode(mode);
}

// The flag is inverted on the way: economy true reaches the Device as setQuality(false).
void EngineWrapper::setQuality(bool economy) {
  if (Device* device = _lockDevice())
    device->setQuality(!economy);
}

void EngineWrapper::setSkipProtection(bool on) {
  if (Device* device = _lockDevice())
    device->setSkipProtection(on);
}

void EngineWrapper::setAnchorEditMode(bool on) {
  if (Device* device = _lockDevice())
    device->setAnchorEditMode(on);
}

bool EngineWrapper::isDeckPlaying(int deck) {
  Device* device = _lockDevice();
  if (!device)
    return false;
  const auto& paths = device->signalPaths();
  // The range tests come first because the last test reads the slot. With four paths, -1 and 4
  // both give false, as does an empty slot.
  if (deck < 0 || deck >= static_cast<int>(paths.size()) || !paths[static_cast<size_t>(deck)])
    return false;
  return paths[static_cast<size_t>(deck)]->isPlaying();
}

// ---- sequencer ---------------------------------------------------------------------------------------------

void EngineWrapper::setMidiClockOutputPhaseOffset(double offset) {
  // Depends on setSequencer alone; an offset sent earlier is not kept for later.
  if (_sequencer)
    _sequencer->setOutputPhaseOffset(offset);
}

void EngineWrapper::setMidiClockInputPhaseOffset(double offset) {
  if (_sequencer)
    _sequencer->setInputPhaseOffset(offset);
}

void EngineWrapper::setSuppressMidiClockStart(bool suppress) {
  if (_sequencer)
    _sequencer->setSuppressClockStart(suppress);
}

void EngineWrapper::setMidiClockSource(int source) {
  if (_sequencer)
    _sequencer->setMidiClockSource(source, false);
}

// Callers choose only the tempo; the second argument is fixed at 0.
void EngineWrapper::setSequencerTempo(double bpm) {
  if (_sequencer)
    _sequencer->setTempo(bpm, 0);
}

void EngineWrapper::sendMidiBeatClock() {
  if (_sequencer)
    _sequencer->sendMidiBeatClock(1, -1.0, -1.0);
}

void EngineWrapper::sendMidiStop() {
  if (_sequencer)
    _sequencer->sendMidiStop();
}
