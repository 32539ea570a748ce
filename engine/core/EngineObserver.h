#pragma once
// What the audio objects of the engine report (Device, signal paths, deck sources, track decoder,
// samplers, effects, sequencer), as seen by the control nodes that turn the reports into property
// changes. Every notification has an empty default, so an observer overrides only what it needs.
//
// Conventions: a deck is an index 0 to 3, a sampler 0 to NumSamplers - 1; positions and lengths are
// frames; a const char* text lives only during the call (copy it to keep it). Threads: a
// notification runs on its sender's thread (the audio thread among others), so an override must not
// block and as a rule only sets property states.
//
// The reserved notifications keep their place and their arguments for senders still to come; no
// sender calls them yet.

class EngineObserver {
public:
  virtual ~EngineObserver() = default;

  // ---- decks: tempo, speed and external control ----------------------------------------------------
  /// The master deck's beat phase crossed quarter 0 to 3 of a beat (audio thread).
  virtual void masterBeatChanged(int /*deck*/, int /*quarter*/, double /*tempo*/, double /*beatPhase*/) {}
  virtual void relativeModeChanged(int /*deck*/, bool /*relative*/) {}
  virtual void relativeSpeedModeOff(int /*deck*/) {}
  /// Absolute timecode speed and reference speed while the deck is under external control.
  virtual void speedUpdate(int /*deck*/, int /*unused*/, double /*speed*/, double /*referenceSpeed*/) {}
  virtual void externalSpeedChanged(int /*deck*/, double /*speed*/) {}
  /// True when the deck moved again within the protection time, false when it ran out.
  virtual void skipProtectionEnded(int /*deck*/, bool /*resumed*/) {}
  virtual void speedChanged(int /*deck*/, double /*speed*/, int /*flag*/, double /*referenceSpeed*/) {}
  virtual void bpmChanged(int /*deck*/, double /*bpmAtPosition*/, int /*unused*/, double /*bpm*/) {}
  virtual void externalControlChanged(int /*deck*/, bool /*on*/) {}
  virtual void externalPlayStarted(int /*deck*/) {}
  virtual void trackEndReached(int /*deck*/) {}
  virtual void clockModeChanged(int /*deck*/, bool /*on*/) {}

  // ---- decks: track, position and analysis ---------------------------------------------------------
  virtual void positionChanged(int /*deck*/, int /*position*/, double /*barPhase*/, double /*tempo*/) {}
  virtual void trackLengthChanged(int /*deck*/, int /*length*/, double /*sampleRate*/) {}
  virtual void levelsChanged(int /*deck*/, const float* /*levels*/, int /*count*/) {}
  virtual void beatMapData(int /*deck*/, const char* /*data*/, int /*size*/) {}
  /// filePath is UTF-8.
  virtual void trackInfoChanged(int /*deck*/, const char* /*filePath*/, bool /*flag*/, bool /*looping*/) {}
  virtual void reserved18(int) {}
  virtual void reserved19(int) {}
  virtual void trackDecoded(int /*deck*/) {}
  virtual void trackUnloaded(int /*deck*/) {}

  // ---- decks: loops and cues -----------------------------------------------------------------------
  virtual void loopStartChanged(int /*deck*/, int /*position*/) {}
  virtual void loopEndChanged(int /*deck*/, int /*position*/) {}
  virtual void loopChanged(int /*deck*/) {}
  /// Quick cue index 0 to 4 stored or cleared (position -1); set is true exactly when position is
  /// not -1.
  virtual void quickCueChanged(int /*deck*/, int /*index*/, int /*position*/, bool /*set*/) {}
  virtual void quickCuesChanged(int /*deck*/) {}
  virtual void cuePointChanged(int /*deck*/, int /*position*/, bool /*flag*/) {}
  virtual void midiClockStartPendingChanged(int /*pending*/) {}
  virtual void playStateChanged(int /*deck*/, bool /*playing*/) {}

