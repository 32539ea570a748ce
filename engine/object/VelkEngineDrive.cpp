// The engine object's audio drive: the block call of the main program's audio callback, and the
// ReWire door that maps a mixer's ten channels, transport, tempo and events onto it.
//
// Threads: the host's audio thread only. Nothing here takes a lock, allocates or does I/O: the
// state the engine thread built is read after the acquire load of _initialised, state changes made
// on this thread are queued by the real-time state map, and the denormal check only counts (the
// Device's idle writes what it counted).

#include <atomic>
#include <cmath>
#include <cstring>

#include "common/state/RealTimeThreadStateMap.h"
#include "engine/audio/Device.h"
#include "engine/audio/Sequencer.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/core/DenormalCheck.h"
#include "engine/core/EngineListener.h"
#include "engine/core/VelkTimer.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/object/EnginePipeWriter.h"
#include "engine/object/VelkEngine.h"

namespace {

constexpr int kReWireChannels = 10;
// 15360 ticks make one beat, so position 15360 is a quarter of the way through the bar.
constexpr int kTicksPerBar = 61440;  // four beats

// Channels are packed 32 to a word, so channel 9 is bit 9 of word 0.
inline bool requested(const RWDriveInput* input, int channel) {
  return (input->requestedChannels[channel / 32] >> (channel % 32)) & 1u;
}

// Null stands for a channel the mixer did not ask for; its buffer entry is not read, and the code
// that fills or clears buffers skips it.
inline float* requestedBuffer(const RWDriveInput* input, int channel) {
  return requested(input, channel) ? input->channelBuffers[channel] : nullptr;
}

inline void silence(float* buffer, int frames) {
  if (buffer && frames > 0)
    std::memset(buffer, 0, sizeof(float) * static_cast<size_t>(frames));
}

}  // namespace

// ---- ReWire door --------------------------------------------------------------------------------------

void VelkEngine::_silenceRequestedChannels(const RWDriveInput* input) {
  for (int channel = 0; channel < kReWireChannels; ++channel)
    silence(requestedBuffer(input, channel), input->framesToRender);
}

