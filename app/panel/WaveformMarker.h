#pragma once
// One marker of a deck's waveform model, shared by the model, the waveform widgets and their
// painters: a beat of the grid, the cue point, a quick cue or a loop end. Positions are sample
// frames of the track, -1 when not set; x is where a painter last drew the marker (-1 when not
// drawn). Plus the record of a coloured track part, which the overview draws.

#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>

struct WaveformMarker {
  enum Kind : int32_t { CueKind = 0, QuickCueKind = 1, LoopInKind = 2, LoopOutKind = 3, BeatKind = 4 };

  /// A beat of the grid: a downbeat when the beat number is a multiple of 4 (negative ones too).
  static WaveformMarker* beat(int32_t position, int32_t beatNumber, bool anchored) {
    auto* marker = new WaveformMarker(BeatKind, position);
    marker->beatNumber = beatNumber;
    marker->anchored = anchored;
    marker->downbeat = beatNumber % 4 == 0;
    return marker;
  }
  /// The cue point (number -1) or quick cue 1 to 5, labelled with its number.
  static WaveformMarker* cue(Kind kind, int32_t position, int32_t number) {
    auto* marker = new WaveformMarker(kind, position);
    marker->number = number;
    marker->label = QString("%1").arg(number);
    return marker;
  }
  /// A loop end (LoopInKind or LoopOutKind).
  static WaveformMarker* loop(Kind kind, int32_t position) { return new WaveformMarker(kind, position); }

  int32_t position;
  double x = -1.0;
  bool listedVisible = false;  // in its model's visible beat markers
  int32_t kind;
  // Beats.
  int32_t beatNumber = -1;  // -1 for the two markers outside the engine's grid
  bool anchored = false;
  bool downbeat = false;
  // Cue point and quick cues.
  int32_t number = -1;
  QString label;
  QRect labelRect;  // (0, 0, -1, -1) until a painter lays the label out

private:
  WaveformMarker(int32_t kind, int32_t position) : position(position), kind(kind) {}
};

/// A coloured span of the track, from its first to its last frame.
struct WaveformPart {
  int32_t start;
  int32_t end;
  QColor color;
};
