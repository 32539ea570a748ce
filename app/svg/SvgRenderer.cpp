/*
 * Holds at most one SVG document and forwards drawing, view box and frame calls to it; without a
 * document these do nothing or return empty values. Each load() drops the old document first and
 * passes the new one to _take(), which owns it from then on and starts or stops the repaint timer.
 */
#include "app/svg/SvgRenderer.h"

#include <QTimer>

#include "app/svg/SvgTinyDocument.h"

namespace Velk {

QSvgRenderer::QSvgRenderer(QObject* parent) : QObject(parent) {}

QSvgRenderer::~QSvgRenderer() = default;

QRectF QSvgRenderer::viewBoxF() const {
  return _document ? _document->viewBox() : QRectF();
}

void QSvgRenderer::setViewBox(const QRectF& viewBox) {
  if (_document)
    _document->setViewBox(viewBox);
}

// Zero is accepted and means no timer. The rate is read in _take(), so a timer already running
// keeps its interval until the next load.
void QSvgRenderer::setFramesPerSecond(int fps) {
  if (fps < 0) {
    qWarning("QSvgRenderer::setFramesPerSecond: Cannot set negative value %d", fps);
    return;
  }
  _fps = fps;
}

int QSvgRenderer::currentFrame() const {
  return _document ? _document->currentFrame() : 0;
}

void QSvgRenderer::setCurrentFrame(int frame) {
  if (_document)
    _document->setCurrentFrame(frame);
}

bool QSvgRenderer::load(const QString& filename) {
  _document.reset();
  return _take(QSvgTinyDocument::load(filename, _resourceFolder));
}

bool QSvgRenderer::load(const QByteArray& contents) {
  _document.reset();
  return _take(QSvgTinyDocument::load(contents, _resourceFolder));
}

bool QSvgRenderer::load(QXmlStreamReader* contents) {
  _document.reset();
  return _take(QSvgTinyDocument::load(contents, _resourceFolder));
}

bool QSvgRenderer::_take(QSvgTinyDocument* document) {
  _document.reset(document);
  if (_document && _document->animated() && _fps > 0) {
    if (!_timer) {
      _timer = new QTimer(this);
      connect(_timer, &QTimer::timeout, this, &QSvgRenderer::repaintNeeded);
    } else {
      _timer->stop();
    }
    // Whole milliseconds: 30 frames per second gives 33.
    _timer->start(1000 / _fps);
  } else if (_timer) {
    _timer->stop();
  }
  // Emitted after a failed load too, since the previous picture is gone by then.
  emit repaintNeeded();
  return _document != nullptr;
}

void QSvgRenderer::render(QPainter* p) {
  render(p, QRectF());
}

void QSvgRenderer::render(QPainter* p, const QRectF& bounds) {
  if (_document)
    _document->draw(p, bounds);
}

void QSvgRenderer::render(QPainter* p, const QString& elementId, const QRectF& bounds) {
  if (_document)
    _document->draw(p, elementId, bounds);
}

}  // namespace Velk