void VelkEngine::driveAudio(const RWDriveInput* input, RWDriveOutput* output) {
  // A structure larger than the one known here is accepted, a smaller one refused, because fields
  // beyond its end would be read. Zero frames is a valid request.
  if (!input || !output || input->structSize < static_cast<int32_t>(sizeof(RWDriveInput)) ||
      output->structSize < static_cast<int32_t>(sizeof(RWDriveOutput)) || input->framesToRender < 0)
    return;
  // The clearing comes before every later return, so a mixer that connects while the engine is
  // still starting gets silence instead of old buffer contents.
  _silenceRequestedChannels(input);
  if (!isInitialised())
    return;

  const bool playing = input->transportMode == kRWTransportPlaying;
  const bool stopped = input->transportMode == kRWTransportStopped;
  // The mixer gives tempo in thousandths: 128000 becomes 128.0. The tempo event below converts
  // back the same way.
  const double hostTempo = input->tempo * 0.001;
  // A position before the song's start still lies within a bar.
  const int positionInBar = ((input->playPosition % kTicksPerBar) + kTicksPerBar) % kTicksPerBar;
  // The phase lies in [0, 1). For position -15360 the remainder is -15360, adding a bar gives
  // 46080, and the phase is 0.75.
  const double barPhase = static_cast<double>(positionInBar) / kTicksPerBar;
  const bool internalMixing = _wrapper->isInternalMixing();

  float* outputs[6] = {};  // arguments 0, 1, 4, 5, 6, 7
  // The deck pointers are members and outlive the block. Without this reset, a change of mixing
  // mode or of requested channels would leave pointers to an earlier block's buffers.
  for (float*& deck : _reWireDeckOutputs[0])
    deck = nullptr;
  for (float*& deck : _reWireDeckOutputs[1])
    deck = nullptr;
  // With internal mixing, channels 0 to 3 carry two stereo pairs. Channels 4 to 9 are not passed
  // on and keep the silence written above.
  if (internalMixing) {
    outputs[0] = requestedBuffer(input, 0);
    outputs[1] = requestedBuffer(input, 1);
    outputs[2] = requestedBuffer(input, 2);
    outputs[3] = requestedBuffer(input, 3);
  } else {
    // With external mixing, each deck takes two neighbouring channels, so deck 1 plays on 2 and 3,
    // and the last pair of outputs takes 8 and 9.
    for (int deck = 0; deck < 4; ++deck) {
      _reWireDeckOutputs[0][deck] = requestedBuffer(input, 2 * deck);
      _reWireDeckOutputs[1][deck] = requestedBuffer(input, 2 * deck + 1);
    }
    outputs[4] = requestedBuffer(input, 8);
    outputs[5] = requestedBuffer(input, 9);
  }

  // These are in/out arguments, so they are set afresh for each block; otherwise what the last
  // block wrote would come back as input.
  _reWireSequencerState = -1;
  _reWireTempo = hostTempo;
  _reWirePhase = barPhase;
  _reWireValue1 = -1.0;
  _reWireValue2 = -1.0;
  _reWireFlag = 0;
  driveAudioDirect(outputs[0], outputs[1], _reWireDeckOutputs[0], _reWireDeckOutputs[1], outputs[2], outputs[3],
                   outputs[4], outputs[5], _reWireDeckInputs[0], _reWireDeckInputs[1], _reWireDeckInputs[2],
                   _reWireDeckInputs[3], nullptr, nullptr, input->framesToRender, &_reWireSequencerState, &_reWireTempo,
                   &_reWirePhase, &_reWireValue1, &_reWireValue2, &_reWireFlag, playing, input->events,
                   input->eventCount, stopped);

  // A tempo that is not positive counts as no answer and falls back to the host's, which also
  // suppresses the event below.
  const double tempo = _reWireTempo > 0.0 ? _reWireTempo : hostTempo;
  // The exact comparison works because an untouched tempo is still the same double. The event is
  // dropped when the mixer's list is absent or full.
  if (tempo != hostTempo && output->events && output->eventCount >= 0 && output->eventCount < output->maxEventCount) {
    RWTempoEvent event{};
    event.type = kRWEventTempo;
    // The cast cuts off anything below a thousandth: 128.0005 is sent as 128000.
    event.tempo = static_cast<uint32_t>(tempo * 1000.0);
    static_assert(sizeof event == sizeof(RWEvent), "a tempo event is one event record");
    // Copying the bytes avoids accessing the record through a pointer to an unrelated type.
    std::memcpy(&output->events[output->eventCount], &event, sizeof event);
    ++output->eventCount;
  }
  // A served bit is set for each requested channel with a buffer, even one that holds only
  // silence. Bits are only added, so those already set in the word stay.
  for (int channel = 0; channel < kReWireChannels; ++channel)
    if (requestedBuffer(input, channel))
      output->servedChannels[channel / 32] |= 1u << (channel % 32);
}

// ---- One block ----------------------------------------------------------------------------------------

void VelkEngine::_silenceOutputs(float* outputLeft1, float* outputRight1, float** deckOutputsLeft,
                                 float** deckOutputsRight, float* outputLeft2, float* outputRight2, float* outputLeft3,
                                 float* outputRight3, int frames) {
  for (float* buffer : {outputLeft1, outputRight1, outputLeft2, outputRight2, outputLeft3, outputRight3})
    silence(buffer, frames);
  for (float** decks : {deckOutputsLeft, deckOutputsRight})
    if (decks)
      for (int deck = 0; deck < 4; ++deck)
        silence(decks[deck], frames);
}

