#pragma once
// The calls the Device's sync step makes on one deck's signal path in every block: the deck's bar
// phase, tempo and play state, the master timing handed to it, and the sync to the master clock;
// and the scripted source they run against: a decoded, playing 120 BPM track with a beat of 22050
// frames, standing between two bar lines, whose sync calls log nothing.

#include "engine/signalpath/SignalPath.h"
#include "fakes/FakeTimeStretchableAudioSource.h"

namespace SyncStep {

constexpr double kBeatFrames = 22050.0;
constexpr double kTrackBpm = 120.0;

inline void script(FakeTimeStretchableAudioSource& source) {
  source.quiet = true;
  source.fullyDecoded = true;
  source.playing = true;
  source.bpm = kTrackBpm;
  source.currentBpm = kTrackBpm;
  source.beatLength = kBeatFrames;
  source.barPhase = 0.25;
  source.barStart = 0;
  source.position = 100000;
  source.length = 44100 * 600;
}

/// One block's calls on one deck; the result keeps the reads alive.
inline double run(SignalPath& path, double masterBpm, double masterBarPhase) {
  const double barPhase = path.getBarPhase(false, nullptr);
  const double bpm = path.getCurrentBpm();
  const bool playing = path.isPlaying();
  path.setMasterTiming(barPhase, bpm, playing);
  path.syncToMaster(masterBpm, masterBarPhase, 0, false, false, false);
  return barPhase + bpm;
}

}  // namespace SyncStep
