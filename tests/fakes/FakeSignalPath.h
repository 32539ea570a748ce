/*
 * Lets a test drive code that talks to a signal path and then check which calls arrived and with
 * which arguments. Control calls go in as log entries, and answers come out of public fields the
 * test sets. A setter mostly leaves the matching field alone, so play() does not make isPlaying()
 * true. The exceptions are setSpeed, setSyncMaster, setSynced and clearChangeFlags, which change
 * what later queries answer. Audio runs through process, which fills the buffers, can forward them
 * to a Device's cue bus, and counts the block.
 */
#pragma once
// A recording stand-in for one deck's signal path: every control call lands in the shared CallLog
// under the path's name ("deck0" to "deck3"); queries answer the public fields. The calls the
// Device's block makes (audio thread) log nothing, so a block allocates and locks nothing: process
// writes the constant output into the pair, the timing queries answer the scripted values, and the
// synced and sync-master flags are atomics the block sets.

#include <atomic>
#include <memory>

#include "engine/audio/Device.h"
#include "engine/signalpath/SignalPathInterface.h"
#include "fakes/CallLog.h"

// Apart from the four atomics, the fields are plain and carry no synchronisation, so a test writes
// them only while no block is running.
class FakeSignalPath : public SignalPathInterface {
public:
  // The log is held by reference and must outlive this object. The name is moved into a member, so
  // entries do not depend on the caller's string.
  FakeSignalPath(CallLog& log, std::string name) : _log(log), _name(std::move(name)) {}

