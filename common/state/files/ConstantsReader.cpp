#include "common/state/files/ConstantsReader.h"

#include <QString>
#include <cmath>
#include <limits>

#include "common/state/StateMap.h"
#include "common/state/translators/StringTranslator.h"

namespace {

// A float the text spells out, read as the string translator reads it: "f" characters (a C-style
// suffix such as "0.25f") are ignored. Infinities and NaN are not constants anyone means.
bool parseFloat(QString text, float* value) {
  text.remove(QChar('f'), Qt::CaseInsensitive);
  bool ok = false;
  *value = text.toFloat(&ok);
  return ok && std::isfinite(*value);
}

}  // namespace

ConstantsReader::ConstantsReader(StateMap* map, const char* basePath)
    : _map(map), _basePath(basePath ? basePath : "") {}

ConstantsReader::~ConstantsReader() = default;

bool ConstantsReader::_text(const char* name, QString* text) {
  if (!_map)
    return false;
  // Creates the property when absent (without a state), as every reader of the tree does.
  const State state = _map->getProperty(_basePath + (name ? name : ""))->state();
  if (state.type() != StateType::String)
    return false;
  *text = StringTranslator::stringOf(state);
  return true;
}

int ConstantsReader::readInt(const char* name, int defaultValue) {
  QString text;
  if (!_text(name, &text))
    return defaultValue;
  bool ok = false;
  const int value = text.toInt(&ok);
  if (ok)
    return value;
  float fraction = 0.0f;
  if (!parseFloat(text, &fraction))
    return defaultValue;
  const float truncated = std::trunc(fraction);
  // Outside the int range the conversion would be undefined.
  if (truncated < static_cast<float>(std::numeric_limits<int>::min()) ||
      truncated >= static_cast<float>(std::numeric_limits<int>::max()))
    return defaultValue;
  return static_cast<int>(truncated);
}

bool ConstantsReader::readBool(const char* name, bool defaultValue) {
  QString text;
  if (!_text(name, &text))
    return defaultValue;
  if (text.trimmed().startsWith("true", Qt::CaseInsensitive))
    return true;
  float value = 0.0f;
  return parseFloat(text, &value) && std::trunc(value) >= 1.0f;
}

float ConstantsReader::readFloat(const char* name, float defaultValue) {
  QString text;
  float value = 0.0f;
  if (!_text(name, &text) || !parseFloat(text, &value))
    return defaultValue;
  return value;
}
