#pragma once
// The QML handle of a font kept in a text property (the colour scheme's fonts): QFont::toString's
// ten fields, optionally followed by a stretch factor. QML may declare one ("FontProperty"), which
// binds nothing and keeps the default font.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QFont>
#include <optional>

#include "app/panel/QObjProperty.h"

class VelkFontProperty : public QObjProperty {
  Q_OBJECT
  Q_PROPERTY(QFont font READ font NOTIFY fontChanged)
public:
  /// For QML declarations: an unbound handle that shows the default font.
  VelkFontProperty();
  explicit VelkFontProperty(Property* property);

  QFont font() const { return _font; }

  /// The font of a scheme text: the first ten fields through QFont::fromString, then the stretch.
  static QFont parseFont(const QString& text);
  /// The stretch field of a scheme text (after the tenth comma), limited to 0..1000; none when the
  /// text has fewer than ten commas.
  static std::optional<int> stretchField(const QString& text);
  /// The text parseFont reads back: the ten fields (no style name, which would take the stretch's
  /// place) and the stretch.
  static QString fontText(const QFont& font);

  void translatorChanged(Property* property, Translator* translator) override;
  void stateChanged(Property* property) override;

signals:
  void fontChanged();

private:
  void _updateFont();

  QFont _font;
};

QML_DECLARE_TYPE(VelkFontProperty)
