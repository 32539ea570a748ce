#pragma once
// The facade's forwarder for one deck: the control nodes drive the deck's transport, wheel, tempo,
// beat grid, cues and loops through it. Most calls go to the deck's SignalPathInterface; touch and timecode
// calls go to the Device with the deck's index. setKey turns semitones into a pitch ratio; the rest
// pass their arguments unchanged. Texts come in as UTF-8.
//
// Threads: see EngineWrapper.

#include "engine/facade/DeviceForwarder.h"

class DeckWrapper : public DeviceForwarder {
public:
  explicit DeckWrapper(int deck) : _deck(deck) {}

  int deckIndex() const { return _deck; }

  // ---- transport and position --------------------------------------------------------------------
  /// Loads a track (UTF-8 path); an empty path unloads.
  void load(const char* path, int option);
  void play();
  void pause();
  void seekBackward(bool pressed);
  void seekForward(bool pressed);
  void offsetPhaseForward(bool pressed);
  void offsetPhaseBackward(bool pressed);
  void setPosition(int frame);
  /// The position of the beat nearest to the current position; 0 without a Device.
  int nowLinePosition();

  // ---- wheel, scratch and nudge --------------------------------------------------------------------
  void scratchMove(double delta);
  void setWheelSpeed(int source, double speed);
  void setPlatterRunning(bool running);
  void setScratchEnabled(bool enabled);
  void releaseWheel();
  void setWheelMotion(bool active, double a, double b);
  void nudge(bool forward, bool phaseOnly);
  void resyncPosition();
  void instantDouble(int sourceDeck);
  void prepareDoubling();
  void setMotionMode(int mode);

  // ---- tempo and beat grid -------------------------------------------------------------------------
  void setKeyLock(bool on);
  void setRelativeMode(bool on);
  /// Pitch in semitones: the signal path gets the ratio 2^(semitones / 12).
  void setKey(double semitones);
  void setSpeed(double speed, bool matchBpm, int option);
  /// 0 without a Device.
  int resetTempo();
  void setTempoMultiplier(double factor, int a, int b);
  void moveBeatAnchor(int anchor, int position);
  void addAnchorAtNowLine(int position, int target);
  void setBeatAnchor(int position, bool set);
  void jumpBackFourBeats(bool on);
  void sendBeatMap(int option, int count);
  void shiftBeatGrid(int offset);
  void clearTempoOverride();
  void setQuantizeTo16th(bool on);
  void setPlayFlag(bool on);

  // ---- cues and loops ------------------------------------------------------------------------------
  void setCuePoint(bool snap);
  void clearCuePoints(bool keepMainCue);
  void jumpToQuickCue(int index);
  void setQuickCue(int index, bool snap);
  void setLoop(bool on);
  void loopIn(bool on);
  void loopOut(bool on);
  void setBeatLoop(double beats, bool a, bool b);
  void setLoopFactor(double factor, bool a, bool b);

  // ---- Device operations for this deck -------------------------------------------------------------
  void beginTouch();
  void endTouch();
  void setTimecodeChannel(int channel);
  void setExternalControl(bool on, bool force);
  void stealExternalControl(bool on);
  void flattenTempo(bool on);

private:
  template <class Call>
  void _forward(Call call) const {
    if (SignalPathInterface* path = lockSignalPath(_deck))
      call(*path);
  }

  const int _deck;
};
