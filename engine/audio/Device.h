#pragma once
// The engine's audio device: the object that owns the four per-deck signal paths, the cue bus, the
// two crossfaders, the metronome, the track preview, the recorder and the samplers, and processes
// every audio block. This is the face the engine facade (EngineWrapper and its forwarders) uses; the
// facade reaches it only through a weak link.
//
// Texts arrive decoded from UTF-8. Threads: the facade calls the settings on the engine thread (and
// from engine notifications on their sender's thread); getTempoAndBeat, process, onHostTempoChanged,
// isInternalMixing and the cue bus entries are called on the audio thread. Each flag the facade stores is a single
// value written by one thread and read by the block processing; the Device makes each such value safe to read from the
// audio thread.

#include <QString>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"

class Metronome;
class Recorder;
class SignalPathInterface;
class TrackPreview;

class Device : public virtual ilx::refcounted {
public:
  // ---- what the Device owns (parts of subsystems not in the program are absent: null) ------------
  /// The four signal paths, index = deck 0 to 3 (an entry may be null).
  virtual const std::vector<std::shared_ptr<SignalPathInterface>>& signalPaths() const = 0;
  virtual Metronome* metronome() = 0;
  virtual TrackPreview* trackPreview() = 0;
  virtual Recorder* recorder() = 0;
  /// Whether the Device's link to the engine listener still reads one.
  virtual bool hasListener() const = 0;

  // ---- per-block work and format -------------------------------------------------------------------
  /// Resizes the block buffers, sets the sample rate and passes both to the parts and crossfaders.
  virtual void setAudioFormat(double sampleRate, int blockSize) = 0;
  /// The sample rate of the last setAudioFormat (engine thread).
  virtual double sampleRate() const = 0;
  /// The master clock step before each block (audio thread): takes the host's tempo and bar phase,
  /// writes the master tempo back into *tempo.
  virtual void getTempoAndBeat(double* tempo, double* beat) = 0;
  /// Marks every synced deck for phase re-alignment and the samplers for re-sync (audio thread).
  virtual void onHostTempoChanged() = 0;
  /// The engine-thread update: meters, recorder, samplers, metronome, preview, signal paths.
  virtual int idle() = 0;
  /// One audio block (audio thread): master out, deck outs, cue out, aux out, deck ins, control ins,
  /// record in, frames, then the master report (deck, tempo, bar phase, next-beat BPM, frames to the
  /// next beat, scratching). Host output buffers are added into; null ones are skipped.
  virtual void process(float* masterOutLeft, float* masterOutRight, float** deckOutLeft, float** deckOutRight,
                       float* cueOutLeft, float* cueOutRight, float* auxOutLeft, float* auxOutRight, float** deckInLeft,
                       float** deckInRight, float** controlInLeft, float** controlInRight, float* recordInLeft,
                       float* recordInRight, int frames, int* masterDeckOut, double* tempoOut, double* barPhaseOut,
                       double* nextBeatBpmOut, double* framesToNextBeatOut, unsigned char* masterScratchOut) = 0;
  /// The current master tempo in BPM, as the block processing keeps it (audio thread).
  virtual double currentTempo() const = 0;

  // ---- mixer and engine-wide settings --------------------------------------------------------------
  /// Decks mixed through the crossfaders into the master output (else separate host channels);
  /// switching it off clears both meter levels while the listener lives.
  virtual void setInternalMixer(bool on) = 0;
  virtual bool isInternalMixing() const = 0;
  /// Under external mixing, the track preview leaves on the aux pair instead of the deck channels.
  virtual void setHostMixing(bool on) = 0;
  /// While on, crossfader moves, styles and options reach only the cue crossfader, which renders the
  /// cue pair; switching it off hands the stored style and option to the main crossfader.
  virtual void setCrossfaderCuePreview(bool on) = 0;
  /// Holds one side fully open (left: side A) and re-applies the position.
  virtual void setCrossfaderTransform(bool left) = 0;
  virtual void clearCrossfaderTransform() = 0;
  /// The crossfader position last set with setCrossfaderPosition.
  virtual double crossfaderPosition() const = 0;
  /// Stores the cue-split flag and hands it to the cue bus.
  virtual void setCueSplit(bool on) = 0;
  /// Stores the flag, then starts or stops the metronome.
  virtual void setMetronome(bool on) = 0;
  /// Master deck 0 to 3, -1 none; applied at the start of the next block.
  virtual void setMasterDeck(int deck) = 0;
  /// Switching it on picks the master deck at once.
  virtual void setAutoMasterDeck(bool on) = 0;
  /// Time-stretch quality: true for NORMAL (the limiters run only then).
  virtual void setQuality(bool normal) = 0;
  /// Whether the quality is NORMAL; track loaders pace their analysis by it.
  virtual bool isQualityNormal() const = 0;
  /// Time-stretch mode (list index): decks whose track is ready reload it in the new mode.
  virtual void setTimeStretchMode(int mode) = 0;
  /// The selected time-stretch mode (list index); a deck picks its reader by it at each load.
  virtual int timeStretchMode() const = 0;
  /// Stores the flag and hands it to every signal path.
  virtual void setAnchorEditMode(bool on) = 0;
  virtual bool isAnchorEditMode() const = 0;
  /// Stores the mode and hands it to every signal path.
  virtual void setTripletMode(int mode) = 0;
  /// Hands a preference value (a list index) to every deck's signal path.
  virtual void setAllDecksSourceOption(int option) = 0;
  virtual void setSyncMode(int mode) = 0;
  /// The sync mode last set (0 bar, 1 beat, 2 tempo).
  virtual int syncMode() const = 0;
  /// Switches skip protection of all four decks.
  virtual void setSkipProtection(bool on) = 0;

