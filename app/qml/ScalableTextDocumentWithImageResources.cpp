#include "app/qml/ScalableTextDocumentWithImageResources.h"

#include <QtQuick/private/qquickpixmapcache_p.h>
#include <QQmlContext>
#include <QQmlInfo>
#include <QSet>
#include <QtDebug>
#include <algorithm>

#include "app/qml/ScalableText.h"

namespace {

/// The image errors already reported in this run; used from the GUI thread only, never cleared.
QSet<QUrl>& reportedErrors() {
  static QSet<QUrl> errors;
  return errors;
}

}  // namespace

ScalableTextDocumentWithImageResources::ScalableTextDocumentWithImageResources(ScalableText* item)
    : QTextDocument(item), _item(item) {
  setDocumentMargin(0);
}

ScalableTextDocumentWithImageResources::~ScalableTextDocumentWithImageResources() {
  _clearResources();
}

void ScalableTextDocumentWithImageResources::setText(const QString& html) {
  if (!_resources.isEmpty()) {
    qWarning("CLEAR");
    _clearResources();
  }
  setHtml(html);
}

void ScalableTextDocumentWithImageResources::_clearResources() {
  // A pixmap shares its load with every pixmap of the same URL (also in other documents), so the
  // load may still finish after this one is gone: clearing it disconnects this document first.
  for (QQuickPixmap* pixmap : qAsConst(_resources)) {
    pixmap->clear(this);
    delete pixmap;
  }
  _resources.clear();
  _outstanding = 0;
}

QVariant ScalableTextDocumentWithImageResources::loadResource(int type, const QUrl& name) {
  QQmlContext* context = qmlContext(_item);
  const QUrl url = context ? context->resolvedUrl(name) : name;
  QQmlEngine* engine = context ? context->engine() : nullptr;
  if (type == QTextDocument::ImageResource && engine) {
    auto found = _resources.find(url);
    if (found == _resources.end()) {
      auto* pixmap = new QQuickPixmap(engine, url);
      found = _resources.insert(url, pixmap);
      if (pixmap->isLoading()) {
        pixmap->connectFinished(this, SLOT(_requestFinished()));
        ++_outstanding;
      }
    }
    QQuickPixmap* pixmap = found.value();
    if (pixmap->isReady())
      return pixmap->image();
    if (pixmap->isError() && !reportedErrors().contains(url)) {
      reportedErrors().insert(url);
      qmlInfo(_item) << pixmap->error();
    }
  }
  return QTextDocument::loadResource(type, url);
}

void ScalableTextDocumentWithImageResources::_requestFinished() {
  if (_outstanding == 0)
    return;
  if (--_outstanding > 0)
    return;
  setHtml(_item->text());
  _item->relayout();
}
