#pragma once
// What the overview tests share: the track of the test stream (441000 frames at 44100 Hz of full
// peaks), the canvas of 400 x 60 device pixels, and the lit pixels of an image drawn on black.

#include <QColor>
#include <QImage>
#include <QVector>

#include "app/panel/Sampler.h"

namespace overview {

constexpr int kFrames = 441000;
constexpr double kRate = 44100;
constexpr int kWidth = 400;
constexpr int kHeight = 60;
constexpr size_t kAllPeaks = kFrames / Sampler::kFramesPerPeak + 1;
const QColor kBlack(Qt::black);

/// The columns of a row that are not black.
inline QVector<int> litColumns(const QImage& image, int y) {
  QVector<int> columns;
  for (int x = 0; x < image.width(); ++x)
    if (QColor(image.pixel(x, y)) != kBlack)
      columns.append(x);
  return columns;
}

/// The rows of a column that are not black.
inline QVector<int> litRows(const QImage& image, int x) {
  QVector<int> rows;
  for (int y = 0; y < image.height(); ++y)
    if (QColor(image.pixel(x, y)) != kBlack)
      rows.append(y);
  return rows;
}

}  // namespace overview
