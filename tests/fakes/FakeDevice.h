/*
 * Answers the Device interface without processing any audio. An action adds an entry under the
 * target "device", and a few actions also store a value that a getter returns later; the plain
 * getters read public fields or constants and leave no entry. The constructor hands the same log
 * to the decks and the parts, so a test can check the order of calls across all of them in one
 * list. Actions on the device are not passed on to the decks or parts, so a test that needs an
 * effect there has to cause it itself.
 */
#pragma once
// A recording stand-in for the engine's audio device and the parts of it the facade reaches: four
// FakeSignalPaths, the metronome, the track preview and the recorder. Every call lands in one shared
// CallLog; the settings the facade reads back are kept as public fields.

#include <array>

#include "common/state/RefCounted.h"
#include "engine/audio/Device.h"
#include "fakes/CallLog.h"
#include "fakes/FakeDeviceParts.h"
#include "fakes/FakeSignalPath.h"

class FakeDevice : public Device {
public:
  // The parts take the log in their constructors, which works because log is declared, and so
  // built, before them.
  FakeDevice() : metronomePart(log), recorderPart(log), trackPreviewPart(log) {
    for (int i = 0; i < 4; ++i) {
      // Deck names count from zero, "deck0" to "deck3", matching the positions in paths and decks.
      auto path = std::make_shared<FakeSignalPath>(log, "deck" + std::to_string(i));
      // The same object is listed twice: paths owns it through the interface, while decks keeps a
      // plain pointer to the concrete type so that tests reach the fake's own members without a
      // cast.
      decks.push_back(path.get());
      paths.push_back(path);
    }
  }

  // Hands out the vector itself, not a copy, so a change a test makes to paths shows up at the
  // next call.
  const std::vector<std::shared_ptr<SignalPathInterface>>& signalPaths() const override { return paths; }
  // This and the next two accessors point into the fake itself, so the pointers last only as long
  // as it does.
  Metronome* metronome() override { return &metronomePart; }
  TrackPreview* trackPreview() override { return &trackPreviewPart; }
  Recorder* recorder() override { return &recorderPart; }
  bool hasListener() const override { return listenerLinked; }
  bool isInternalMixing() const override { return internalMixing; }
  double crossfaderPosition() const override { return position; }
  // Unlike the plain getters this one is logged. Both pointers are written without a check and
  // must not be null.
  void getTempoAndBeat(double* tempo, double* beat) override {
    log.record("device", "getTempoAndBeat");
    *tempo = masterTempo;
    *beat = masterBeat;
  }
  int idle() override {
    log.record("device", "idle");
    // The test picks the answer through idleResult; nothing is computed here.
    return idleResult;
  }
  // Only the frame count and the values behind tempo and barPhase are read, so those two pointers
  // must be valid. The audio buffers are left untouched, and output buffers keep whatever the
  // caller put in them.
  void process(float*, float*, float**, float**, float*, float*, float*, float*, float**, float**, float**, float**,
               float*, float*, int frames, int*, double* tempo, double* barPhase, double*, double*,
               unsigned char*) override {
    log.record("device", "process", frames, *tempo, *barPhase);
  }
  // Gives the same tempo as getTempoAndBeat() but leaves no entry in the log.
  double currentTempo() const override { return masterTempo; }
  void setInternalMixer(bool on) override {
    log.record("device", "setInternalMixer", on);
    // Also changes the answer of isTrackPreviewOnCue(), which reads this same field.
    internalMixing = on;
  }
  void setCrossfaderPosition(double x) override {
    log.record("device", "setCrossfaderPosition", x);
    // Stored exactly as given, with no clamping, so crossfaderPosition() returns what the caller
    // passed.
    position = x;
  }
  void setCrossfaderStyle(int index) override { log.record("device", "setCrossfaderStyle", index); }
  void setCrossfaderOption(bool on) override { log.record("device", "setCrossfaderOption", on); }

