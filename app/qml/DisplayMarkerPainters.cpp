#include "app/qml/DisplayMarkerPainters.h"

#include <QPainter>

#include <algorithm>

namespace {

/// Whether the marker lies inside the frames the waveform painter drew in this paint.
bool visible(const Sampler* sampler, const WaveformMarker* marker) {
  return marker && marker->position >= std::max(sampler->mostLeftSample(), 0) &&
         marker->position <= std::min(sampler->mostRightSample(), sampler->trackLength());
}

}  // namespace

void DisplayLoopMarkerPainter::paint(QPainter* painter) {
  Sampler* sampler = _drawnSampler();
  if (!sampler)
    return;
  const int height = canvas().height();
  if (_loopInMarker && visible(sampler, sampler->loopInMarker()))
    _loopInMarker->draw(painter, sampler->loopInMarker()->x, height);
  if (_loopOutMarker && visible(sampler, sampler->loopOutMarker()))
    _loopOutMarker->draw(painter, sampler->loopOutMarker()->x, height);
}

void DisplayCueMarkerPainter::paint(QPainter* painter) {
  Sampler* sampler = _drawnSampler();
  if (!sampler)
    return;
  const int height = canvas().height();
  if (_cueMarker && visible(sampler, sampler->cueMarker()))
    _cueMarker->draw(painter, sampler->cueMarker()->x, height);
  if (!_quickCueMarker)
    return;
  painter->setPen(_labelColor);
  painter->setFont(_labelFont);
  for (const WaveformMarker* cue : sampler->quickCueMarkers()) {
    if (!visible(sampler, cue))
      continue;
    _quickCueMarker->draw(painter, cue->x, height);
    // The label sits in the left half of the marker's top cap.
    QRectF box = _quickCueMarker->topCapRect();
    const double capWidth = box.width();
    box.setWidth(capWidth / 2);
    const QTransform saved = painter->worldTransform();
    if (inverse()) {
      painter->translate(cue->x - capWidth / 2, 0);
    } else {
      // The widget draws the markers upside down unless it mirrors the strip.
      painter->translate(cue->x - capWidth / 2, box.height());
      painter->scale(1, -1);
    }
    painter->drawText(box, Qt::AlignCenter, cue->label);
    painter->setWorldTransform(saved);
  }
}
