#pragma once
// A stand-in for a playable source. The control calls (loading, transport, cues, loops, beat grid,
// speed) land in the CallLog under the name "source"; load with its path as text and the flags and
// tempo as numbers. What the audio thread calls (readBlock and the queries) logs nothing and
// answers the public fields, so a block through it allocates and locks nothing: readBlock writes
// `output` into both channels (as the amplitude of a sine of `sineHz` at 44.1 kHz when that is set)
// and, while playing, advances the position. The timecode follower's
// calls (applyExternalControl, setDeckEngineHold) are logged too unless `logMotion` is off; the last
// target stays in the public fields either way, and `onRead` (when set) sees every readBlock's length.
//
// A source made with a Graveyard reports its end there: the save-analysis flag it had and whether
// it was destroyed on the thread the graveyard forbids (the audio thread of a test).

#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

#include "engine/sources/TimeStretchableAudioSource.h"
#include "fakes/CallLog.h"

/// Where fake sources report their destruction.
struct FakeSourceGraveyard {
  std::atomic<int> destroyed{0};
  std::atomic<int> destroyedSaving{0};
  std::atomic<int> destroyedOnForbiddenThread{0};
  /// Set by the thread that must never destroy a source.
  std::atomic<std::thread::id> forbiddenThread{};
};

class FakeTimeStretchableAudioSource : public TimeStretchableAudioSource {
public:
  explicit FakeTimeStretchableAudioSource(CallLog& log, FakeSourceGraveyard* graveyard = nullptr, int deck = -1)
      : deck(deck), _log(log), _graveyard(graveyard) {}
  ~FakeTimeStretchableAudioSource() override {
    if (!_graveyard)
      return;
    _graveyard->destroyed.fetch_add(1);
    if (saveAnalysis.load())
      _graveyard->destroyedSaving.fetch_add(1);
    if (std::this_thread::get_id() == _graveyard->forbiddenThread.load())
      _graveyard->destroyedOnForbiddenThread.fetch_add(1);
    _log.recordText("source", "destroyed", fileName, saveAnalysis.load());
  }

  // ---- loading ----
  void load(const QString& path, bool sampleMode, double bpm, bool threaded, bool samplerFile) override {
    _log.recordText("source", "load", path, sampleMode, bpm, threaded, samplerFile);
    fileName = path;
    loadOption = samplerFile;
  }
  bool getLoadOption() override { return loadOption; }
  void setSaveAnalysis(bool save) override { saveAnalysis.store(save); }
  void detachFromDeck() override { deck = -1; }
  void endLoad() override {}
  QString getFileName() override { return fileName; }
  bool isFullyDecoded() override { return fullyDecoded.load(); }
  void savePeakFile() override { _log.record("source", "savePeakFile"); }
  void idle() override {}
  void setSampleRate(double rate) override { _log.record("source", "setSampleRate", rate); }
  double getSampleRate() override { return trackSampleRate.load(); }

  // ---- rendering and transport ----
  void readBlock(double* left, double* right, int frames) override {
    if (onRead)
      onRead(frames);
    const double hz = sineHz.load();
    if (hz > 0.0) {
      for (int i = 0; i < frames; ++i, ++_sineFrame)
        left[i] = right[i] = output.load() * std::sin(2.0 * M_PI * hz * double(_sineFrame) / 44100.0);
    } else {
      std::fill(left, left + frames, output.load());
      std::fill(right, right + frames, output.load());
    }
    if (playing.load())
      position.fetch_add(frames);
  }
  void play() override {
    _log.record("source", "play");
    playing = true;
  }
  void stop() override {
    _log.record("source", "stop");
    playing = false;
  }
  bool isPlaying() override { return playing.load(); }
  int getPosition() override { return position.load(); }
  int getTotalLength() override { return length.load(); }
  void setPosition(int frame, int flags) override {
    _log.record("source", "setPosition", frame, flags);
    position = std::max(0, std::min(frame, length.load()));
  }
  void seekTo(int frame) override {
    _log.record("source", "seekTo", frame);
    position = frame;
  }
  void alignPosition(int frame) override {
    if (!quiet.load())
      _log.record("source", "alignPosition", frame);
    position = frame;
  }
  void startSeekForward() override { _log.record("source", "startSeekForward"); }
  void stopSeekForward() override { _log.record("source", "stopSeekForward"); }
  void startSeekBackward() override { _log.record("source", "startSeekBackward"); }
  void stopSeekBackward() override { _log.record("source", "stopSeekBackward"); }
  bool isSeeking() override { return false; }
  void notifyPositionAndTempo(double trackBpm, double) override { reportedTrackBpm = trackBpm; }

