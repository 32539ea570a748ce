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
  // Beat i's length in pixels: the regular beat, or in anchor mode the distance to the next marker
  // (in doubles: the outer markers may lie at the ends of the int range).
  auto beatPixels = [&](int i) {
    const double frames = anchorMode && i < last ? double(grid[i + 1]->position) - grid[i]->position
                                                 : double(sampler->regularBeatLength());
    return frames / framesPerPixel;
  };
  // Markers at least a pixel apart fill half the canvas with fewer than this on each side; closer
  // ones (beats shorter than a pixel, several of them to one pixel) would make a walk cover
  // the whole grid.
  const int mostPerSide = width + 2;

  // Past the grid's last marker (the end of a track that has only its regular grid) that marker
  // leads, not the first: the walk then covers the canvas, not the whole grid.
  const int firstIndex =
      trackPosition > grid[last]->position ? last : std::max(sampler->beatIndexAtOrBefore(trackPosition), 0);
  const WaveformMarker* first = grid[firstIndex];
  double offset = double(trackPosition) - first->position;
  if (!anchorMode && firstIndex < last) {
    // The play position's place in its beat, re-expressed in regular beats.
    const double beat = double(grid[firstIndex + 1]->position) - first->position;
    if (beat > 0)
      offset = std::trunc(double(sampler->regularBeatLength()) * offset / beat);
  }
  double start = std::trunc(width * 0.5) - offset / framesPerPixel;
  if (playing)
    start = std::trunc(start);
  // The walk adds exact lengths, and a marker lies a whole number of pixels from the start: lengths
  // truncated one by one would add up to a pixel per beat, and two synced strips would part away
  // from the now line.
  const bool wholePixels = !anchorMode || playing;
  auto place = [&](WaveformMarker* marker, double at) {
    marker->x = wholePixels ? start + std::round(at - start) : at;
    sampler->addVisibleBeatMarker(marker);
  };

  double x = start;
  for (int i = firstIndex; i <= last && i - firstIndex < mostPerSide; ++i) {
    place(grid[i], x);
    x += beatPixels(i);
    if (x >= width) {
      if (i < last)
        place(grid[i + 1], x);
      break;
    }
  }
  x = start;
  for (int i = firstIndex - 1; i >= 0 && firstIndex - i <= mostPerSide; --i) {
    x -= beatPixels(i);
    place(grid[i], x);
    if (x < 0) {
      if (i > 0)
        place(grid[i - 1], x - beatPixels(i - 1));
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
