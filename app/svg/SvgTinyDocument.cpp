/*
 * Loading hands the input to a handler and passes the finished tree to the caller. Both ways of
 * drawing start the animation clock, map a source rectangle onto a target, set the default pen and
 * brush, and then apply styles through the one shared draw state, reverting them before the
 * painter is restored. View box and size fall back on the measured content when nothing usable was
 * given. Frame numbers are not stored but derived from the clock, so choosing a frame means
 * shifting the clock.
 */
#include "app/svg/SvgTinyDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPainter>
#include <QVector>
#include <cmath>

#include "app/svg/SvgHandler.h"
#include "app/svg/SvgNumbers.h"

namespace Velk {

QSvgTinyDocument::QSvgTinyDocument(QSvgNode* parent) : QSvgStructureNode(parent) {}

QSvgTinyDocument::~QSvgTinyDocument() = default;

namespace {

// After a failed parse the partly built tree is deleted here; after a successful one the caller
// owns the document.
QSvgTinyDocument* takeDocument(QSvgHandler& handler) {
  if (!handler.ok()) {
    delete handler.document();
    return nullptr;
  }
  handler.document()->setAnimationDuration(handler.animationDuration());
  return handler.document();
}

}  // namespace

QSvgTinyDocument* QSvgTinyDocument::load(const QString& fileName, const QString& resourceFolder) {
  QFile file(fileName);
  if (!file.open(QFile::ReadOnly)) {
    qWarning("Cannot open file '%s', because: %s", qPrintable(fileName), qPrintable(file.errorString()));
    return nullptr;
  }
  QSvgHandler handler(&file, resourceFolder.isEmpty() ? QFileInfo(fileName).absolutePath() : resourceFolder);
  QSvgTinyDocument* document = takeDocument(handler);
  if (!document)
    qWarning("Cannot read file '%s', because: %s (line %d)", qPrintable(fileName), qPrintable(handler.errorString()),
             int(handler.lineNumber()));
  return document;
}

QSvgTinyDocument* QSvgTinyDocument::load(const QByteArray& contents, const QString& resourceFolder) {
  QSvgHandler handler(contents, resourceFolder);
  return takeDocument(handler);
}

QSvgTinyDocument* QSvgTinyDocument::load(QXmlStreamReader* contents, const QString& resourceFolder) {
  QSvgHandler handler(contents, resourceFolder);
  return takeDocument(handler);
}

QRectF QSvgTinyDocument::viewBox() const {
  // The measured bounds are cached, so content added later does not widen them. While measuring, a
  // nested call gets the still empty box back instead of recursing without end.
  if (_viewBox.width() == 0 && _viewBox.height() == 0 && !_measuringViewBox) {
    _measuringViewBox = true;
    _viewBox = transformedBounds();
    _measuringViewBox = false;
  }
  return _viewBox;
}

QSize QSvgTinyDocument::size() const {
  // One missing direction discards both: with a width of 200 and no height, the answer is the view
  // box size, not 200 by something.
  if (_size.width() < 1 || _size.height() < 1) {
    // Rounded as QSizeF::toSize does, but a view box may be far wider than an int.
    const QSizeF box = viewBox().size();
    return QSize(svgClampedInt(std::floor(box.width() + 0.5)), svgClampedInt(std::floor(box.height() + 0.5)));
  }
  return _size;
}

void QSvgTinyDocument::setWidth(int width, bool percent) {
  _size.setWidth(width);
  _widthPercent = percent;
}

void QSvgTinyDocument::setHeight(int height, bool percent) {
  _size.setHeight(height);
  _heightPercent = percent;
}

void QSvgTinyDocument::startAnimationClock() {
  // Each draw calls this, so a started clock must keep its time.
  if (!_clock.isStarted())
    _clock.start();
}

int QSvgTinyDocument::currentElapsed() const {
  return static_cast<int>(_clock.elapsed());
}

int QSvgTinyDocument::currentFrame() const {
  if (_animationDuration <= 0)
    return 0;
  const double total = double(_fps) * _animationDuration;
  // The cap holds the answer at the last frame once the duration has passed; the check above keeps
  // a duration of 0 out of the division.
  const double fraction = qMin(1.0, _clock.elapsed() / _animationDuration);
  return static_cast<int>(total * fraction);
}

void QSvgTinyDocument::setCurrentFrame(int frame) {
  if (_animationDuration <= 0 || _fps <= 0)
    return;
  startAnimationClock();
  // currentFrame counts fps frames per millisecond of the clock; the clock is put half a frame
  // past the frame's start, so that truncation answers the frame.
  const double total = double(_fps) * _animationDuration;
  // With 30 fps and a duration of 2000, frame 90 gives 90.5 / 30, about 3.017 ms, which
  // currentFrame turns into 90.5 and truncates to 90. The outer limit keeps the very last frame
  // within the duration.
  const double time = qMin((qBound(0.0, double(frame), total) + 0.5) / _fps, double(_animationDuration));
  // The shift is relative to the present time, so it can go backwards as well as forwards.
  _clock.addMSecs(time - _clock.elapsed());
}

void QSvgTinyDocument::mapSourceToTarget(QPainter* painter, const QRectF& targetRect, const QRectF& sourceRect) const {
  QRectF target = targetRect;
  QRectF source = sourceRect;
  // An empty target becomes the device's area, and failing that the source's size or the
  // document's own, placed at the origin.
  if (target.width() == 0 && target.height() == 0) {
    const QPaintDevice* device = painter->device();
    target = QRectF(0, 0, device ? device->width() : 0, device ? device->height() : 0);
    if (target.width() == 0 && target.height() == 0)
      target = QRectF(QPointF(0, 0), (source.width() != 0 || source.height() != 0) ? source.size() : QSizeF(size()));
  }
  if (source.width() == 0 && source.height() == 0)
    source = viewBox();
  if (source != target && !(source.width() == 0 && source.height() == 0)) {
    const qreal sx = target.width() / source.width();
    const qreal sy = target.height() / source.height();
    // Scaling also moves the source's corner, which the translation undoes. A source at (10, 10)
    // of 100 by 50 on a target of 200 by 200 at the origin scales by 2 and 4, its corner lands on
    // (20, 40), and the shift is (-20, -40). Proportions are not kept.
    const QRectF c = QTransform::fromScale(sx, sy).mapRect(source);
    painter->translate(target.x() - c.x(), target.y() - c.y());
    painter->scale(sx, sy);
  }
}

void QSvgTinyDocument::setDefaultPainterState(QPainter* painter, qreal miterLimit) {
  // These are SVG's initial values: no outline until a stroke style brings a brush, and a black
  // fill.
  QPen pen(Qt::NoBrush, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setMiterLimit(miterLimit);
  painter->setPen(pen);
  painter->setBrush(Qt::black);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
}

void QSvgTinyDocument::draw(QPainter* painter, QSvgPaintState&) {
  draw(painter, QRectF());
}

void QSvgTinyDocument::draw(QPainter* painter, const QRectF& bounds) {
  startAnimationClock();
  if (displayMode() == DisplayNone)
    return;
  painter->save();
  mapSourceToTarget(painter, bounds);
  setDefaultPainterState(painter, 4);
  // Applied after the defaults, so that the document's own styles override them.
  applyStyle(painter, _drawState);
  drawChildren(painter, _drawState);
  revertStyle(painter, _drawState);
  painter->restore();
}

void QSvgTinyDocument::draw(QPainter* painter, const QString& id, const QRectF& bounds) {
  QSvgNode* node = namedNode(id);
  if (!node) {
    qDebug("Couldn't find node %s. Skipping rendering.", qPrintable(id));
    return;
  }
  startAnimationClock();
  if (node->displayMode() == DisplayNone)
    return;
  painter->save();
  // The bounds are measured before any ancestor style touches the painter.
  mapSourceToTarget(painter, bounds, node->transformedBounds());
  const QTransform beforeAncestors = painter->worldTransform();
  setDefaultPainterState(painter, 4);

  QVector<QSvgNode*> ancestors;
  for (QSvgNode* ancestor = node->parent(); ancestor; ancestor = ancestor->parent())
    ancestors.prepend(ancestor);
  for (QSvgNode* ancestor : qAsConst(ancestors))
    ancestor->applyStyle(painter, _drawState);

  const QTransform afterAncestors = painter->worldTransform();
  // Drops the transforms the ancestors just applied but keeps their other settings, since the
  // mapping already places the node's bounds on the target.
  painter->setWorldTransform(beforeAncestors);
  node->draw(painter, _drawState);
  // The ancestors' reverts then find the transform their applies left behind.
  painter->setWorldTransform(afterAncestors);

  // Innermost first, because each style puts back the values it found when it was applied.
  for (auto ancestor = ancestors.crbegin(); ancestor != ancestors.crend(); ++ancestor)
    (*ancestor)->revertStyle(painter, _drawState);
  painter->restore();
}

}  // namespace Velk