  // ---- samplers ------------------------------------------------------------------------------------
  virtual void samplerLoaded(int /*sampler*/) {}
  virtual void samplerUnloaded(int /*sampler*/) {}
  /// A recording began writing (its punch-in happened).
  virtual void samplerRecordingStarted(int /*sampler*/) {}
  virtual void samplerRecordingStopped(int /*sampler*/) {}
  virtual void samplerPositionChanged(int /*sampler*/, double /*position*/) {}
  virtual void samplerEndReached(int /*sampler*/) {}
  virtual void samplerStopped(int /*sampler*/) {}
  virtual void samplerRecordModeChanged(int /*deck*/, int /*sampler*/, int /*mode*/) {}

  // ---- mixer channels and effects ------------------------------------------------------------------
  virtual void volumeClipped(int /*deck*/, bool /*clipped*/) {}
  virtual void volumeMeter(int /*deck*/, double /*level*/) {}
  virtual void effectChainStateChanged(int /*deck*/, int /*place*/, bool /*notChained*/) {}
  virtual void effectValueChanged(int /*deck*/, int /*place*/, double /*value*/) {}
  virtual void effectKnobLabelChanged(int /*deck*/, int /*place*/, const char* /*text*/) {}
  virtual void effectKnobToolTipChanged(int /*deck*/, int /*place*/, const char* /*text*/) {}
  virtual void effectKnobValueTextChanged(int /*deck*/, int /*place*/, const char* /*text*/) {}
  virtual void effectButtonLabelChanged(int /*deck*/, int /*place*/, const char* /*text*/) {}
  virtual void effectButtonToolTipChanged(int /*deck*/, int /*place*/, const char* /*text*/) {}

  // ---- VST effects ---------------------------------------------------------------------------------
  virtual void vstVisibilityChanged(int /*deck*/, bool /*visible*/) {}
  virtual void vstWindowActiveChanged(int /*deck*/, bool /*active*/) {}
  virtual void vstHostStarted(int /*deck*/) {}
  virtual void vstHostFinished(int /*deck*/, bool /*crashed*/) {}
  virtual void setVstLearned(int /*deck*/, int /*index*/, double /*value*/) {}
  virtual void vstParameterTracked(int /*deck*/, int /*index*/, double /*value*/) {}
  /// The five fields of a key event typed in a plug-in window.
  virtual void vstKeyTriggered(int /*field0*/, int /*field1*/, int /*field2*/, int /*field3*/, int /*field4*/) {}
  virtual void vstCapsLockTriggered(int /*state*/) {}

  // ---- master section, sync and engine -------------------------------------------------------------
  virtual void masterLevelChanged(double /*level*/) {}
  virtual void cueLevelChanged(double /*level*/) {}
  /// The master or cue output's limiter started (non-zero) or stopped limiting.
  virtual void masterLimiterChanged(int /*limiting*/) {}
  virtual void cueLimiterChanged(int /*limiting*/) {}
  virtual void recordingAborted() {}
  virtual void reserved59(int) {}
  virtual void syncStateChanged(int /*deck*/, bool /*synced*/, bool /*isMaster*/) {}
  virtual void syncModeChanged(int /*mode*/) {}
  virtual void reserved62(double, double) {}
  virtual void panelQuitRequested() {}
  virtual void masterTempoChanged(double /*bpm*/) {}
  virtual void reserved65(int, int) {}
  /// The MIDI clock input received a stop: the external master stopped (the MIDI input thread).
  virtual void externalMasterStopped() {}
  virtual void calibrationDataChanged(int /*deck*/, double /*a*/, double /*b*/, double /*c*/) {}
  virtual void analysisProgress(double /*fraction*/) {}
  virtual void trackPreviewPositionChanged(double /*position*/, double /*fraction*/) {}
  virtual void beatGridChanged(int /*deck*/) {}
  virtual void recordingTimeChanged(unsigned /*frames*/) {}
  virtual void masterDeckChanged(int /*deck*/) {}
  /// The frames a key-locked deck played through its basic reader because the stretcher had not
  /// rendered them in time, counted since the deck was made (its pitch jumps there).
  virtual void keyLockLateFramesChanged(int /*deck*/, long long /*frames*/) {}
};