  // trackFile and trackReady keep their values, so a test that wants the deck to look loaded sets
  // both itself.
  void load(const QString& path, int option) override { _log.recordText(_name, "load", path, option); }
  void endLoads() override {}
  void play() override { _log.record(_name, "play"); }
  void pause() override { _log.record(_name, "pause"); }
  void seekBackward(bool pressed) override { _log.record(_name, "seekBackward", pressed); }
  void seekForward(bool pressed) override { _log.record(_name, "seekForward", pressed); }
  void offsetPhaseForward(bool pressed) override { _log.record(_name, "offsetPhaseForward", pressed); }
  void offsetPhaseBackward(bool pressed) override { _log.record(_name, "offsetPhaseBackward", pressed); }
  // nowLine is not moved: after setPosition(5000), nowLinePosition still answers 0 unless the test
  // has set the field.
  void setPosition(int frame) override { _log.record(_name, "setPosition", frame); }
  // Unlike isPlaying, this query is logged, so a test that compares the whole log must expect an
  // entry for each read.
  int nowLinePosition() override {
    _log.record(_name, "nowLinePosition");
    return nowLine;
  }
  bool isPlaying() override { return playing; }
  void scratchMove(double delta) override { _log.record(_name, "scratchMove", delta); }
  void setWheelSpeed(int source, double speed) override { _log.record(_name, "setWheelSpeed", source, speed); }
  void setPlatterRunning(bool running) override { _log.record(_name, "setPlatterRunning", running); }
  void setScratchEnabled(bool enabled) override { _log.record(_name, "setScratchEnabled", enabled); }
  void setWheelMotion(bool active, double a, double b) override { _log.record(_name, "setWheelMotion", active, a, b); }
  void setMotionMode(int mode) override { _log.record(_name, "setMotionMode", mode); }
  void nudge(bool forward, bool phaseOnly) override { _log.record(_name, "nudge", forward, phaseOnly); }
  void resyncPosition() override { _log.record(_name, "resyncPosition"); }
  void releaseWheel() override { _log.record(_name, "releaseWheel"); }
  void instantDouble(int sourceDeck) override { _log.record(_name, "instantDouble", sourceDeck); }
  void prepareDoubling() override { _log.record(_name, "prepareDoubling"); }
  void setKeyLock(bool on) override { _log.record(_name, "setKeyLock", on); }
  void setRelativeMode(bool on) override { _log.record(_name, "setRelativeMode", on); }
  void setPitch(double ratio) override { _log.record(_name, "setPitch", ratio); }
  void setQuantizeTo16th(bool on) override { _log.record(_name, "setQuantizeTo16th", on); }
  void setPlayFlag(bool on) override { _log.record(_name, "setPlayFlag", on); }
  // Keeps the ratio as well, so after a call with 1.05 getSpeed answers 1.05. bpm is not scaled by
  // it: getCurrentBpm and getEffectiveBpm still answer the scripted 120.
  void setSpeed(double ratio, bool matchBpm, int option) override {
    _log.record(_name, "setSpeed", ratio, matchBpm, option);
    speed = ratio;
  }
  // The answer is scripted in resetTempoResult. speed is not put back to 1.0, so getSpeed keeps
  // the last ratio given to setSpeed.
  int resetTempo() override {
    _log.record(_name, "resetTempo");
    return resetTempoResult;
  }
  void clearTempoOverride() override { _log.record(_name, "clearTempoOverride"); }
  void setTempoMultiplier(double factor, int a, int b) override {
    _log.record(_name, "setTempoMultiplier", factor, a, b);
  }
  void moveBeatAnchor(int anchor, int position) override { _log.record(_name, "moveBeatAnchor", anchor, position); }
  void addAnchorAtNowLine(int position, int target) override {
    _log.record(_name, "addAnchorAtNowLine", position, target);
  }
  void setBeatAnchor(int position, bool set) override { _log.record(_name, "setBeatAnchor", position, set); }
  void shiftBeatGrid(int offset) override { _log.record(_name, "shiftBeatGrid", offset); }
  void jumpBackFourBeats(bool on) override { _log.record(_name, "jumpBackFourBeats", on); }
  void sendBeatMap(int option, int count) override { _log.record(_name, "sendBeatMap", option, count); }
  void onAnchorEditModeChanged(bool on) override { _log.record(_name, "onAnchorEditModeChanged", on); }
  // The answer is fixed, so a caller's branch for false cannot be reached through this fake.
  bool updateTempoFollow() override {
    _log.record(_name, "updateTempoFollow");
    return true;
  }
  void setClockMode(bool on) override { _log.record(_name, "setClockMode", on); }
  void setTripletMode(int mode) override { _log.record(_name, "setTripletMode", mode); }
  void setCuePoint(bool snap) override { _log.record(_name, "setCuePoint", snap); }
  void clearCuePoints(bool keepMainCue) override { _log.record(_name, "clearCuePoints", keepMainCue); }
  void jumpToQuickCue(int index) override { _log.record(_name, "jumpToQuickCue", index); }
  void setQuickCue(int index, bool snap) override { _log.record(_name, "setQuickCue", index, snap); }
  void setLoop(bool on) override { _log.record(_name, "setLoop", on); }
  void loopIn(bool on) override { _log.record(_name, "loopIn", on); }
  void loopOut(bool on) override { _log.record(_name, "loopOut", on); }
  void setBeatLoop(double beats, bool a, int b) override { _log.record(_name, "setBeatLoop", beats, a, b); }
  void setLoopFactor(double factor, bool a, bool b) override { _log.record(_name, "setLoopFactor", factor, a, b); }
  void setEqGain(double dB) override { _log.record(_name, "setEqGain", dB); }
  void setVolume(double volume) override { _log.record(_name, "setVolume", volume); }
  void setGainKill(bool on) override { _log.record(_name, "setGainKill", on); }
  void setPfl(bool on) override { _log.record(_name, "setPfl", on); }
  void setEqLow(double dB) override { _log.record(_name, "setEqLow", dB); }
  void setEqMid(double dB) override { _log.record(_name, "setEqMid", dB); }
  void setEqHigh(double dB) override { _log.record(_name, "setEqHigh", dB); }
  void setEqLowKill(bool on) override { _log.record(_name, "setEqLowKill", on); }
  void setEqMidKill(bool on) override { _log.record(_name, "setEqMidKill", on); }
  void setEqHighKill(bool on) override { _log.record(_name, "setEqHighKill", on); }
  // The entry puts the type first and the place after it, the reverse of the parameters, because
  // recordText is given its text before the numbers. An expected entry has to follow that order.
  void setEffect(int place, const QString& type) override { _log.recordText(_name, "setEffect", type, place); }
  void setEffectKnob(int place, int knob, double value) override {
    _log.record(_name, "setEffectKnob", place, knob, value);
  }
  void setEffectButton(int place, int button, int value) override {
    _log.record(_name, "setEffectButton", place, button, value);
  }
  void setEffectTap(int place, double value) override { _log.record(_name, "setEffectTap", place, value); }
  void setEffectMix(int place, double value) override { _log.record(_name, "setEffectMix", place, value); }
  void setEffectEnabled(int place, bool on) override { _log.record(_name, "setEffectEnabled", place, on); }
  void setEffectSendMode(int place, bool send) override { _log.record(_name, "setEffectSendMode", place, send); }
  void setEffectRackDefaultMode(bool on) override { _log.record(_name, "setEffectRackDefaultMode", on); }
  void setFxBypassed(bool on) override { _log.record(_name, "setFxBypassed", on); }
  // The name is built from the index, so 3 gives "Parameter 3" and a test can tell which index a
  // name was asked for.
  QString vstParameterName(int index) override {
    _log.record(_name, "vstParameterName", index);
    return QString("Parameter %1").arg(index);
  }
  void setVstVisible(bool visible) override { _log.record(_name, "setVstVisible", visible); }
  // indexText turns the list into one text, so the whole selection is checked as a single entry.
  void setVstTrackedParameters(const QList<int>& indexes) override {
    _log.recordText(_name, "setVstTrackedParameters", indexText(indexes));
  }
  // out is written unconditionally and must point to a valid char.
  void isVstWindowActive(char* out) override {
    _log.record(_name, "isVstWindowActive");
    *out = windowActive;
  }
  void setVstWindowAllowed(int allowed) override { _log.record(_name, "setVstWindowAllowed", allowed); }
  // The caller gets a share in the effect, so it lives on while held even if the test resets
  // vstSlot. The answer is null until the test fills the field.
  std::shared_ptr<Effect> vstSlotEffect() override { return vstSlot; }

