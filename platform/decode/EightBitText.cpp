#include "platform/decode/EightBitText.h"

#include <QTextCodec>

namespace Velk {

QString decodeEightBitText(const QByteArray& bytes) {
  QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
  const QString utf8 = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
  if (state.invalidChars == 0 && state.remainingChars == 0)
    return utf8;
  QTextCodec* windows1252 = QTextCodec::codecForName("Windows-1252");
  return windows1252 != nullptr ? windows1252->toUnicode(bytes) : QString::fromLatin1(bytes);
}

}  // namespace Velk
