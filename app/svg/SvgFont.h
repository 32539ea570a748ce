#pragma once
// An SVG font: glyph outlines defined in the file itself, drawn as painter paths instead of a
// system font. Shared by counted reference between the document's font registry and the font
// styles that name its family.

#include <QChar>
#include <QHash>
#include <QPainterPath>
#include <QString>

#include "app/svg/SvgRefCounted.h"

class QPainter;

namespace Velk {

struct QSvgFontGlyph {
  QChar unicode;
  QPainterPath path;  // in font units, y upwards
  qreal horizAdvX = 0;
};

class QSvgFont : public QSvgRefCounted {
public:
  explicit QSvgFont(qreal horizAdvX);

  void setFamilyName(const QString& name) { _familyName = name; }
  QString familyName() const { return _familyName; }
  /// Ignored unless above 0: a font without font-face keeps the usual 1000 units per em.
  void setUnitsPerEm(qreal units);
  qreal unitsPerEm() const { return _unitsPerEm; }

  /// Inserts the glyph of a character, replacing an earlier one; an advance of -1 takes the
  /// font's default advance.
  void addGlyph(QChar unicode, const QPainterPath& path, qreal horizAdvX = -1);

  /// Draws the text on one line from the point, at the pixel size, aligned left, centred
  /// (Qt::AlignHCenter) or right (Qt::AlignRight) on the point. Characters without a glyph take the
  /// glyph of character 0, else they are skipped. A pixel size of 0 or less draws nothing.
  void draw(QPainter* painter, const QPointF& point, const QString& text, qreal pixelSize, int alignment) const;

private:
  const QSvgFontGlyph* _glyph(QChar character) const;

  QString _familyName;
  qreal _unitsPerEm = 1000;
  qreal _horizAdvX;
  QHash<QChar, QSvgFontGlyph> _glyphs;
};

}  // namespace Velk
