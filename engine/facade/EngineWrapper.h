#pragma once
// The facade through which the control nodes (and the engine object) reach the audio side. It owns
// one DeckWrapper and one MixerChannelWrapper per deck, one MasterSectionWrapper and one
// SamplerWrapper per sampler; each forwarder keeps only a weak link to the Device and its index. The
// facade itself also forwards the engine-wide settings and reaches the Sequencer.
//
// The forwarders exist from construction on, bound to no Device: until setDevice binds them (and
// after the Device is gone) every forwarder call is ignored and queries answer 0 or false, so a node
// that acts early does nothing instead of touching unset entries.
//
// Threads: no operation takes a lock. The control nodes call the forwarders on the engine thread and
// from engine notifications on their sender's thread; the engine object calls getTempoAndBeat,
// onHostTempoChanged and isInternalMixing on the audio thread (they convert and allocate nothing) and
// idle on the engine thread. setDevice and setSequencer run on the engine thread before the audio
// drive uses the facade (the engine's initialised flag orders them).

#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "engine/facade/DeckWrapper.h"
#include "engine/facade/MasterSectionWrapper.h"
#include "engine/facade/MixerChannelWrapper.h"
#include "engine/facade/SamplerWrapper.h"

class Device;
class Sequencer;

class EngineWrapper : public virtual ilx::refcounted {
public:
  static constexpr int kDeckCount = 4;

  explicit EngineWrapper(int numSamplers);
  ~EngineWrapper() override;

  /// Binds the facade and every forwarder to the Device (a later call rebinds them).
  void setDevice(Device* device);
  /// Replaces the held Sequencer.
  void setSequencer(Sequencer* sequencer);

  /// The forwarder of deck 0 to 3; null (with a critical message) for another index.
  DeckWrapper* deck(int index);
  /// The forwarder of mixer channel 0 to 3 (channel i is deck i); null for another index.
  MixerChannelWrapper* mixerChannel(int index);
  /// The forwarder of sampler 0 to NumSamplers - 1; null for another index.
  SamplerWrapper* sampler(int index);
  MasterSectionWrapper* getMasterSection();
  int samplerCount() const { return static_cast<int>(_samplers.size()); }

  // ---- engine object -------------------------------------------------------------------------------
  void setAudioFormat(double sampleRate, int blockSize);
  /// The master tempo and beat position for the host (audio thread).
  void getTempoAndBeat(double* tempo, double* beat);
  /// Marks the synced decks for re-alignment (audio thread); nothing when the Device is gone.
  void onHostTempoChanged();
  /// The Device's internal-mixing flag (audio thread); false when the Device is gone.
  bool isInternalMixing();
  /// The Device's engine-thread update; 0 without calling when the Device is gone.
  int idle();
  /// Whether the link to the Device reads one (false before setDevice and once it is gone).
  bool hasDevice() const { return _lockDevice() != nullptr; }

  // ---- engine-wide settings ------------------------------------------------------------------------
  void setAllDecksSourceOption(int option);
  /// Stores the mode in the Device and gives it to each deck.
  void setTripletMode(int mode);
  void setSyncMode(int mode);
  /// Time-stretch quality: true for economy.
  void setQuality(bool economy);
  void setSkipProtection(bool on);
  /// Stores the flag; when on, tells each deck; then each deck re-decides whether it follows tempo.
  void setAnchorEditMode(bool on);
  /// Whether deck 0 to 3 plays; false for another deck or without a Device.
  bool isDeckPlaying(int deck);

  // ---- sequencer -----------------------------------------------------------------------------------
  void setMidiClockOutputPhaseOffset(double offset);
  void setMidiClockInputPhaseOffset(double offset);
  /// The sequencer's freewheel flag: while set, a stop received by the MIDI clock input is not passed
  /// on as externalMasterStopped.
  void setSuppressMidiClockStart(bool suppress);
  void setMidiClockSource(int source);
  void setSequencerTempo(double bpm);
  void sendMidiBeatClock();
  void sendMidiStop();

private:
  Device* _lockDevice() const;

  ilx::WeakPtr<Device> _device;
  ilx::RefPtr<Sequencer> _sequencer;
  // Declared last so that they go first: the forwarders, then the Sequencer, then the link.
  std::unique_ptr<DeckWrapper> _decks[kDeckCount];
  std::unique_ptr<MixerChannelWrapper> _channels[kDeckCount];
  std::unique_ptr<MasterSectionWrapper> _masterSection;
  std::vector<std::unique_ptr<SamplerWrapper>> _samplers;
};
