#pragma once
// What the timecode follower hands a deck source while a record drives the deck: one playback target
// per chunk, the beat-mapped conversion of record time into track frames, and the release of the deck
// engine's hold. A deck source that can follow a record implements it beside its
// TimeStretchableAudioSource face; the signal path finds it on the source it holds.
//
// Threads: every operation runs on the audio thread, inside the signal path's block, and must neither
// allocate nor lock.

class DeckExternalMotion {
public:
  virtual ~DeckExternalMotion() = default;

  /// One chunk's target, taking effect in the next readBlock: the playback speed becomes
  /// speed × speedScale; targetPosition (track frames) is followed unless relative is set; rawSpeed is
  /// the record's unscaled speed, frames the chunk's length; skipHold and resync as the follower decides.
  virtual void applyExternalControl(double targetPosition, double speed, double speedScale, double rawSpeed,
                                    double frames, bool relative, bool skipHold, bool resync) = 0;
  /// The track frame at seconds of the track's nominal time, following its beat map.
  virtual int secondsToPosition(double seconds) = 0;
  /// Holds the deck engine (true) or releases it.
  virtual void setDeckEngineHold(bool hold) = 0;
};
