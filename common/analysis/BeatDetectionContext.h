#pragma once
// What the beat analysis takes from its surroundings, so that the engine's deck tracks and the
// panel's library analysis run the same classes: the tuning constants and limits (read by the
// owner from its own state tree) and whether it may log. The stop request comes with each feed.

#include <QString>

class StateMap;

struct BeatDetectionContext {
  /// Tolerance of a beat, in percent of a beat length.
  double variancePercent = 5.0;
  /// Tempo histogram limits (BPM); a high limit below the low one falls back to the defaults.
  int bpmLowLimit = 60;
  int bpmHighLimit = 250;
  /// The engine logs; the panel's analysis runs silently.
  bool logs = true;

  /// The constant "/Constants/BpmDetectionVariance" and the preferences "BPMLowLimit" and
  /// "BPMHighLimit" of "/Engine/Preferences/" from map; defaults for what is missing.
  static BeatDetectionContext fromStateMap(StateMap* map);

  /// Logs a warning when the context logs.
  void warn(const QString& text) const;
};
