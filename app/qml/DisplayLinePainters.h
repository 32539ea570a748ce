#pragma once
// The layers over the scrolling waveform's markers: the now line across the middle of the strip,
// where the play position is, and the overlay that tints the whole strip while the mouse scratches.
// Both draw in the base pen's colour.
//
// Threads: GUI thread.

#include "app/qml/Painter.h"

class DisplayNowLinePainter : public Painter {
public:
  DisplayNowLinePainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
      : Painter(sampler, size, topOffset, bottomOffset) {}

  /// The line runs between the bottom margin and the height less it.
  void paint(QPainter* painter);
};

class OverlayPainter : public Painter {
public:
  OverlayPainter(Sampler* sampler, QSize size) : Painter(sampler, size, 0, 0) {}

  void paint(QPainter* painter);
};