  // ---- crossfader and volumes ----------------------------------------------------------------------
  virtual void setCrossfaderStyle(int index) = 0;
  virtual void setCrossfaderOption(bool inverted) = 0;
  /// Stores the position and derives the side levels from it and the transform flags.
  virtual void setCrossfaderPosition(double position) = 0;
  virtual void setCrossfaderCurve(double curve) = 0;
  virtual void setMasterVolume(double volume) = 0;
  virtual void setCueVolume(double volume) = 0;
  virtual void setCueMix(double mix) = 0;
  virtual void setDeckCrossfaderLeft(int deck, bool on) = 0;
  virtual void setDeckCrossfaderRight(int deck, bool on) = 0;

  // ---- cue bus entries (signal paths and track preview, audio thread) ------------------------------
  /// Adds a source's block (deck 0 to 3, -1 the preview) to the cue bus.
  virtual void addToCueBus(int source, bool enabled, const double* left, const double* right, int count,
                           int samplesToBar, double tempo, bool useMasterTempo) = 0;
  virtual void enableCueSource(int source) = 0;
  virtual void disableCueSource(int source) = 0;
  virtual void setPreviewOnCueBus(bool on) = 0;
  /// True while the track preview goes to the cue bus (internal mixing).
  virtual bool isTrackPreviewOnCue() const = 0;

  // ---- decks ---------------------------------------------------------------------------------------
  virtual void beginTouch(int deck) = 0;
  virtual void endTouch(int deck) = 0;
  /// The deck engine's platter touch.
  virtual void setDeckTouched(bool touched, int deck) = 0;
  virtual void setRelativeMode(int deck, bool on) = 0;
  /// Assigns control input 0 to 3 to the deck.
  virtual void setTimecodeChannel(int deck, int input) = 0;
  virtual void setExternalControl(int deck, bool on, bool force) = 0;
  virtual void stealExternalControl(int deck, bool on) = 0;
  virtual void setFlattenTempo(int deck, bool on) = 0;
  /// Per control input 0 to 3, passed on to every deck that uses that input.
  virtual void setTimecodeGeneration(int input, int generation) = 0;
  virtual void setTimecodeThreshold(int input, int dB) = 0;
  virtual void setLeadIn(int input, int leadIn) = 0;
  /// One-time alignment of deck to sourceDeck's tempo and bar phase.
  virtual void instantDouble(int sourceDeck, int deck) = 0;
  /// On every other deck with the same track file: clear its cue points / set a quick cue.
  virtual void clearSharedCuePoints(int deck) = 0;
  virtual void shareQuickCue(int deck, int index, int position) = 0;
  virtual void loadSamplerFileOnDeck(int deck, int sampler, const QString& path, bool loop) = 0;
  virtual void restoreDeckTrack(int deck) = 0;

  // ---- sync and master deck ------------------------------------------------------------------------
  virtual void setSyncedDeck(int deck, bool on) = 0;
  /// A deck's position or play state changed (the two values are not used).
  virtual void onDeckPositionChanged(int deck, int, int) = 0;
  virtual void markDeckForResync(int deck) = 0;
  virtual void markSyncedDecksForResync() = 0;

  // ---- master section players ----------------------------------------------------------------------
  virtual void setTrackPreviewFile(const QString& path) = 0;
  virtual void setTrackPreviewPosition(double position) = 0;
  virtual void setRecordFile(const QString& path) = 0;
  virtual void setRecording(bool on) = 0;
  virtual void setMetronomeSample(const QString& path) = 0;

  // ---- samplers (index below the number of samplers) -----------------------------------------------
  virtual void startSamplerRecording(int index, int mode) = 0;
  virtual void stopSamplerRecording(int index, int mode) = 0;
  virtual void playSampler(int index) = 0;
  /// Stops the sampler (its source reached the end).
  virtual void stopSampler(int index) = 0;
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
  /// Re-syncs the sampler alone at the next block.
  virtual void markSamplerChanged(int index) = 0;
};
