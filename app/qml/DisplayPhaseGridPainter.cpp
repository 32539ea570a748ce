#include "app/qml/DisplayPhaseGridPainter.h"

#include <algorithm>
#include <cmath>

#include "app/qml/WaveformGeometry.h"

void DisplayPhaseGridPainter::layout(int trackPosition, float secondsToDisplay, double zoom, bool anchorMode,
                                     bool playing) {
  Sampler* sampler = _drawnSampler();
  const int width = canvas().width();
  if (!sampler || width <= 0)
    return;
  sampler->clearVisibleBeatMarkers();
  const QVector<WaveformMarker*> grid = sampler->beatMarkers();
  if (grid.isEmpty())
    return;
  const double framesPerPixel = WaveformGeometry::framesOnScreen(sampler->sampleRate(), secondsToDisplay, zoom) / width;
  const int last = grid.size() - 1;
  // Beat i's length in pixels: the regular beat, or in anchor mode the distance to the next marker.
  auto beatPixels = [&](int i) {
    const int frames =
        anchorMode && i < last ? grid[i + 1]->position - grid[i]->position : sampler->regularBeatLength();
    const double pixels = frames / framesPerPixel;
    return !anchorMode || playing ? std::trunc(pixels) : pixels;
  };

  WaveformMarker* first = sampler->beatAtOrBefore(trackPosition);
  const int firstIndex = grid.indexOf(first);
  double offset = trackPosition - first->position;
  if (!anchorMode && firstIndex < last) {
    // The play position's place in its beat, re-expressed in regular beats.
    const int beat = grid[firstIndex + 1]->position - first->position;
    if (beat > 0)
      offset = std::trunc(double(sampler->regularBeatLength()) * offset / beat);
  }
  double start = std::trunc(width * 0.5) - offset / framesPerPixel;
  if (playing)
    start = std::trunc(start);

  double x = start;
  for (int i = firstIndex; i <= last; ++i) {
    grid[i]->x = x;
    sampler->addVisibleBeatMarker(grid[i]);
    x += beatPixels(i);
    if (x >= width) {
      if (i < last) {
        grid[i + 1]->x = x;
        sampler->addVisibleBeatMarker(grid[i + 1]);
      }
      break;
    }
  }
  x = start;
  for (int i = firstIndex - 1; i >= 0; --i) {
    x -= beatPixels(i);
    grid[i]->x = x;
    sampler->addVisibleBeatMarker(grid[i]);
    if (x < 0) {
      if (i > 0) {
        grid[i - 1]->x = x - beatPixels(i - 1);
        sampler->addVisibleBeatMarker(grid[i - 1]);
      }
      break;
    }
  }
}

void DisplayPhaseGridPainter::paint(QPainter* painter) {
  Sampler* sampler = _drawnSampler();
  if (!sampler || !_beatMarker || !_downbeatMarker || !_anchoredBeatMarker || !_anchoredDownbeatMarker)
    return;
  const QVector<WaveformMarker*> grid = sampler->beatMarkers();
  if (grid.isEmpty())
    return;
  const int width = canvas().width();
  const int height = canvas().height();
  for (WaveformMarker* marker : sampler->visibleBeatMarkers()) {
    // The grid's two ends lie outside the engine's beats.
    if (marker->x < 0 || marker->x > width || marker == grid.first() || marker == grid.last())
      continue;
    SVGMarker* drawn = marker->downbeat ? (marker->anchored ? _anchoredDownbeatMarker : _downbeatMarker)
                                        : (marker->anchored ? _anchoredBeatMarker : _beatMarker);
    drawn->draw(painter, marker->x, height);
  }
}
