#pragma once
// The QML handle of a colour kept in a text property (the colour scheme under "/Scheme/"). Colour
// texts read "#RRGGBBAA" (alpha last) or anything QColor names; writes go out as "#rrggbbaa".
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QColor>

#include "app/panel/QObjProperty.h"

class QObjColorProperty : public QObjProperty {
  Q_OBJECT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(int red READ red WRITE setRed NOTIFY colorChanged)
  Q_PROPERTY(int green READ green WRITE setGreen NOTIFY colorChanged)
  Q_PROPERTY(int blue READ blue WRITE setBlue NOTIFY colorChanged)
  Q_PROPERTY(int hue READ hue WRITE setHue NOTIFY colorChanged)
  Q_PROPERTY(int saturation READ saturation WRITE setSaturation NOTIFY colorChanged)
  Q_PROPERTY(int value READ value WRITE setValue NOTIFY colorChanged)
  Q_PROPERTY(int alpha READ alpha WRITE setAlpha NOTIFY colorChanged)
public:
  explicit QObjColorProperty(Property* property);

  /// "#RRGGBBAA" with alpha last, else QColor's names and forms; an invalid colour otherwise.
  static QColor parseColor(const QString& text);
  /// The "#rrggbbaa" text parseColor reads back.
  static QString colorText(const QColor& color);

  Q_INVOKABLE QColor getColor() const { return _color; }
  QColor color() const { return _color; }
  int red() const { return _color.red(); }
  int green() const { return _color.green(); }
  int blue() const { return _color.blue(); }
  int hue() const { return _color.hsvHue(); }
  int saturation() const { return _color.hsvSaturation(); }
  int value() const { return _color.value(); }
  int alpha() const { return _color.alpha(); }

  void setColor(const QColor& color);
  void setRed(int red);
  void setGreen(int green);
  void setBlue(int blue);
  void setHue(int hue);
  void setSaturation(int saturation);
  void setValue(int value);
  void setAlpha(int alpha);

  void stateChanged(Property* property) override;

signals:
  void colorChanged();

private:
  void _updateColor();
  /// Announces the new colour and writes it into the property.
  void _written();
  enum HsvPart { Hue, Saturation, Value, Alpha };
  void _setHsvPart(HsvPart part, int component);

  QColor _color;
};

QML_DECLARE_TYPE(QObjColorProperty)