  void setAudioFormat(double sampleRate, int blockSize) override {
    // Leaves the rate field alone: after a call with 48000, sampleRate() still answers 44100
    // unless the test sets rate.
    log.record("device", "setAudioFormat", sampleRate, blockSize);
  }
  double sampleRate() const override { return rate; }
  void onHostTempoChanged() override { log.record("device", "onHostTempoChanged"); }
  void setHostMixing(bool on) override { log.record("device", "setHostMixing", on); }
  void setCrossfaderCuePreview(bool on) override { log.record("device", "setCrossfaderCuePreview", on); }
  void setCrossfaderTransform(bool left) override { log.record("device", "setCrossfaderTransform", left); }
  void clearCrossfaderTransform() override { log.record("device", "clearCrossfaderTransform"); }
  void setCueSplit(bool on) override { log.record("device", "setCueSplit", on); }
  void setMetronome(bool on) override { log.record("device", "setMetronome", on); }
  void setMasterDeck(int deck) override { log.record("device", "setMasterDeck", deck); }
  void setAutoMasterDeck(bool on) override { log.record("device", "setAutoMasterDeck", on); }
  // Recorded only; isQualityNormal() keeps answering from qualityNormal, which the test sets.
  void setQuality(bool normal) override { log.record("device", "setQuality", normal); }
  bool isQualityNormal() const override { return qualityNormal; }
  void setTimeStretchMode(int mode) override {
    log.record("device", "setTimeStretchMode", mode);
    // Stored as well as logged, so timeStretchMode() returns the last mode set.
    stretchMode = mode;
  }
  int timeStretchMode() const override { return stretchMode; }
  // Stays false even after setAnchorEditMode(true), which is only logged.
  bool isAnchorEditMode() const override { return false; }
  void setAnchorEditMode(bool on) override { log.record("device", "setAnchorEditMode", on); }
  void setTripletMode(int mode) override { log.record("device", "setTripletMode", mode); }
  void setAllDecksSourceOption(int option) override { log.record("device", "setAllDecksSourceOption", option); }
  void setSyncMode(int mode) override {
    // The same switch guards setDeckTouched() and setRelativeMode(). When it is off these calls
    // leave no trace, as they change no field either.
    if (recordsDeckCalls)
      log.record("device", "setSyncMode", mode);
  }
  // Independent of setSyncMode(): a test that needs another mode sets syncModeValue.
  int syncMode() const override { return syncModeValue; }
  void setSkipProtection(bool on) override { log.record("device", "setSkipProtection", on); }
  void beginTouch(int deck) override { log.record("device", "beginTouch", deck); }
  void endTouch(int deck) override { log.record("device", "endTouch", deck); }
  void setTimecodeChannel(int deck, int channel) override { log.record("device", "setTimecodeChannel", deck, channel); }
  void setExternalControl(int deck, bool on, bool force) override {
    log.record("device", "setExternalControl", deck, on, force);
  }
  void stealExternalControl(int deck, bool on) override { log.record("device", "stealExternalControl", deck, on); }
  void setFlattenTempo(int deck, bool on) override { log.record("device", "setFlattenTempo", deck, on); }
  void setCrossfaderCurve(double curve) override { log.record("device", "setCrossfaderCurve", curve); }
  void setMasterVolume(double volume) override { log.record("device", "setMasterVolume", volume); }
  void setCueVolume(double volume) override { log.record("device", "setCueVolume", volume); }
  void setCueMix(double mix) override { log.record("device", "setCueMix", mix); }
  void setDeckCrossfaderLeft(int deck, bool on) override { log.record("device", "setDeckCrossfaderLeft", deck, on); }
  void setDeckCrossfaderRight(int deck, bool on) override { log.record("device", "setDeckCrossfaderRight", deck, on); }
  void setSyncedDeck(int deck, bool on) override { log.record("device", "setSyncedDeck", deck, on); }
  // Only the deck is logged; the other two arguments are dropped, so a test cannot check them
  // here.
  void onDeckPositionChanged(int deck, int, int) override { log.record("device", "onDeckPositionChanged", deck); }
  void markDeckForResync(int deck) override { log.record("device", "markDeckForResync", deck); }
  void markSyncedDecksForResync() override { log.record("device", "markSyncedDecksForResync"); }
  void addToCueBus(int source, bool enabled, const double*, const double*, int count, int samplesToBar, double tempo,
                   bool useMasterTempo) override {
    // The two sample pointers are neither read nor logged. Their count is, so a test can check how
    // much was sent but not its content.
    log.record("device", "addToCueBus", source, enabled, count, samplesToBar, tempo, useMasterTempo);
  }
  void enableCueSource(int source) override { log.record("device", "enableCueSource", source); }
  void disableCueSource(int source) override { log.record("device", "disableCueSource", source); }
  void setPreviewOnCueBus(bool on) override { log.record("device", "setPreviewOnCueBus", on); }
  // Follows internalMixing and not setPreviewOnCueBus(), whose call is only logged.
  bool isTrackPreviewOnCue() const override { return internalMixing; }
  // The flag comes before the deck here and in the log entry, the reverse of setRelativeMode() and
  // setSyncedDeck().
  void setDeckTouched(bool touched, int deck) override {
    if (recordsDeckCalls)
      log.record("device", "setDeckTouched", touched, deck);
  }
  void setRelativeMode(int deck, bool on) override {
    if (recordsDeckCalls)
      log.record("device", "setRelativeMode", deck, on);
  }
  void instantDouble(int sourceDeck, int deck) override { log.record("device", "instantDouble", sourceDeck, deck); }
  void clearSharedCuePoints(int deck) override { log.record("device", "clearSharedCuePoints", deck); }
  void shareQuickCue(int deck, int index, int position) override {
    log.record("device", "shareQuickCue", deck, index, position);
  }
  void loadSamplerFileOnDeck(int deck, int sampler, const QString& path, bool loop) override {
    // Calls to recordText pass the text ahead of the numbers, so the path comes before deck,
    // sampler and loop although the method takes it third.
    log.recordText("device", "loadSamplerFileOnDeck", path, deck, sampler, loop);
  }
  void restoreDeckTrack(int deck) override { log.record("device", "restoreDeckTrack", deck); }
  // Does not reach recorderPart; a test that wants the recorder to look active has to arrange that
  // on the part.
  void setRecording(bool on) override { log.record("device", "setRecording", on); }
  void stopSampler(int index) override { log.record("device", "stopSampler", index); }
  void markSamplerChanged(int index) override { log.record("device", "markSamplerChanged", index); }
  // Logged under "device" only, without telling trackPreviewPart about the file.
  void setTrackPreviewFile(const QString& path) override { log.recordText("device", "setTrackPreviewFile", path); }
  void setTrackPreviewPosition(double position) override { log.record("device", "setTrackPreviewPosition", position); }
  void setRecordFile(const QString& path) override { log.recordText("device", "setRecordFile", path); }
  void setTimecodeGeneration(int input, int generation) override {
    log.record("device", "setTimecodeGeneration", input, generation);
  }
  void setTimecodeThreshold(int input, int dB) override { log.record("device", "setTimecodeThreshold", input, dB); }
  void setLeadIn(int input, int leadIn) override { log.record("device", "setLeadIn", input, leadIn); }
  void setMetronomeSample(const QString& path) override { log.recordText("device", "setMetronomeSample", path); }
  void startSamplerRecording(int index, int mode) override {
    log.record("device", "startSamplerRecording", index, mode);
  }
  void stopSamplerRecording(int index, int mode) override { log.record("device", "stopSamplerRecording", index, mode); }
  void playSampler(int index) override { log.record("device", "playSampler", index); }
  void stopSamplerAndNotify(int index) override { log.record("device", "stopSamplerAndNotify", index); }
  void setSamplerLoop(int index, bool on) override { log.record("device", "setSamplerLoop", index, on); }
  void setSamplerVolume(int index, double volume) override { log.record("device", "setSamplerVolume", index, volume); }
  void setSamplerSpeed(int index, double speed) override { log.record("device", "setSamplerSpeed", index, speed); }
  void setSamplerRecordMode(int index, int a, int b) override {
    log.record("device", "setSamplerRecordMode", index, a, b);
  }
  // The path goes ahead of the index, as in the other sampler calls that carry text.
  void loadSampler(int index, const QString& path) override { log.recordText("device", "loadSampler", path, index); }
  void saveSamplerAs(int index, const QString& path) override {
    log.recordText("device", "saveSamplerAs", path, index);
  }
  void renameSampler(int index, const QString& name) override {
    log.recordText("device", "renameSampler", name, index);
  }
  void setSamplerName(int index, const QString& name) override {
    log.recordText("device", "setSamplerName", name, index);
  }

  // Must stay declared above the parts: members are built in declaration order and destroyed in
  // reverse, so the log exists before its users and outlives the parts.
  CallLog log;
  // Not owning: each pointer is valid only while the matching entry in paths, or another holder,
  // keeps the deck alive.
  std::vector<FakeSignalPath*> decks;
  std::vector<std::shared_ptr<SignalPathInterface>> paths;
  FakeMetronome metronomePart;
  FakeRecorder recorderPart;
  FakeTrackPreview trackPreviewPart;
  // Starts linked; a test clears it to act as a device without a listener.
  bool listenerLinked = true;
  bool internalMixing = true;
  double position = 0.5;
  // Feeds both getTempoAndBeat() and currentTempo(), so the two agree.
  double masterTempo = 120.0;
  double rate = 44100.0;
  bool qualityNormal = true;
  /// Off: the calls a deck's motion makes on the audio thread are not recorded (the log allocates
  /// and locks, which tests of the audio thread's block must not count).
  bool recordsDeckCalls = true;
  int stretchMode = 0;
  double masterBeat = 0.0;
  // Changed only by the test, so idle() repeats the same answer until then.
  int idleResult = 1;
  int syncModeValue = 0;
};
