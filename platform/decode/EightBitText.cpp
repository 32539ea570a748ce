/*
 * Tries the bytes as strict UTF-8 and falls back to Windows-1252 for the whole text, never for
 * single characters.
 */
#include "platform/decode/EightBitText.h"

#include <QTextCodec>

namespace {

/// The bytes read as UTF-8, with whether they are valid UTF-8 as a whole.
QString utf8Of(const QByteArray& bytes, bool* valid) {
  QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
  // The state also counts bytes left over from a cut-off sequence, so text ending in a lone E9 is
  // not valid.
  const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
  *valid = state.invalidChars == 0 && state.remainingChars == 0;
  return text;
}

}  // namespace

namespace Velk {

QString decodeEightBitText(const QByteArray& bytes) {
  bool valid = false;
  const QString utf8 = utf8Of(bytes, &valid);
  return valid ? utf8 : decodeWindows1252(bytes);
}

bool isValidUtf8(const QByteArray& bytes) {
  bool valid = false;
  utf8Of(bytes, &valid);
  return valid;
}

QString decodeWindows1252(const QByteArray& bytes) {
  QTextCodec* windows1252 = QTextCodec::codecForName("Windows-1252");
  // Without that codec Latin-1 stands in, which differs in 80 to 9F.
  return windows1252 != nullptr ? windows1252->toUnicode(bytes) : QString::fromLatin1(bytes);
}

}  // namespace Velk