  // ---- wheel, motion and pitch ----
  void scratchMove(double delta) override { _log.record("source", "scratchMove", delta); }
  void setWheelSpeed(int wheel, double speed) override { _log.record("source", "setWheelSpeed", wheel, speed); }
  void setPlatterRunning(bool running) override { _log.record("source", "setPlatterRunning", running); }
  void setScratchEnabled(bool enabled) override { _log.record("source", "setScratchEnabled", enabled); }
  void releaseWheel() override { _log.record("source", "releaseWheel"); }
  void setWheelMotion(int active, double a, double b) override {
    _log.record("source", "setWheelMotion", active, a, b);
  }
  void nudge(bool forward, bool phaseOnly) override { _log.record("source", "nudge", forward, phaseOnly); }
  void resyncPosition() override { _log.record("source", "resyncPosition"); }
  void setMotionMode(int mode) override { _log.record("source", "setMotionMode", mode); }
  bool isScratchActive() override { return false; }
  bool isWheelHeld() override { return wheelHeld.load(); }
  bool isFreeRunning() override { return false; }
  bool isReportingTimecodeJump() override { return false; }
  void setKeyLock(bool on) override { _log.record("source", "setKeyLock", on); }
  void setPitch(double ratio) override { _log.record("source", "setPitch", ratio); }
  void setQuantizeTo16th(bool on) override { _log.record("source", "setQuantizeTo16th", on); }

  // ---- speed and tempo ----
  double getSpeed() override { return speed.load(); }
  void setSpeed(double value, int reason, bool force, int inLoop) override {
    if (!quiet.load())
      _log.record("source", "setSpeed", value, reason, force, inLoop);
    speed = value;
  }
  void setReferenceSpeed(double value) override {
    if (!quiet.load())
      _log.record("source", "setReferenceSpeed", value);
    referenceSpeed = value;
  }
  double getReferenceSpeed() override { return referenceSpeed.load(); }
  void setMasterTiming(double, double, int) override {}
  void setTempoMultiplier(double factor, int a, bool b) override {
    _log.record("source", "setTempoMultiplier", factor, a, b);
  }
  void resetTempo() override { _log.record("source", "resetTempo"); }
  void resetSpeedState() override { _log.record("source", "resetSpeedState"); }
  void applyReferenceSpeed() override { _log.record("source", "applyReferenceSpeed"); }
  void restoreNormalSpeed() override { _log.record("source", "restoreNormalSpeed"); }
  double getBpm() override { return bpm.load(); }
  double getDetectedBpm() override { return detectedBpm.load() > 0.0 ? detectedBpm.load() : bpm.load(); }
  double getCurrentBpm() override { return currentBpm.load(); }
  double getBpmAt(int) override { return currentBpm.load(); }
  double getCurrentBeatLength(bool* valid) override {
    if (valid)
      *valid = beatLength.load() > 0.0;
    return beatLength.load();
  }
  double getBarPhase(bool, bool*) override { return barPhase.load(); }
  int getBarStartPosition() override { return barStart.load(); }
  int getNextBarPosition() override { return barStart.load() + static_cast<int>(4.0 * beatLength.load()); }
  int getBeatIndexAt(int) override { return beatIndex.load(); }
  int getNearestBeatPosition() override { return nearestBeat.load(); }
  int nextGridPosition(int at, int origin, int beat) override {
    const int step = beat / 4;
    return step < 1 ? 0 : origin + ((at - origin) / step + 1) * step;
  }
  void beginExternalControl() override { _log.record("source", "beginExternalControl"); }
  void endExternalControl() override { _log.record("source", "endExternalControl"); }

  // ---- following a record ----
  void applyExternalControl(double target, double speedValue, double speedScale, double rawSpeed, double frames,
                            bool relative, bool skipHold, bool resync) override {
    if (logMotion.load())
      _log.record("source", "applyExternalControl", target, speedValue, speedScale, rawSpeed, frames, relative,
                  skipHold, resync);
    externalTarget = target;
    externalSpeed = speedValue * speedScale;
    externalRelative = relative;
    externalCalls.fetch_add(1);
  }
  int secondsToPosition(double seconds) override {
    return static_cast<int>(seconds * trackSampleRate.load()) + beatMapShift.load();
  }
  void setDeckEngineHold(bool hold) override {
    if (logMotion.load())
      _log.record("source", "setDeckEngineHold", hold);
  }

