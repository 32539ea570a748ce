/*
 * Turns a scheme's font text into a QFont and back, and keeps the handle's font in step with its
 * bound property. The constructor and each state change of that property use the same parse; the
 * state change also signals QML.
 */
#include "app/panel/VelkFontProperty.h"

#include <QStringList>

namespace {
constexpr int kFontFields = 10;
constexpr int kMaximumStretch = 1000;
}  // namespace

VelkFontProperty::VelkFontProperty() : QObjProperty(Unbound{}) {
  qDebug("GUI: __thiscall VelkFontProperty::VelkFontProperty(void) Prohibited");
}

VelkFontProperty::VelkFontProperty(Property* property) : QObjProperty(property) {
  _updateFont();
}

std::optional<int> VelkFontProperty::stretchField(const QString& text) {
  const QStringList fields = text.split(',');
  // Eleven fields are needed, as the stretch is the one at index 10.
  if (fields.size() <= kFontFields)
    return std::nullopt;
  bool number = false;
  const int stretch = fields.at(kFontFields).trimmed().toInt(&number);
  // Unreadable or negative text counts as 0, and 2500 comes out as 1000.
  if (!number || stretch <= 0)
    return 0;
  return std::min(stretch, kMaximumStretch);
}

QFont VelkFontProperty::parseFont(const QString& text) {
  QFont font;
  const QStringList fields = text.split(',');
  // The stretch is cut off first, as fromString could take it for a style name.
  font.fromString(fields.mid(0, kFontFields).join(','));
  if (const std::optional<int> stretch = stretchField(text))
    font.setStretch(*stretch);
  return font;
}

QString VelkFontProperty::fontText(const QFont& font) {
  const QStringList fields = font.toString().split(',').mid(0, kFontFields);
  return fields.join(',') + ',' + QString::number(font.stretch());
}

void VelkFontProperty::_updateFont() {
  QString text;
  _font = boundText(&text) ? parseFont(text) : QFont();
}

void VelkFontProperty::translatorChanged(Property*, Translator*) {}

void VelkFontProperty::stateChanged(Property* property) {
  if (property != boundProperty())
    return;
  _updateFont();
  emit fontChanged();
}
