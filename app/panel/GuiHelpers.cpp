/*
 * Shortens a text one small step per call and takes pictures of QML items. Repeated calls of
 * abbreviateStep share one stage variable, starting at 0, and each takes the previous result;
 * awaitItemTree turns the asynchronous grab of grabItemTree into a blocking call with a time
 * limit.
 */
#include "app/panel/GuiHelpers.h"

#include <QEventLoop>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QRegularExpression>
#include <QTimer>

namespace Velk {

namespace {
/// How long a picture is awaited before the caller goes on without it.
constexpr int kItemTreeWaitMs = 500;

bool isVowel(QChar character) {
  const QChar lower = character.toLower();
  return lower == 'a' || lower == 'e' || lower == 'i' || lower == 'o' || lower == 'u';
}
}  // namespace

QString abbreviateStep(QString text, int* stage) {
  if (*stage <= 0) {
    const QString simplified = text.simplified();
    *stage = 1;
    // A stage that changes nothing falls through to the next, so a non-empty text comes back
    // changed from each call.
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
    // One vowel goes per call, the last first: "Cutoff" becomes "Cutff", then "Ctff".
    for (int i = text.size() - 1; i >= 0; --i) {
      if (isVowel(text.at(i))) {
        text.remove(i, 1);
        return text;
      }
    }
    *stage = 3;
  }
  // With no vowels left the middle goes: "Ctff" has size 4, loses index 2 and becomes "Ctf".
  if (!text.isEmpty())
    text.remove(text.size() / 2, 1);
  return text;
}

QSharedPointer<QQuickItemGrabResult> grabItemTree(QQuickItem* item, const QSize& targetSize) {
  return item ? item->grabToImage(targetSize) : QSharedPointer<QQuickItemGrabResult>();
}

QImage awaitItemTree(QQuickItem* item, const QSize& targetSize) {
  const QSharedPointer<QQuickItemGrabResult> grab = grabItemTree(item, targetSize);
  if (!grab)
    return QImage();
  bool ready = false;
  QEventLoop wait;
  QTimer::singleShot(kItemTreeWaitMs, &wait, &QEventLoop::quit);
  // With wait as the context object, a picture that comes after the time limit, when both locals
  // are gone, calls nothing.
  QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &wait, [&] {
    ready = true;
    wait.quit();
  });
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  return ready ? grab->image() : QImage();
}

}  // namespace Velk
