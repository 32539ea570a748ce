#pragma once
// Small builders and pixel probes shared by the SVG tests: trees are built with the node
// constructors and drawn into transparent images.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include <time.h>

#include "app/svg/SvgGraphics.h"
#include "app/svg/SvgStyles.h"
#include "app/svg/SvgTinyDocument.h"
#include "support/ThreadCpuTime.h"

namespace SvgTest {

/// A file with those bytes, replacing any; false when it cannot be written.
inline bool writeFile(const QString& path, const QByteArray& contents) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

/// A PNG of one colour.
inline QByteArray pngBytes(int width, int height, const QColor& color) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

inline QImage blankImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  return image;
}

/// The smallest rectangle holding every pixel with any alpha; empty for a blank image.
inline QRect inkBounds(const QImage& image) {
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0)
        bounds |= QRect(x, y, 1, 1);
  return bounds;
}

/// The number of separate bands of rows that hold ink.
inline int inkBands(const QImage& image) {
  int bands = 0;
  bool previous = false;
  for (int y = 0; y < image.height(); ++y) {
    bool ink = false;
    for (int x = 0; x < image.width() && !ink; ++x)
      ink = qAlpha(image.pixel(x, y)) > 0;
    if (ink && !previous)
      ++bands;
    previous = ink;
  }
  return bands;
}

inline QImage drawDocument(Velk::QSvgTinyDocument& document, int width, int height, const QRectF& bounds = QRectF()) {
  QImage image = blankImage(width, height);
  QPainter painter(&image);
  document.draw(&painter, bounds);
  return image;
}

inline Velk::QSvgFillStyle* fillStyle(const QBrush& brush) {
  auto* fill = new Velk::QSvgFillStyle;
  fill->setBrush(brush);
  return fill;
}

inline Velk::QSvgStrokeStyle* strokeStyle(const QColor& color, qreal width) {
  auto* stroke = new Velk::QSvgStrokeStyle;
  stroke->setStroke(color);
  stroke->setWidth(width);
  return stroke;
}

/// A rectangle added to the container, filled with the colour unless it is invalid.
inline Velk::QSvgRect* addRect(Velk::QSvgStructureNode* parent, const QRectF& rect, const QColor& fill = QColor(),
                               const QString& id = QString()) {
  auto* node = new Velk::QSvgRect(parent, rect);
  if (fill.isValid())
    node->appendStyleProperty(fillStyle(fill), QString());
  parent->addChild(node, id);
  return node;
}

/// A document of that size and view box.
inline void setGeometry(Velk::QSvgTinyDocument& document, const QSize& size, const QRectF& viewBox) {
  document.setWidth(size.width(), false);
  document.setHeight(size.height(), false);
  document.setViewBox(viewBox);
}

/// Whether two colours differ by at most one level in each channel.
inline bool near(QRgb actual, QRgb expected) {
  return qAbs(qRed(actual) - qRed(expected)) <= 1 && qAbs(qGreen(actual) - qGreen(expected)) <= 1 &&
         qAbs(qBlue(actual) - qBlue(expected)) <= 1 && qAbs(qAlpha(actual) - qAlpha(expected)) <= 1;
}

/// The first pixel at which two images differ by more than one level; (-1, -1) when none does.
inline QPoint firstDifference(const QImage& actual, const QImage& expected) {
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x)
      if (!near(actual.pixel(x, y), expected.pixel(x, y)))
        return QPoint(x, y);
  return QPoint(-1, -1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/// Sanitized code, with the slow unwinding on every allocation that the SVG tests ask for, runs
/// up to twenty times slower; time limits stretch by this much.
constexpr int sanitizerSlowdown = 20;
#else
constexpr int sanitizerSlowdown = 1;
#endif

using TestSupport::threadCpuTime;

/// Ends the test program, naming the case, when one case runs past its limit (stretched in
/// sanitizer builds): a hang would otherwise hold the whole test until ctest's time-out without
/// saying which case hung.
class CaseWatchdog {
public:
  explicit CaseWatchdog(std::chrono::milliseconds limit)
      : _limit(limit * sanitizerSlowdown), _thread([this] { _watch(); }) {}
  ~CaseWatchdog() {
    {
      std::lock_guard<std::mutex> guard(_lock);
      _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
  }
  CaseWatchdog(const CaseWatchdog&) = delete;
  CaseWatchdog& operator=(const CaseWatchdog&) = delete;

  /// Times a case from now on, ending the previous one.
  void start(const std::string& name) {
    _cpuAtStart = threadCpuTime();
    {
      std::lock_guard<std::mutex> guard(_lock);
      _name = name;
      _deadline = std::chrono::steady_clock::now() + _limit;
      _running = true;
    }
    _changed.notify_all();
  }
  /// Ends the case; the CPU time the calling thread spent on it (start and stop on one thread).
  std::chrono::nanoseconds stop() {
    const std::chrono::nanoseconds spent = threadCpuTime() - _cpuAtStart;
    {
      std::lock_guard<std::mutex> guard(_lock);
      _running = false;
    }
    _changed.notify_all();
    return spent;
  }

private:
  void _watch() {
    std::unique_lock<std::mutex> lock(_lock);
    while (!_stopping) {
      if (!_running) {
        _changed.wait(lock);
      } else if (_changed.wait_until(lock, _deadline) == std::cv_status::timeout && _running && !_stopping &&
                 std::chrono::steady_clock::now() >= _deadline) {
        std::fprintf(stderr, "FAILED: case \"%s\" still runs after %lld ms\n", _name.c_str(),
                     static_cast<long long>(_limit.count()));
        std::fflush(stderr);
        std::abort();
      }
    }
  }

  // The test thread's only.
  std::chrono::nanoseconds _cpuAtStart{0};
  // Written by the test thread under the lock, read by the watching thread under it.
  std::mutex _lock;
  std::condition_variable _changed;
  const std::chrono::milliseconds _limit;
  std::string _name;
  std::chrono::steady_clock::time_point _deadline;
  bool _running = false;
  bool _stopping = false;
  std::thread _thread;  // last: it starts once the rest is made
};

}  // namespace SvgTest

inline void PrintTo(const QRect& rect, std::ostream* out) {
  *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}
inline void PrintTo(const QRectF& rect, std::ostream* out) {
  *out << "QRectF(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
  *out << "QPoint(" << point.x() << ", " << point.y() << ")";
}
