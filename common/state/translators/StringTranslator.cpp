/*
 * Reads and writes a text held as UTF-8 bytes with one flag byte behind them. The text readers
 * fetch the property's current state, check its type and decode the bytes before the flag, and the
 * path, number and truth queries all work on that decoded text. Writing sends no command: it hands
 * over a whole new state that carries the old flag along.
 */
#include "common/state/translators/StringTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cmath>
#include <cstring>

namespace {
// The text bytes of a type-7 State: everything before the flag byte, up to the first NUL.
QByteArray textBytes(const State& state) {
  // With one byte there is only the flag; with none, size() - 1 would wrap to a huge length in the
  // cast below.
  if (state.size() <= 1)
    return QByteArray();
  const char* bytes = state.data();
  const int length = static_cast<int>(qstrnlen(bytes, static_cast<uint>(state.size() - 1)));
  return QByteArray(bytes, length);
}
}  // namespace

// The text ends at its first NUL, and the flag follows it directly without a terminator: "abc"
// gives 4 bytes with the flag at index 3.
State StringTranslator::createInitialState(const QByteArray& utf8, char alwaysSend) {
  const int length = static_cast<int>(qstrnlen(utf8.constData(), static_cast<uint>(utf8.size())));
  State state(StateType::String, length + 1);
  std::memcpy(state.data(), utf8.constData(), static_cast<size_t>(length));
  state.data()[length] = alwaysSend;
  return state;
}

QString StringTranslator::stringOf(const State& state) {
  if (state.type() != StateType::String)
    return QString();
  return QString::fromUtf8(textBytes(state));
}

bool StringTranslator::isValidState(const State& state) {
  return state.type() == StateType::String;
}

QString StringTranslator::string() {
  const State state = propertyState();
  checkState(state, StateType::String);
  return QString::fromUtf8(textBytes(state));
}

QString StringTranslator::translatedString() {
  return QCoreApplication::translate("StateTranslator", string().toUtf8().constData());
}

void StringTranslator::setString(const QString& text) {
  const State current = propertyState();
  checkState(current, StateType::String);
  const bool alwaysSend = current.size() > 0 && current.data()[current.size() - 1] != 0;
  if (text != string()) {
    setPropertyState(createInitialState(text.toUtf8(), alwaysSend ? 1 : 0));
  } else if (alwaysSend) {
    setPropertyState(current.deepCopy());
  }
}

bool StringTranslator::isExistingPath() {
  return QDir(QDir::cleanPath(string())).exists();
}

bool StringTranslator::isExistingFile() {
  return QFile::exists(string());
}

int StringTranslator::toInt() {
  const QString text = string();
  bool ok = false;
  const int value = text.toInt(&ok);
  if (ok)
    return value;
  return text.startsWith("true", Qt::CaseInsensitive) ? 1 : 0;
}

float StringTranslator::toFloat() {
  QString text = string();
  // Every f goes, so "1.5f" reads as 1.5, while "inf" becomes "in" and gives 0.
  text.remove(QChar('f'), Qt::CaseInsensitive);
  bool ok = false;
  const float value = text.toFloat(&ok);
  return ok && std::isfinite(value) ? value : 0.0f;
}

bool StringTranslator::toBool() {
  const QString text = string();
  if (text.startsWith("true", Qt::CaseInsensitive))
    return true;
  bool ok = false;
  const float value = text.toFloat(&ok);
  // Truncation makes 1.0 the threshold: "0.9" is false, "1.5" true and a negative number false.
  return ok && std::trunc(value) >= 1.0f;
}

void StringTranslator::emitStateChanged() {
  emit stringChanged();
  Translator::emitStateChanged();
}