  // ---- cues ----
  void setMainCue() override { _log.record("source", "setMainCue"); }
  void setMainCueSnapped() override { _log.record("source", "setMainCueSnapped"); }
  void clearCuePoints(bool keepMainCue) override { _log.record("source", "clearCuePoints", keepMainCue); }
  int setQuickCue(int index, bool snap) override {
    _log.record("source", "setQuickCue", index, snap);
    return position.load();
  }
  void setQuickCueAt(int index, int at) override { _log.record("source", "setQuickCueAt", index, at); }
  void jumpToQuickCue(int index) override { _log.record("source", "jumpToQuickCue", index); }

  // ---- loops ----
  void setLoop(bool on) override { _log.record("source", "setLoop", on); }
  void setLoopActive(bool active, bool jump) override {
    _log.record("source", "setLoopActive", active, jump);
    loopActive = active;
  }
  bool isLoopActive() override { return loopActive.load(); }
  int getLoopIn() override { return loopIn.load(); }
  int getLoopOut() override { return loopOut.load(); }
  void setLoopInSnapped() override { _log.record("source", "setLoopInSnapped"); }
  void setLoopInAtPosition() override { _log.record("source", "setLoopInAtPosition"); }
  void setLoopOutSnapped() override { _log.record("source", "setLoopOutSnapped"); }
  void setLoopOutAtPosition() override { _log.record("source", "setLoopOutAtPosition"); }
  void scaleLoop(double factor, int a, int b) override { _log.record("source", "scaleLoop", factor, a, b); }
  void setBeatLoop(double beats, int resize, bool snap) override {
    _log.record("source", "setBeatLoop", beats, resize, snap);
  }
  void setBeatLoopVariant(double beats, int a) override { _log.record("source", "setBeatLoopVariant", beats, a); }

  // ---- beat grid ----
  void shiftBeatGrid(int offset) override { _log.record("source", "shiftBeatGrid", offset); }
  void clearTempoOverride() override { _log.record("source", "clearTempoOverride"); }
  void moveBeatAnchor(int anchor, int at) override { _log.record("source", "moveBeatAnchor", anchor, at); }
  void setBeatAnchor(int at, bool set) override { _log.record("source", "setBeatAnchor", at, set); }
  void serializeBeatMap(int a, int count) override { _log.record("source", "serializeBeatMap", a, count); }
  void jumpBackFourBeats(bool pressed, double value) override {
    _log.record("source", "jumpBackFourBeats", pressed, value);
  }

  // ---- the scripted answers (the block reads them on the audio thread) ----
  int deck;
  QString fileName;  // set by load (engine thread)
  bool loadOption = false;
  std::atomic<bool> saveAnalysis{true};
  std::atomic<double> output{0.0};
  std::atomic<double> sineHz{0.0};
  std::atomic<bool> playing{false};
  std::atomic<bool> fullyDecoded{false};
  std::atomic<int> position{0};
  std::atomic<int> length{441000};
  std::atomic<double> speed{1.0}, referenceSpeed{1.0};
  std::atomic<double> bpm{-1.0}, currentBpm{-1.0};
  // What the beat detector found, where a test has the user correct it into bpm; otherwise bpm.
  std::atomic<double> detectedBpm{-1.0};
  // The track BPM of the last notifyPositionAndTempo.
  std::atomic<double> reportedTrackBpm{0.0};
  std::atomic<double> beatLength{0.0};
  std::atomic<double> barPhase{0.0};
  std::atomic<int> barStart{0}, beatIndex{0}, nearestBeat{0};
  std::atomic<bool> loopActive{false};
  std::atomic<int> loopIn{0}, loopOut{0};
  // Set: the sync step's calls (setSpeed, setReferenceSpeed, alignPosition) log nothing either, so a
  // counted audio-thread run of the sync step counts only the signal path's own work.
  std::atomic<bool> quiet{false};
  std::atomic<bool> wheelHeld{false};
  std::atomic<double> trackSampleRate{44100.0};
  /// Added to the plain frame of secondsToPosition, as a beat map would move it.
  std::atomic<int> beatMapShift{0};
  std::atomic<bool> logMotion{true};
  // The last applyExternalControl: target, speed × scale, relative; and how many there were.
  std::atomic<double> externalTarget{0.0}, externalSpeed{0.0};
  std::atomic<bool> externalRelative{false};
  std::atomic<int> externalCalls{0};
  std::function<void(int frames)> onRead;

private:
  CallLog& _log;
  FakeSourceGraveyard* _graveyard;
  long long _sineFrame = 0;  // readBlock's (the audio thread), only while sineHz is set
};
