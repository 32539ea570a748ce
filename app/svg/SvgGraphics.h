#pragma once
// The leaf nodes of an SVG tree that put paint on the page: rectangle, circle, ellipse, line,
// path, polygon, polyline, raster image and use (a reference to another element), plus the
// animation element, which is not supported and only warns.

#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QPolygonF>

#include "app/svg/SvgNode.h"

namespace Velk {

class QSvgAnimation : public QSvgNode {
public:
  using QSvgNode::QSvgNode;
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return ANIMATION; }
};

class QSvgEllipse : public QSvgNode {
public:
  QSvgEllipse(QSvgNode* parent, const QRectF& rect);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return ELLIPSE; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;

private:
  QRectF _bounds;
};

class QSvgCircle : public QSvgEllipse {
public:
  using QSvgEllipse::QSvgEllipse;
  int type() const override { return CIRCLE; }
};

class QSvgImage : public QSvgNode {
public:
  /// A width or height of 0 takes the image's own.
  QSvgImage(QSvgNode* parent, const QImage& image, const QRect& bounds);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return IMAGE; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;

private:
  QImage _image;
  QRect _bounds;
};

class QSvgLine : public QSvgNode {
public:
  QSvgLine(QSvgNode* parent, const QLineF& line);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return LINE; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;

private:
  QLineF _line;
};

class QSvgPath : public QSvgNode {
public:
  QSvgPath(QSvgNode* parent, const QPainterPath& path);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return PATH; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;
  QPainterPath* qpath() { return &_path; }

private:
  QPainterPath _path;
};

class QSvgPolygon : public QSvgNode {
public:
  QSvgPolygon(QSvgNode* parent, const QPolygonF& polygon);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return POLYGON; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;
  const QPolygonF& polygon() const { return _polygon; }

private:
  QPolygonF _polygon;
};

class QSvgPolyline : public QSvgNode {
public:
  QSvgPolyline(QSvgNode* parent, const QPolygonF& polyline);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return POLYLINE; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;
  const QPolygonF& polyline() const { return _polyline; }

private:
  QPolygonF _polyline;
};

class QSvgRect : public QSvgNode {
public:
  /// rx and ry: corner radii in percent of half the width and half the height.
  QSvgRect(QSvgNode* parent, const QRectF& rect, int rx = 0, int ry = 0);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return RECT; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;
  QRectF rect() const { return _rect; }
  int rx() const { return _rx; }
  int ry() const { return _ry; }

private:
  QRectF _rect;
  int _rx;
  int _ry;
};

/// Draws another node of the tree, moved by its start point; the linked node's own styles apply
/// inside, the use node's act as inherited values. A use never draws or measures itself or one of
/// its ancestors, nor re-enters itself through a ring of uses.
class QSvgUse : public QSvgNode {
public:
  QSvgUse(const QPointF& start, QSvgNode* parent, QSvgNode* link);
  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return USE; }
  QRectF bounds(QPainter* painter, QSvgPaintState& state) const override;
  QSvgNode* link() const { return _link; }

private:
  /// The link, unless following it would come back here.
  QSvgNode* _safeLink() const;

  QSvgNode* _link;
  QPointF _start;
  mutable bool _active = false;  // inside this node's own draw or bounds
};

}  // namespace Velk
