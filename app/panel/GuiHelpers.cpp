#include "app/panel/GuiHelpers.h"

#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QRegularExpression>

namespace Velk {

namespace {
bool isVowel(QChar character) {
  const QChar lower = character.toLower();
  return lower == 'a' || lower == 'e' || lower == 'i' || lower == 'o' || lower == 'u';
}
}  // namespace

QString abbreviateStep(QString text, int* stage) {
  if (*stage <= 0) {
    const QString simplified = text.simplified();
    *stage = 1;
    if (simplified != text)
      return simplified;
  }
  if (*stage <= 1) {
    static const QRegularExpression wordStart(" (.)");
    const QString before = text;
    int from = 0;
    QRegularExpressionMatch match;
    while ((match = wordStart.match(text, from)).hasMatch()) {
      const int at = match.capturedStart();
      text.replace(at, match.capturedLength(), match.captured(1).toUpper());
      from = at + match.capturedLength();
    }
    *stage = 2;
    if (text != before)
      return text;
  }
  if (*stage <= 2) {
    for (int i = text.size() - 1; i >= 0; --i) {
      if (isVowel(text.at(i))) {
        text.remove(i, 1);
        return text;
      }
    }
    *stage = 3;
  }
  if (!text.isEmpty())
    text.remove(text.size() / 2, 1);
  return text;
}

QSharedPointer<QQuickItemGrabResult> grabItemTree(QQuickItem* item, const QSize& targetSize) {
  return item ? item->grabToImage(targetSize) : QSharedPointer<QQuickItemGrabResult>();
}

}  // namespace Velk