  // Overwrites the pair instead of mixing into it, so what the buffers held before is lost. The
  // two input pointers are ignored and may be null. With frames at 0 no sample is written, yet the
  // block is still counted.
  void process(double* left, double* right, const float*, const float*, int frames) override {
    for (int k = 0; k < frames; ++k) {
      left[k] = output;
      right[k] = output;
    }
    // Runs after the fill, so the cue bus is given this block's samples and not the former content
    // of the buffers. pfl is the field the test sets; setPfl only logs and does not open this
    // branch.
    if (cueDevice && pfl)
      cueDevice->addToCueBus(cueSource, true, left, right, frames, cueSamplesToBar, cueTempo, cueMasterTempo);
    // Relaxed order is enough for a bare count. It does not publish other writes, so a raised
    // count alone does not make plain fields written by the block's thread visible to the test.
    blocks.fetch_add(1, std::memory_order_relaxed);
  }
  // The timing is dropped; getBarPhase and the tempo queries go on answering the scripted values.
  void setMasterTiming(double, double, bool) override {}
  // Changes neither speed nor barPhase, so a caller that measures the phase again finds it
  // unchanged until the test moves it.
  void syncToMaster(double tempo, double barPhase, int mode, bool tempoOnly, bool instant, bool periodic) override {
    _log.record(_name, "syncToMaster", tempo, barPhase, mode, tempoOnly, instant, periodic);
  }
  // Becoming master ends following: with synced true, a call with true leaves syncMaster true and
  // synced false. A call with false leaves synced alone, so giving up the master role does not
  // restore an earlier sync.
  void setSyncMaster(bool on) override {
    _log.record(_name, "setSyncMaster", on);
    syncMaster = on;
    if (on)
      synced = false;
  }
  // Leaves syncMaster as it is and makes no entry, so a test checks the flag itself.
  void setSynced(bool on) override { synced = on; }
  bool isSynced() override { return synced; }
  double getSpeed() override { return speed; }
  // The tempo is dropped; only the count in flattened shows that the call came.
  void followMasterTempo(double) override { flattened.fetch_add(1, std::memory_order_relaxed); }
  // Stays at 1.0 whatever ratio setSpeed has stored.
  double getRelativeSpeed() override { return 1.0; }
  // inShortLoop is only ever set to true and never cleared, so the caller must initialise it to
  // false. The returned phase is the same with or without loopAware.
  double getBarPhase(bool loopAware, bool* inShortLoop) override {
    if (loopAware && inShortLoop && shortLoop)
      *inShortLoop = true;
    return barPhase;
  }
  int getActiveLoopLength(int, bool) override { return activeLoopLength; }
  // Shares its field with getEffectiveBpm, so the two cannot be scripted apart; getTrackBpm has
  // its own.
  double getCurrentBpm() override { return bpm; }
  double getEffectiveBpm() override { return bpm; }
  double getTrackBpm() override { return trackBpm; }
  // Both pointers must be valid. The coming beat gets the same bpm as the current one, so within
  // one answer the tempo looks constant.
  void getNextBeatInfo(double* nextBpm, double* framesToNextBeat) override {
    *nextBpm = bpm;
    *framesToNextBeat = framesToBeat;
  }
  bool hasPositionJumped() override { return jumped; }
  bool hasClockModeChanged() override { return clockModeChanged; }
  // A scripted jump or clock mode change is reported at every query until this call, and the test
  // must set it again to script another.
  void clearChangeFlags() override { jumped = clockModeChanged = false; }
  bool isScratchActive() override { return scratching; }
  bool isWheelHeld() override { return wheelHeld; }
  bool isFreeRunning() override { return freeRunning; }
  bool isSeeking() override { return false; }
  // The values go in by position, so their order must match what DeckReadings expects. fader is
  // the scripted field and does not follow setVolume.
  DeckReadings readings() override { return DeckReadings{fader, clockMode, reacquiring}; }
  bool isTrackReady() override { return trackReady; }
  QString getTrackFile() override { return trackFile; }
  // As with load, getTrackFile does not answer this file unless the test sets trackFile.
  void loadFromState(const QString& file) override { _log.recordText(_name, "loadFromState", file); }
  void applyRelativeMode(bool on) override { _log.record(_name, "applyRelativeMode", on); }
  void setSourceOption(int option) override { _log.record(_name, "setSourceOption", option); }
  void clearCuePointsLocally() override { _log.record(_name, "clearCuePointsLocally"); }
  void setQuickCueAt(int index, int position) override { _log.record(_name, "setQuickCueAt", index, position); }
  // The path is logged ahead of the sampler number here too, so sampler 1 with loop on reads as
  // path, 1, true.
  void loadSamplerFile(int sampler, const QString& path, bool loop) override {
    _log.recordText(_name, "loadSamplerFile", path, sampler, loop);
  }
  void restoreDeckTrack() override { _log.record(_name, "restoreDeckTrack"); }
  void setTimecodeGeneration(int generation) override { _log.record(_name, "setTimecodeGeneration", generation); }
  void setTimecodeThreshold(int dB) override { _log.record(_name, "setTimecodeThreshold", dB); }
  void setLeadIn(int leadIn) override { _log.record(_name, "setLeadIn", leadIn); }
  void setControlInput(int input) override { _log.record(_name, "setControlInput", input); }
  void resetSpeedState() override { _log.record(_name, "resetSpeedState"); }
  void setExternalControl(bool on, bool relative, bool steal) override {
    _log.record(_name, "setExternalControl", on, relative, steal);
  }
  void setExternalControlRequested(bool on) override { _log.record(_name, "setExternalControlRequested", on); }
  void setSkipProtection(double amount) override { _log.record(_name, "setSkipProtection", amount); }
  void idle() override {}
  void setSampleRate(double rate) override { _log.record(_name, "setSampleRate", rate); }
  void setBlockSize(int frames) override { _log.record(_name, "setBlockSize", frames); }

