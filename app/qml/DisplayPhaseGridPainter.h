#pragma once
// The beat grid of the scrolling waveform. The layout places the grid markers around the play
// position, from one beyond the canvas's left edge to one beyond its right edge, and lists them as
// the model's visible beat markers with their pixel positions; the waveform painter then stretches
// the waveform between them and the paint draws an SVG marker at each. Outside anchor mode every
// beat is one regular beat long on screen, so the grid looks even however the beats drift; in
// anchor mode each beat gets its own length and the markers show the real grid.
//
// Threads: GUI thread.

#include <QPointer>

#include "app/qml/DeclarativeSvgItem.h"  // SVGMarker hands its item out
#include "app/qml/Painter.h"
#include "app/qml/SVGMarker.h"

class DisplayPhaseGridPainter : public Painter {
public:
  DisplayPhaseGridPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
      : Painter(sampler, size, topOffset, bottomOffset) {}

  void setBeatMarker(SVGMarker* marker) { _beatMarker = marker; }
  void setDownbeatMarker(SVGMarker* marker) { _downbeatMarker = marker; }
  void setAnchoredBeatMarker(SVGMarker* marker) { _anchoredBeatMarker = marker; }
  void setAnchoredDownbeatMarker(SVGMarker* marker) { _anchoredDownbeatMarker = marker; }

  /// Places the grid for a strip of secondsToDisplay times zoom seconds centred on trackPosition;
  /// while playing the markers sit on whole pixels, so that the grid does not shimmer.
  void layout(int trackPosition, float secondsToDisplay, double zoom, bool anchorMode, bool playing);
  /// Draws the placed markers, when all four SVG markers are set.
  void paint(QPainter* painter);

private:
  QPointer<SVGMarker> _beatMarker;
  QPointer<SVGMarker> _downbeatMarker;
  QPointer<SVGMarker> _anchoredBeatMarker;
  QPointer<SVGMarker> _anchoredDownbeatMarker;
};
