#include "app/qml/DisplayWaveformPainter.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/panel/ClampToInt.h"
#include "app/qml/WaveformGeometry.h"

using Velk::clampToInt;

void DisplayWaveformPainter::paint(QPainter* painter, double secondsToDisplay, double zoom, bool anchorMode,
                                   bool playing, int* firstFrame, int* lastFrame) {
  Sampler* sampler = _drawnSampler();
  const int width = canvas().width();
  const int height = canvas().height();
  if (!sampler || width <= 0)
    return;
  _columns.clear();
  _columns.reserve(size_t(width));
  const int framesPerPixel =
      clampToInt(WaveformGeometry::framesOnScreen(sampler->sampleRate(), secondsToDisplay, zoom) / width);
  _collectAnchors(sampler, framesPerPixel, anchorMode, playing);

  const double length = sampler->trackLength();
  const double loaded = sampler->loadedFraction();
  const float top = effectiveTopOffset();
  const float bottom = effectiveBottomOffset();
  // The markers a column may hold: a marker without a position lies in none.
  _markers.clear();
  for (WaveformMarker* marker : sampler->quickCueMarkers())
    _addMarker(marker, length);
  for (WaveformMarker* marker : {sampler->loopInMarker(), sampler->loopOutMarker(), sampler->cueMarker()})
    _addMarker(marker, length);
  WaveformMarker* loopIn = sampler->loopInMarker();
  WaveformMarker* loopOut = sampler->loopOutMarker();
  const bool shadeLoop = _loop && loopIn && loopOut;
  bool drewColumn = false;

  for (size_t i = 0; i + 1 < _anchors.size(); ++i) {
    const Anchor& from = _anchors[i];
    const Anchor& to = _anchors[i + 1];
    const int pixels = clampToInt(std::max(to.x - from.x, 1.0));
    const double frames = std::max(to.position - from.position, 1.0);
    const double step = (frames / length) / pixels;
    const int begin = clampToInt(from.x);
    const int end = std::min(clampToInt(to.x), width);
    // The columns left of the canvas are skipped at once, however far off the anchor lies.
    const int firstColumn = std::max(begin, 0);
    double start = from.position / length + (double(firstColumn) - begin) * step;
    for (int column = firstColumn; column < end; ++column, start += step) {
      if (start < 0 || start > loaded)
        continue;
      const double stop = start + step;
      if (!drewColumn) {
        // One column early: the column's peak may reach back into it.
        *firstFrame = clampToInt(std::floor(length * (start - step)));
        drewColumn = true;
      }
      *lastFrame = clampToInt(std::floor(length * stop));
      const double centre = column + 0.5;
      for (const ColumnMarker& marker : _markers) {
        // The exact test reads past the column by less than its width either side; a marker
        // further away is in no danger of matching and costs no division.
        if (marker.fraction >= start - 2 * step && marker.fraction <= stop + 2 * step &&
            sampler->positionInColumn(start, stop, marker.marker->position))
          marker.marker->x = centre;
      }
      float y = _scaledAmplitude(height - bottom + top, sampler->sampleAt(start, stop), true);
      y = std::max(std::min(y, height - 1 - bottom), top);
      const bool loopPen = shadeLoop && !sampler->columnInRange(start, stop, loopIn->position, loopOut->position);
      _columns.push_back({QLineF(centre, top, centre, y), loopPen});
    }
  }
  _drawColumns(painter);
}

void DisplayWaveformPainter::_addMarker(WaveformMarker* marker, double trackLength) {
  if (marker && marker->position >= 0)
    _markers.push_back({marker, marker->position / trackLength});
}

void DisplayWaveformPainter::_collectAnchors(Sampler* sampler, int framesPerPixel, bool anchorMode, bool playing) {
  _anchors.clear();
  if ((!anchorMode || playing) && sampler->hasVisibleBeatMarkers()) {
    for (const WaveformMarker* marker : sampler->visibleBeatMarkers())
      _anchors.push_back({double(marker->position), marker->x});
    std::stable_sort(_anchors.begin(), _anchors.end(), [](const Anchor& a, const Anchor& b) { return a.x < b.x; });
    return;
  }
  // The strip's two edges around the play position, a whole number of frames per pixel apart.
  const int width = canvas().width();
  const double half = std::trunc(double(framesPerPixel) * width * 0.5);
  _anchors.push_back({_trackPosition - half, 0.0});
  _anchors.push_back({_trackPosition + half, double(width)});
}

void DisplayWaveformPainter::_drawColumns(QPainter* painter) {
  // One drawLines per run of columns of the same pen, in column order: the same pixels as one line
  // at a time.
  _run.clear();
  bool runLoopPen = false;
  auto flush = [&] {
    if (_run.isEmpty())
      return;
    _applyPen(painter, runLoopPen ? _waveformLoopPen : _waveformPen);
    painter->drawLines(_run);
    _run.clear();
  };
  for (const Column& column : _columns) {
    if (column.loopPen != runLoopPen)
      flush();
    runLoopPen = column.loopPen;
    _run.append(column.line);
  }
  flush();
}
