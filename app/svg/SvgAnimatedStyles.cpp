/*
 * Turns the document's current time into a transform or a colour and puts it on the painter. On
 * apply, a style reads the elapsed time through its node, lets the shared timing pick two
 * neighbouring values and a fraction, blends them and keeps the painter's old state for revert.
 * That state has a single slot per object, so each apply needs its revert before the next apply.
 * The finished flag stays set once raised, after which no new value is computed.
 */
#include "app/svg/SvgAnimatedStyles.h"

#include <QPainter>
#include <cmath>

#include "app/svg/SvgNode.h"
#include "app/svg/SvgTinyDocument.h"

namespace Velk {

namespace {

// The document's clock for the node's animations; 0 for a node outside any document.
qreal elapsedFor(const QSvgNode* node) {
  const QSvgTinyDocument* document = node ? node->document() : nullptr;
  return document ? document->currentElapsed() : 0;
}

}  // namespace

QSvgAnimationTiming::QSvgAnimationTiming(qreal startMs, qreal endMs, qreal stepMs)
    : _begin(startMs), _end(endMs), _step(stepMs) {}

qreal QSvgAnimationTiming::_runningTime() const {
  // Callers test for 0 before dividing by the result.
  const qreal running = _end - _begin;
  return running > 0 ? running : 0;
}

// With begin 1000, end 3000 and a repeat count of 2, this holds from 1000 up to and including
// 5000.
bool QSvgAnimationTiming::_activeAt(qreal t) const {
  if (t < _begin)
    return false;
  if (_freeze || _repeatCount < 0)
    return true;
  const qreal running = _runningTime();
  if (running == 0)
    return false;
  return (t - _begin) / running <= _repeatCount;
}

// With begin 0, end 1000, three values and t 750, fraction is 0.75, position 1.5, startIndex 1 and
// endIndex 2.
bool QSvgAnimationTiming::_progress(qreal t, int count, Progress& progress) {
  if (t < _begin || _finished || count <= 0)
    return false;
  const qreal running = _runningTime();
  qreal frame = running == 0 ? 0 : (t - _begin) / running;
  // The call that crosses the repeat count still returns true, with the frame held at the count;
  // later calls return false at the top.
  if (_repeatCount >= 0 && _repeatCount < frame) {
    _finished = true;
    frame = _repeatCount;
  }
  // A frame of 2.25 gives 0.25, while exactly 1 stays 1 so that a single cycle reaches its last
  // value.
  qreal fraction = frame > 1 ? frame - static_cast<int>(frame) : frame;
  // NaN has to go before the casts to int below, which are undefined for it.
  fraction = std::isnan(fraction) ? 0 : qBound<qreal>(0, fraction, 1);
  progress.fraction = fraction;
  progress.position = fraction * (count - 1);
  progress.startIndex = qBound(0, static_cast<int>(std::floor(progress.position)), count - 1);
  progress.endIndex = qBound(0, static_cast<int>(std::ceil(progress.position)), count - 1);
  return true;
}

// ---- animateTransform

QSvgAnimateTransform::QSvgAnimateTransform(qreal startMs, qreal endMs, qreal stepMs)
    : QSvgAnimationTiming(startMs, endMs, stepMs) {}

void QSvgAnimateTransform::setArgs(TransformType kind, Additive additive, const QVector<qreal>& args) {
  _kind = kind;
  _additive = additive;
  _args = args;
  // Integer division drops an incomplete last triple: 7 arguments make 2 values, so the pointers
  // in resolveMatrix stay inside the list.
  _count = args.size() / 3;
}

void QSvgAnimateTransform::resolveMatrix(qreal t) {
  Progress progress;
  if (!_progress(t, _count, progress))
    return;
  const qreal* from = _args.constData() + 3 * progress.startIndex;
  const qreal* to = _args.constData() + 3 * progress.endIndex;
  const qreal p = progress.fraction;
  auto between = [&](int i) { return from[i] + (to[i] - from[i]) * p; };
  constexpr qreal degree = 0.017453292519943295;
  switch (_kind) {
    case TRANSLATE:
      _transform = QTransform::fromTranslate(between(0), between(1));
      break;
    case SCALE: {
      const qreal sx = between(0);
      qreal sy = between(1);
      // A y factor of 0 counts as not given and takes the x factor, so (2, 0) scales both axes by
      // 2.
      if (sy == 0)
        sy = sx;
      _transform = QTransform::fromScale(sx, sy);
      break;
    }
    case ROTATE: {
      const qreal cx = between(1);
      const qreal cy = between(2);
      _transform = QTransform();
      // QTransform applies the latest call first: points move by the negative centre, turn, then
      // move back.
      _transform.translate(cx, cy);
      _transform.rotate((to[0] - from[0]) * p);
      _transform.translate(-cx, -cy);
      break;
    }
    case SKEW_X:
      _transform = QTransform().shear(std::tan(between(0) * degree), 0);
      break;
    case SKEW_Y:
      _transform = QTransform().shear(0, std::tan(between(0) * degree));
      break;
    default:
      break;
  }
}

void QSvgAnimateTransform::apply(QPainter* painter, const QSvgNode* node, QSvgPaintState&) {
  _oldWorldTransform = painter->worldTransform();
  resolveMatrix(elapsedFor(node));
  // True combines the transform with the painter's current one; revert passes false to put the
  // saved one back whole.
  painter->setWorldTransform(_transform, true);
  _transformApplied = true;
}

void QSvgAnimateTransform::revert(QPainter* painter, QSvgPaintState&) {
  painter->setWorldTransform(_oldWorldTransform, false);
  _transformApplied = false;
}

// ---- animateColor

QSvgAnimateColor::QSvgAnimateColor(qreal startMs, qreal endMs, qreal stepMs)
    : QSvgAnimationTiming(startMs, endMs, stepMs) {}

void QSvgAnimateColor::setArgs(bool fill, const QList<QColor>& colors) {
  _fill = fill;
  _colors = colors;
}

void QSvgAnimateColor::apply(QPainter* painter, const QSvgNode* node, QSvgPaintState&) {
  // Cleared before the early return, so that revert leaves the painter alone when no colour was
  // set.
  _applied = false;
  Progress progress;
  if (!_progress(elapsedFor(node), _colors.size(), progress))
    return;
  const QColor& from = _colors.at(progress.startIndex);
  const QColor& to = _colors.at(progress.endIndex);
  // The colour moves within the current pair of values, unlike the transform.
  const qreal morph =
      progress.position > 1 ? progress.position - static_cast<int>(progress.position) : progress.position;
  auto channel = [morph](int a, int b) { return static_cast<int>(a + (b - a) * morph); };
  const QColor color(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()),
                     channel(from.alpha(), to.alpha()));
  if (_fill) {
    _oldBrush = painter->brush();
    // Works on a copy with a new colour, so the brush keeps its style.
    QBrush brush = _oldBrush;
    brush.setColor(color);
    painter->setBrush(brush);
  } else {
    _oldPen = painter->pen();
    QPen pen = _oldPen;
    pen.setColor(color);
    painter->setPen(pen);
  }
  _applied = true;
}

void QSvgAnimateColor::revert(QPainter* painter, QSvgPaintState&) {
  if (!_applied)
    return;
  if (_fill)
    painter->setBrush(_oldBrush);
  else
    painter->setPen(_oldPen);
  _applied = false;
}

}  // namespace Velk