  int nowLine = 0;
  bool playing = false;
  // The block's scripted answers (set by the test between blocks).
  double output = 0.0;
  double fader = 1.0;
  double barPhase = 0.0;
  double bpm = 120.0;
  double trackBpm = -1.0;
  double speed = 1.0;
  double framesToBeat = 0.0;
  int activeLoopLength = -1;
  bool clockMode = false, clockModeChanged = false, reacquiring = false, jumped = false;
  bool wheelHeld = false, freeRunning = false, scratching = false, shortLoop = false;
  // Starts false, so code that asks isTrackReady sees a deck without a ready track until the test
  // changes this.
  bool trackReady = false;
  QString trackFile;
  // With pfl and a device, each block is sent to its cue bus as source cueSource with these values.
  Device* cueDevice = nullptr;
  bool pfl = false;
  int cueSource = 0;
  int cueSamplesToBar = 0;
  double cueTempo = 0.0;
  bool cueMasterTempo = false;
  // Written by the Device (audio or control thread), read by the test.
  std::atomic<bool> synced{false}, syncMaster{false};
  // blocks counts the process calls and flattened the followMasterTempo calls. Neither is reset
  // here, so a test over several phases compares with an earlier reading.
  std::atomic<int> blocks{0}, flattened{0};
  int resetTempoResult = 0;
  char windowActive = 0;
  std::shared_ptr<Effect> vstSlot;

private:
  CallLog& _log;
  std::string _name;
};
