#pragma once
// Text nodes of an SVG tree: text from a point and text areas wrapped into a box, made of runs
// (character data and tspans with their own styles) and line breaks. Runs are joined into
// paragraphs with SVG's white-space rules, laid out with QTextLayout at about 100 pixels and drawn
// scaled back, or drawn with the glyphs of an SVG font.

#include <QSizeF>
#include <QStringList>
#include <QTextLayout>
#include <QVector>

#include "app/svg/SvgNode.h"

namespace Velk {

/// One run of a text node: character data or a tspan. Draws nothing by itself.
class QSvgTspan : public QSvgNode {
public:
  /// properTspan: made from a tspan element rather than character data.
  explicit QSvgTspan(QSvgNode* parent, bool properTspan = true);
  void draw(QPainter*, QSvgPaintState&) override {}
  int type() const override { return TSPAN; }

  void addText(const QString& text) { _text += text; }
  QString text() const { return _text; }
  void setWhitespaceMode(int mode) { _mode = mode; }
  int whitespaceMode() const { return _mode; }
  bool isTspan() const { return _properTspan; }

private:
  QString _text;
  int _mode;
  bool _properTspan;
};

class QSvgText : public QSvgNode {
public:
  enum WhitespaceMode { Default = 0, Preserve = 1 };

  /// The paragraphs of a text node as laid out: their strings and the format of each run.
  struct Paragraphs {
    QStringList texts;
    QVector<QVector<QTextLayout::FormatRange>> formats;
  };

  /// coord: the baseline start of a text, the top-left corner of a text area.
  QSvgText(QSvgNode* parent, const QPointF& coord);
  ~QSvgText() override;

  void draw(QPainter* painter, QSvgPaintState& state) override;
  int type() const override { return _type; }

  /// Makes it a text area of that size; 0 leaves a direction unlimited.
  void setTextArea(const QSizeF& size);
  /// The mode later character data takes.
  void setWhitespaceMode(int mode) { _mode = mode; }
  void addText(const QString& text);
  /// Takes the run over.
  void addTspan(QSvgTspan* tspan) { _tspans.append(tspan); }
  /// A tbreak: a new paragraph in a text area, nothing in a text.
  void addLineBreak() { _tspans.append(nullptr); }

  /// Joins the runs into paragraphs, with fonts at `scale` times their point size.
  Paragraphs buildParagraphs(QPainter* painter, QSvgPaintState& state, qreal scale) const;

private:
  void _drawLayouts(QPainter* painter, const Paragraphs& paragraphs, int alignment, qreal scale) const;

  QPointF _coord;
  QVector<QSvgTspan*> _tspans;  // owned; null is a line break
  int _type = TEXT;
  QSizeF _size{0, 0};  // 0: unlimited in that direction
  int _mode = Default;
};

}  // namespace Velk
