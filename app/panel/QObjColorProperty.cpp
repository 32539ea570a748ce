/*
 * Keeps a cached colour in step with a text property in both directions. A state arriving from the
 * property is parsed into the cache and announced; a setter changes the cache first, then _written
 * announces it and stores its text. The getters read only the cache.
 */
#include "app/panel/QObjColorProperty.h"

#include <QRegularExpression>

#include "common/state/translators/StringTranslator.h"

QObjColorProperty::QObjColorProperty(Property* property) : QObjProperty(property) {
  // The base bound the property before this class's observer operations existed.
  _updateColor();
}

QColor QObjColorProperty::parseColor(const QString& text) {
  static const QRegularExpression pattern(
      "^#([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])([0-9a-fA-F][0-9a-fA-F])$");
  const QRegularExpressionMatch match = pattern.match(text);
  // Eight digits must be caught here, because QColor would read them with alpha first. "#ff800040"
  // gives red 255, green 128, blue 0 and alpha 64, while "#ff8000" does not match and goes to
  // QColor, which makes it opaque.
  if (match.hasMatch())
    return QColor(match.captured(1).toInt(nullptr, 16), match.captured(2).toInt(nullptr, 16),
                  match.captured(3).toInt(nullptr, 16), match.captured(4).toInt(nullptr, 16));
  QColor named;
  named.setNamedColor(text);
  return named;
}

QString QObjColorProperty::colorText(const QColor& color) {
  return QString::asprintf("#%02x%02x%02x%02x", color.red(), color.green(), color.blue(), color.alpha());
}

void QObjColorProperty::_updateColor() {
  QString text;
  // Red stands in only while there is no text state; a text that cannot be parsed gives an invalid
  // colour instead.
  _color = boundText(&text) ? parseColor(text) : QColor(Qt::red);
}

void QObjColorProperty::stateChanged(Property*) {
  _updateColor();
  emit colorChanged();
}

void QObjColorProperty::_written() {
  // Announced before the store, so QML shows the new colour even when no text translator exists to
  // take it.
  emit colorChanged();
  Property* property = boundProperty();
  ilx::RefPtr<StringTranslator> text = property ? property->stringTranslator() : nullptr;
  if (!text) {
    // The engine has not answered with the property's text yet: nothing can carry the colour.
    qWarning(
        "GUI: void __thiscall QObjColorProperty::setColor(const class QColor &) %s has no text yet; "
        "the colour %s is not stored",
        property ? property->path().c_str() : "", qPrintable(colorText(_color)));
    return;
  }
  text->setString(colorText(_color));
}

void QObjColorProperty::setColor(const QColor& color) {
  // Not compared with the old colour: setting the same one again still signals and writes.
  _color = color;
  _written();
}
void QObjColorProperty::setRed(int red) {
  _color.setRed(red);
  _written();
}
void QObjColorProperty::setGreen(int green) {
  _color.setGreen(green);
  _written();
}
void QObjColorProperty::setBlue(int blue) {
  _color.setBlue(blue);
  _written();
}

void QObjColorProperty::_setHsvPart(HsvPart part, int component) {
  // QColor has no setter for hue, saturation or value alone, so all four parts are read, one is
  // replaced and the colour is rebuilt. A grey reports hue -1, which setHsv accepts back.
  int h = 0, s = 0, v = 0, a = 0;
  _color.getHsv(&h, &s, &v, &a);
  switch (part) {
    case Hue:
      h = component;
      break;
    case Saturation:
      s = component;
      break;
    case Value:
      v = component;
      break;
    case Alpha:
      a = component;
      break;
  }
  _color.setHsv(h, s, v, a);
  _written();
}

void QObjColorProperty::setHue(int hue) {
  _setHsvPart(Hue, hue);
}
void QObjColorProperty::setSaturation(int saturation) {
  _setHsvPart(Saturation, saturation);
}
void QObjColorProperty::setValue(int value) {
  _setHsvPart(Value, value);
}
void QObjColorProperty::setAlpha(int alpha) {
  _setHsvPart(Alpha, alpha);
}
