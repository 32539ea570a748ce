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

  /// How fromStateMap reaches the properties.
  enum class Lookup {
    /// Creates (and so requests) what is absent: the owner's thread of the map only.
    Create,
    /// Only finds what exists; an absent property gives the default. Any thread, since a thread
    /// that may not create properties (the library's job thread) analyses too.
    Find
  };

  /// The constant "/Constants/BpmDetectionVariance" and the preferences "BPMLowLimit" and
  /// "BPMHighLimit" of "/Engine/Preferences/" from map; defaults for what is missing.
  static BeatDetectionContext fromStateMap(StateMap* map, Lookup lookup = Lookup::Create);

  /// Logs a warning when the context logs.
  void warn(const QString& text) const;
};
