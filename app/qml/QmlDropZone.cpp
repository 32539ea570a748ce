#include "app/qml/QmlDropZone.h"

#include <QMimeData>
#include <QUrl>
#include <QtEndian>

#include "platform/files/NativeNames.h"

QmlDropZone::QmlDropZone(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemAcceptsDrops, true);
}

QByteArray QmlDropZone::deckPayload(int deckIndex) {
  QByteArray payload(sizeof(qint32), '\0');
  qToLittleEndian<qint32>(deckIndex, payload.data());
  return payload;
}

bool QmlDropZone::accepts(const QMimeData& data) {
  const QList<QUrl> urls = data.urls();
  // Browsers offer links and text as "text/plain"; file managers offer it beside the one URL of a
  // local file, which alone is taken.
  if (data.hasFormat("text/plain"))
    return urls.size() == 1 && urls.first().isLocalFile();
  return urls.size() == 1 || data.hasFormat(kDeckFormat);
}

void QmlDropZone::dragEnterEvent(QDragEnterEvent* event) {
  event->setAccepted(accepts(*event->mimeData()));
}

// Only a drag the zone took on entering moves over it: it stays taken. Leaving needs nothing.
void QmlDropZone::dragMoveEvent(QDragMoveEvent* event) {
  event->accept();
}

void QmlDropZone::dragLeaveEvent(QDragLeaveEvent*) {}

void QmlDropZone::dropEvent(QDropEvent* event) {
  const QMimeData& data = *event->mimeData();
  const QList<QUrl> urls = data.urls();
  if (urls.size() == 1) {
    emit fileDropped(Velk::localFileOf(urls.first()));
    return;
  }
  if (!data.hasFormat(kDeckFormat))
    return;
  // Any program may offer the format: a payload too short for an index is no deck.
  const QByteArray payload = data.data(kDeckFormat);
  if (payload.size() < int(sizeof(qint32)))
    return;
  emit instantDoubleDropped(qFromLittleEndian<qint32>(payload.constData()));
}
