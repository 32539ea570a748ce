#pragma once
// The root of an SVG document tree: the registries of named and unnamed nodes, paint servers and
// SVG fonts, the view box and size, drawing of the whole document or of one element by id, and the
// animation clock that the animated styles read.

#include <QHash>
#include <QList>
#include <QSize>
#include <memory>
#include <vector>

#include "app/svg/SvgAnimationClock.h"
#include "app/svg/SvgFont.h"
#include "app/svg/SvgStructureNodes.h"

class QXmlStreamReader;

namespace Velk {

class QSvgTinyDocument : public QSvgStructureNode {
public:
  /// Parses a file; warns and returns null when it cannot be opened or read. Files it names are
  /// opened only inside resourceFolder, the file's own folder when that is empty.
  static QSvgTinyDocument* load(const QString& fileName, const QString& resourceFolder = QString());
  /// Parses bytes or the caller's reader; null without a message on failure. Files the input names
  /// are opened only inside resourceFolder, none when it is empty.
  static QSvgTinyDocument* load(const QByteArray& contents, const QString& resourceFolder = QString());
  static QSvgTinyDocument* load(QXmlStreamReader* contents, const QString& resourceFolder = QString());

  /// A nested svg element is a document of its own inside its parent.
  explicit QSvgTinyDocument(QSvgNode* parent = nullptr);
  ~QSvgTinyDocument() override;

  int type() const override { return DOC; }
  /// Draws the whole document with its own draw state (the state passed in is not used).
  void draw(QPainter* painter, QSvgPaintState& state) override;

  /// Draws the whole document, its view box stretched onto the bounds (the device when empty).
  void draw(QPainter* painter, const QRectF& bounds = QRectF());
  /// Draws one element, its own bounds stretched onto the given ones; the ancestors' fills,
  /// strokes, fonts and opacities apply, their transforms do not.
  void draw(QPainter* painter, const QString& id, const QRectF& bounds = QRectF());

  QSvgNode* namedNode(const QString& id) const { return _namedNodes.value(id); }
  /// The nodes registered under an id, in no particular order.
  QList<QSvgNode*> namedNodes() const { return _namedNodes.values(); }
  QList<QSvgNode*> unnamedNodes() const { return _unnamedNodes; }
  QList<QSvgNode*> namedAndChildNodes() const { return namedNodes() + _unnamedNodes; }
  /// An id registered again names the later node.
  void addNamedNode(const QString& id, QSvgNode* node) { _namedNodes.insert(id, node); }
  void addUnnamedNode(QSvgNode* node) { _unnamedNodes.append(node); }

  void addNamedStyle(const QString& id, QSvgFillStyleProperty* style) { _namedStyles.insert(id, style); }
  QSvgFillStyleProperty* namedStyle(const QString& id) const { return _namedStyles.value(id).get(); }
  void addSvgFont(QSvgFont* font) { _fonts.insert(font->familyName(), font); }
  QSvgFont* svgFont(const QString& family) const { return _fonts.value(family).get(); }

  /// The view box; without one, the bounds of all content (definitions included).
  QRectF viewBox() const;
  void setViewBox(const QRectF& rect) { _viewBox = rect; }
  /// The width and height attributes; the rounded view box size when either is below 1.
  QSize size() const;
  void setWidth(int width, bool percent);
  void setHeight(int height, bool percent);
  bool widthPercent() const { return _widthPercent; }
  bool heightPercent() const { return _heightPercent; }

  void setAnimated(bool animated) { _animated = animated; }
  bool animated() const { return _animated; }
  void setAnimationDuration(int ms) { _animationDuration = ms; }
  int animationDuration() const { return _animationDuration; }
  void setFramesPerSecond(int fps) { _fps = fps; }
  int framesPerSecond() const { return _fps; }

  /// Milliseconds on the animation clock; 0 before the first draw.
  int currentElapsed() const;
  int currentFrame() const;
  /// Moves the clock so that currentFrame answers the frame.
  void setCurrentFrame(int frame);
  QSvgAnimationClock& animationClock() { return _clock; }
  /// Starts the clock unless it runs.
  void startAnimationClock();

  /// Keeps a node that was attached nowhere (it is never drawn) until the document goes.
  void keepDetachedNode(QSvgNode* node) { _detachedNodes.emplace_back(node); }

  /// The state every whole-document and by-id draw uses; it persists between draws.
  QSvgPaintState& drawState() { return _drawState; }
  /// Maps the source (the view box when empty) onto the target (the device when empty).
  void mapSourceToTarget(QPainter* painter, const QRectF& target, const QRectF& source = QRectF()) const;
  /// Sets the pen, brush and render hints every document draw starts with.
  static void setDefaultPainterState(QPainter* painter, qreal miterLimit);

private:
  QList<QSvgNode*> _unnamedNodes;
  QSize _size{-1, -1};
  bool _widthPercent = false;
  bool _heightPercent = false;
  mutable QRectF _viewBox;
  mutable bool _measuringViewBox = false;  // a clip rectangle asks for the view box while it is measured
  QHash<QString, QSvgRef<QSvgFont>> _fonts;
  QHash<QString, QSvgNode*> _namedNodes;
  QHash<QString, QSvgRef<QSvgFillStyleProperty>> _namedStyles;
  QSvgAnimationClock _clock;
  bool _animated = false;
  int _animationDuration = 0;
  int _fps = 30;
  QSvgPaintState _drawState;
  // Destroyed before the tree, which the detached nodes' parents belong to.
  std::vector<std::unique_ptr<QSvgNode>> _detachedNodes;
};

}  // namespace Velk
