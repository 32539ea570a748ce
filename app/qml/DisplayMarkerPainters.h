#pragma once
// The markers over the scrolling waveform: the loop's two ends, and the cue point with the five
// quick cues, each quick cue labelled with its number. They draw at the pixel positions the
// waveform painter gave the markers in the same paint, and only markers inside the frames it drew.
//
// Threads: GUI thread.

#include <QColor>
#include <QFont>
#include <QPointer>

#include "app/qml/DeclarativeSvgItem.h"  // SVGMarker hands its item out
#include "app/qml/Painter.h"
#include "app/qml/SVGMarker.h"

class DisplayLoopMarkerPainter : public Painter {
public:
  DisplayLoopMarkerPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
      : Painter(sampler, size, topOffset, bottomOffset) {}

  void setLoopInMarker(SVGMarker* marker) { _loopInMarker = marker; }
  void setLoopOutMarker(SVGMarker* marker) { _loopOutMarker = marker; }
  void paint(QPainter* painter);

private:
  QPointer<SVGMarker> _loopInMarker;
  QPointer<SVGMarker> _loopOutMarker;
};

class DisplayCueMarkerPainter : public Painter {
public:
  DisplayCueMarkerPainter(Sampler* sampler, QSize size, float topOffset, float bottomOffset)
      : Painter(sampler, size, topOffset, bottomOffset) {}

  void setCueMarker(SVGMarker* marker) { _cueMarker = marker; }
  void setQuickCueMarker(SVGMarker* marker) { _quickCueMarker = marker; }
  void setLabelFont(const QFont& font) { _labelFont = font; }
  QFont labelFont() const { return _labelFont; }
  void setLabelColor(const QColor& color) { _labelColor = color; }
  QColor labelColor() const { return _labelColor; }
  /// The quick cues' labels read upright whether the widget mirrors the strip or not.
  void paint(QPainter* painter);

private:
  QPointer<SVGMarker> _cueMarker;
  QPointer<SVGMarker> _quickCueMarker;
  QFont _labelFont;
  QColor _labelColor;
};