// Runs one block in a fixed order: settle tempo and phase, announce a tempo change, deliver MIDI,
// render, then advance the sequencer and the timer. Later steps read values that earlier ones may
// have rewritten through the pointers.
void VelkEngine::driveAudioDirect(float* outputLeft1, float* outputRight1, float** deckOutputsLeft,
                                  float** deckOutputsRight, float* outputLeft2, float* outputRight2, float* outputLeft3,
                                  float* outputRight3, float** deckInputsLeft1, float** deckInputsRight1,
                                  float** deckInputsLeft2, float** deckInputsRight2, float* inputLeft,
                                  float* inputRight, int frames, int* sequencerState, double* tempo, double* barPhase,
                                  double* sequencerValue1, double* sequencerValue2, unsigned char* sequencerFlag,
                                  bool hostPlaying, const RWEvent* hostEvents, int hostEventCount, bool hostStopped) {
  // These three calls come before the check below, so they also run in blocks where the engine is
  // not initialised or is quitting.
  _pipeWriter->setAudioThread();
  _stateMap->setRealTimeThread();
  _stateMap->processPendingReceives();
  if (!isInitialised() || isQuitting() || frames < 0)
    return;

  // A host that passes no place for an in/out value gets one of this block's own, with the value
  // the main program would have passed.
  int ownState = -1;
  double ownTempo = 0.0;
  double ownPhase = 0.0;
  double ownValue1 = -1.0;
  double ownValue2 = -1.0;
  unsigned char ownFlag = 0;
  // From here on none of the six pointers is null, and the rest of the block dereferences them
  // unchecked.
  sequencerState = sequencerState ? sequencerState : &ownState;
  tempo = tempo ? tempo : &ownTempo;
  barPhase = barPhase ? barPhase : &ownPhase;
  sequencerValue1 = sequencerValue1 ? sequencerValue1 : &ownValue1;
  sequencerValue2 = sequencerValue2 ? sequencerValue2 : &ownValue2;
  sequencerFlag = sequencerFlag ? sequencerFlag : &ownFlag;

  VELK_DENORMAL_CHECK();
  const bool standalone = isStandalone();
  Sequencer* sequencer = _sequencer.get();
  // Standalone, the sequencer is the clock: it is advanced first, then its position and tempo
  // replace whatever the caller passed.
  if (standalone && sequencer) {
    sequencer->advanceFreeRunning();
    *barPhase = sequencer->getBeatPosition();
    *tempo = sequencer->getTempo();
  }
  // A stopped host overrides any phase set so far. The ReWire door's phases are never negative, so
  // -1 cannot be mistaken for one.
  if (hostStopped)
    *barPhase = -1.0;
  _wrapper->getTempoAndBeat(tempo, barPhase);

  Device* device = _audioDevice.get();
  // While the host plays this runs in every block, otherwise only when the tempo moves: a change
  // from 120 to 125 is handled once, and the next block at 125 skips it.
  if (hostPlaying || *tempo != _lastHostTempo) {
    _wrapper->onHostTempoChanged();
    _lastHostTempo = *tempo;
    if (device) {
      // Read after the wrapper has been notified. The listener and the sequencer both get the
      // device's tempo, which need not equal the host's.
      const double deviceTempo = device->currentTempo();
      _listener->masterTempoChanged(deviceTempo);
      if (sequencer)
        sequencer->setTempo(deviceTempo, 0);
    }
  }

  // Events are delivered before the device renders, so a controller move can take effect in this
  // same block.
  if (hostEvents && _controllerDeviceHandler) {
    for (int index = 0; index < hostEventCount; ++index) {
      if (hostEvents[index].type != kRWEventMidi)
        continue;
      RWMidiEvent event;
      static_assert(sizeof event == sizeof(RWEvent), "a MIDI event is one event record");
      std::memcpy(&event, &hostEvents[index], sizeof event);
      // Status and channel are merged into the first MIDI byte: 0x90 on channel 2 gives 0x92.
      const unsigned char message[3] = {static_cast<unsigned char>(event.status | event.channel),
                                        static_cast<unsigned char>(event.data1),
                                        static_cast<unsigned char>(event.data2)};
      _controllerDeviceHandler->handleReWireMidiEvent(message);
    }
  }

  VELK_DENORMAL_CHECK();
  if (device)
    device->process(outputLeft1, outputRight1, deckOutputsLeft, deckOutputsRight, outputLeft2, outputRight2,
                    outputLeft3, outputRight3, deckInputsLeft1, deckInputsRight1, deckInputsLeft2, deckInputsRight2,
                    inputLeft, inputRight, frames, sequencerState, tempo, barPhase, sequencerValue1, sequencerValue2,
                    sequencerFlag);
  else
    _silenceOutputs(outputLeft1, outputRight1, deckOutputsLeft, deckOutputsRight, outputLeft2, outputRight2,
                    outputLeft3, outputRight3, frames);
  VELK_DENORMAL_CHECK();

  // Relaxed order is enough because only the number itself is needed. At 48000 Hz, 480 frames last
  // 0.01 seconds.
  const double sampleRate = _sampleRate.load(std::memory_order_relaxed);
  const double blockSeconds = frames / sampleRate;
  // This follows the rendering because the device was given pointers to the same values. The
  // second value is rescaled in place, so the caller's variable changes too.
  if (standalone && sequencer) {
    *sequencerValue2 /= sampleRate * 1000.0;
    sequencer->processBlock(*sequencerState, *tempo, *barPhase, blockSeconds, *sequencerValue1, *sequencerValue2,
                            *sequencerFlag);
  }
  // The timer moves on by audio time in standalone and hosted blocks alike, with or without a
  // device.
  _timer->audioTick(blockSeconds);
}
