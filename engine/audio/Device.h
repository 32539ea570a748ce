#pragma once
// The engine's audio device: the object that owns the four per-deck signal paths, the cue bus, the
// two crossfaders, the metronome, the track preview, the recorder and the samplers, and processes
// every audio block. This is the face the engine facade (EngineWrapper and its forwarders) uses; the
// facade reaches it only through a weak link.
//
// Texts arrive decoded from UTF-8. Threads: the facade calls the settings on the engine thread (and
// from engine notifications on their sender's thread); tempoAndBeat, onHostTempoChanged and
// isInternalMixing are called on the audio thread. Each flag the facade stores is a single value
// written by one thread and read by the block processing; the Device makes each such value safe to
// read from the audio thread.

#include <QString>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"

class Crossfader;
class Metronome;
class Recorder;
class SignalPath;
class TrackPreview;

class Device : public virtual ilx::refcounted {
public:
  // ---- what the Device owns ------------------------------------------------------------------------
  /// The four signal paths, index = deck 0 to 3.
  virtual const std::vector<std::shared_ptr<SignalPath>>& signalPaths() const = 0;
  /// The crossfader that follows style and option only while no separate cue crossfader is in use.
  virtual Crossfader& cueCrossfader() = 0;
  virtual Metronome& metronome() = 0;
  virtual TrackPreview& trackPreview() = 0;
  virtual Recorder& recorder() = 0;
  /// Whether the Device's link to the engine listener still reads one.
  virtual bool hasListener() const = 0;

  // ---- per-block work and format -------------------------------------------------------------------
  /// Resizes the block buffers, sets the sample rate and passes both to the crossfaders.
  virtual void setAudioFormat(double sampleRate, int blockSize) = 0;
  /// Master tempo and beat position for the host (audio thread).
  virtual void getTempoAndBeat(double* tempo, double* beat) = 0;
  /// Marks every synced deck for phase re-alignment (audio thread).
  virtual void onHostTempoChanged() = 0;
  /// The engine-thread update: meters, recorder, samplers, metronome, preview, signal paths.
  virtual int idle() = 0;
  /// One audio block (audio thread): the arguments 0 to 20 of the engine's block call, in order. It
  /// reads the host's input buffers and writes the output buffers (null ones are skipped); the
  /// in/out values from sequencerState on are shared with the sequencer step that follows.
  virtual void process(float* outputLeft1, float* outputRight1, float** deckOutputsLeft, float** deckOutputsRight,
                       float* outputLeft2, float* outputRight2, float* outputLeft3, float* outputRight3,
                       float** deckInputsLeft1, float** deckInputsRight1, float** deckInputsLeft2,
                       float** deckInputsRight2, float* inputLeft, float* inputRight, int frames, int* sequencerState,
                       double* tempo, double* barPhase, double* sequencerValue1, double* sequencerValue2,
                       unsigned char* sequencerFlag) = 0;
  /// The current master tempo in BPM, as the block processing keeps it (audio thread).
  virtual double currentTempo() const = 0;

  // ---- plain settings the facade stores ------------------------------------------------------------
  /// Decks mixed through the crossfaders into the master output (else separate host channels).
  virtual void setInternalMixing(bool on) = 0;
  virtual bool isInternalMixing() const = 0;
  virtual void setHostMixing(bool on) = 0;
  virtual void setSeparateCueCrossfader(bool on) = 0;
  virtual void setCrossfaderTransformFlags(bool left, bool right) = 0;
  /// The crossfader position last set with setCrossfaderPosition.
  virtual double crossfaderPosition() const = 0;
  /// The crossfader algorithm index last set with setCrossfaderStyle.
  virtual int crossfaderStyle() const = 0;
  /// The inverted option last set with setCrossfaderOption.
  virtual bool crossfaderInverted() const = 0;
  /// Stores the cue-split flag and hands it to the cue bus.
  virtual void setCueSplit(bool on) = 0;
  virtual void setMetronomeOn(bool on) = 0;
  /// Master deck 0 to 3, -1 external.
  virtual void setMasterDeck(int deck) = 0;
  virtual void setAutoMasterDeck(bool on) = 0;
  /// Time-stretch quality: true for economy.
  virtual void setQualityEconomy(bool economy) = 0;
  /// Whether the quality is NORMAL (not economy); track loaders pace their analysis by it.
  virtual bool isQualityNormal() const = 0;
  virtual void setAnchorEditMode(bool on) = 0;
  virtual void setTripletMode(int mode) = 0;
  /// The master and cue levels that idle reports.
  virtual void setMasterLevel(double level) = 0;
  virtual void setCueLevel(double level) = 0;

  // ---- settings with effects -----------------------------------------------------------------------
  /// Hands a preference value (a list index) to every deck's signal path.
  virtual void setAllDecksSourceOption(int option) = 0;
  virtual void setSyncMode(int mode) = 0;
  /// Switches skip protection of all four decks.
  virtual void setSkipProtection(bool on) = 0;
  virtual void beginTouch(int deck) = 0;
  virtual void endTouch(int deck) = 0;
  /// Assigns control input 0 to 3 to the deck.
  virtual void setTimecodeChannel(int deck, int channel) = 0;
  virtual void setExternalControl(int deck, bool on, bool force) = 0;
  virtual void stealExternalControl(int deck, bool on) = 0;
  virtual void setFlattenTempo(int deck, bool on) = 0;
  virtual void setCrossfaderStyle(int index) = 0;
  virtual void setCrossfaderOption(bool inverted) = 0;
  /// Stores the position and derives the side gains from it and the transform flags.
  virtual void setCrossfaderPosition(double position) = 0;
  virtual void setCrossfaderCurve(double curve) = 0;
  virtual void setMasterVolume(double volume) = 0;
  virtual void setCueVolume(double volume) = 0;
  virtual void setCueMix(double mix) = 0;
  virtual void setDeckCrossfaderLeft(int deck, bool on) = 0;
  virtual void setDeckCrossfaderRight(int deck, bool on) = 0;
  virtual void setSyncedDeck(int deck, bool on) = 0;
  /// Picks the master deck and moves the sync-master status to it.
  virtual void updateAutoMasterDeck(bool force) = 0;
  virtual void setTrackPreviewFile(const QString& path) = 0;
  virtual void setTrackPreviewPosition(double position) = 0;
  virtual void setRecordFile(const QString& path) = 0;
  /// Per control input 0 to 3, passed on to every deck that uses that input.
  virtual void setTimecodeGeneration(int input, int generation) = 0;
  virtual void setTimecodeThreshold(int input, int dB) = 0;
  virtual void setLeadIn(int input, int leadIn) = 0;
  virtual void setMetronomeSample(const QString& path) = 0;

  // ---- samplers (index below the number of samplers) -----------------------------------------------
  virtual void startSamplerRecording(int index, int mode) = 0;
  virtual void stopSamplerRecording(int index, int mode) = 0;
  virtual void playSampler(int index) = 0;
  /// Stops the sampler and reports samplerEndReached.
  virtual void stopSamplerAndNotify(int index) = 0;
  virtual void setSamplerLoop(int index, bool on) = 0;
  virtual void setSamplerVolume(int index, double volume) = 0;
  virtual void setSamplerSpeed(int index, double speed) = 0;
  virtual void setSamplerRecordMode(int index, int a, int b) = 0;
  virtual void loadSampler(int index, const QString& path) = 0;
  virtual void saveSamplerAs(int index, const QString& path) = 0;
  virtual void renameSampler(int index, const QString& name) = 0;
  /// Hands a name to the sampler unit (empty clears it).
  virtual void setSamplerName(int index, const QString& name) = 0;
};
