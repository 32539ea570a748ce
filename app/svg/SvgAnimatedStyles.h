#pragma once
// The animated styles of SVG nodes (animateTransform and animateColor): each computes its value
// from the document's animation clock when its node's style set is applied.

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPen>
#include <QTransform>
#include <QVector>

#include "app/svg/SvgStyleProperty.h"

namespace Velk {

/// Timing shared by both animations: begin, end and repeat count, and where in its values an
/// animation stands at a time.
class QSvgAnimationTiming {
public:
  QSvgAnimationTiming(qreal startMs, qreal endMs, qreal stepMs);

  void setFreeze(bool freeze) { _freeze = freeze; }
  bool freeze() const { return _freeze; }
  /// Negative: indefinite.
  void setRepeatCount(qreal count) { _repeatCount = count; }
  qreal repeatCount() const { return _repeatCount; }
  qreal begin() const { return _begin; }
  qreal end() const { return _end; }
  bool finished() const { return _finished; }

protected:
  struct Progress {
    qreal fraction;  // of the whole cycle, 0 to 1
    qreal position;  // fraction × (count − 1)
    int startIndex;  // 0 to count − 1
    int endIndex;    // 0 to count − 1
  };
  /// Where the animation stands at t among count values; false when nothing is to be computed
  /// (before the begin, once finished, or without values). Sets the finished flag on the cycle
  /// past the repeat count.
  bool _progress(qreal t, int count, Progress& progress);
  /// The running time, with a negative one counting as 0.
  qreal _runningTime() const;
  /// Whether the animation is in force at t.
  bool _activeAt(qreal t) const;

  qreal _begin;
  qreal _end;
  qreal _step;
  bool _finished = false;
  bool _freeze = false;
  qreal _repeatCount = 1;
};

class QSvgAnimateTransform : public QSvgStyleProperty, public QSvgAnimationTiming {
public:
  enum TransformType { EMPTY = 0, TRANSLATE, SCALE, ROTATE, SKEW_X, SKEW_Y };
  enum Additive { SUM = 0, REPLACE };

  QSvgAnimateTransform(qreal startMs, qreal endMs, qreal stepMs);
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return ANIMATE_TRANSFORM; }

  /// The arguments hold one triple per value of the animation.
  void setArgs(TransformType kind, Additive additive, const QVector<qreal>& args);
  Additive additiveType() const { return static_cast<Additive>(_additive); }
  /// Whether the animation is in force at t (milliseconds on the document's clock).
  bool animActive(qreal t) const { return _activeAt(t); }
  bool transformApplied() const { return _transformApplied; }
  void clearTransformApplied() { _transformApplied = false; }
  /// The transform for t; keeps the last one when nothing is to be computed.
  void resolveMatrix(qreal t);
  QTransform currentTransform() const { return _transform; }

private:
  int _kind = EMPTY;
  int _additive = REPLACE;
  QVector<qreal> _args;
  int _count = 0;
  QTransform _transform;
  QTransform _oldWorldTransform;
  bool _transformApplied = false;
};

class QSvgAnimateColor : public QSvgStyleProperty, public QSvgAnimationTiming {
public:
  QSvgAnimateColor(qreal startMs, qreal endMs, qreal stepMs);
  void apply(QPainter* painter, const QSvgNode* node, QSvgPaintState& state) override;
  void revert(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return ANIMATE_COLOR; }

  /// fill true animates the fill colour, false the stroke colour.
  void setArgs(bool fill, const QList<QColor>& colors);

private:
  QList<QColor> _colors;
  bool _fill = true;
  QBrush _oldBrush;
  QPen _oldPen;
  bool _applied = false;  // this draw set a brush or pen that revert must take back
};

}  // namespace Velk
