/*
 * Loads an SVG file when its URL is written and answers size and geometry questions from the
 * parsed result. Writing the URL emits a signal that the object has connected to its own loading
 * slot, so the load is done before the setter returns. The queries read that one parsed document
 * and fall back to fixed values without it.
 */
#include "app/qml/DeclarativeSvgDocument.h"

#include <QQmlContext>
#include <QQmlEngine>

#include "app/panel/PanelServices.h"
#include "app/panel/VelkScriptRoot.h"

DeclarativeSvgDocument::DeclarativeSvgDocument(QObject* parent) : QObject(parent) {
  connect(this, &DeclarativeSvgDocument::sourceChanged, this, &DeclarativeSvgDocument::onSourceChanged);
}

void DeclarativeSvgDocument::setSource(const QUrl& source) {
  _source = source;
  emit sourceChanged(source);
}

void DeclarativeSvgDocument::onSourceChanged(const QUrl& source) {
  if (source.isEmpty())
    return;
  // The loader warns when the file is missing or unreadable, which covers URLs that name no local
  // file too (their local path is empty).
  _document.reset(Velk::QSvgTinyDocument::load(source.toLocalFile(), _skinFolder()));
}

// The root object is found through the QML context's "Velk" property. An object made outside QML
// has no context; each missing link on the way gives an empty folder.
QString DeclarativeSvgDocument::_skinFolder() const {
  const QQmlContext* context = qmlContext(this);
  auto* root = context ? qobject_cast<VelkScriptRoot*>(context->contextProperty("Velk").value<QObject*>()) : nullptr;
  return root && root->services() ? root->services()->skinDir() : QString();
}

int DeclarativeSvgDocument::width() const {
  return size().width();
}

int DeclarativeSvgDocument::height() const {
  return size().height();
}

QSize DeclarativeSvgDocument::size() const {
  return _document ? _document->size() : QSize(-1, -1);
}

// Truncates, does not round: bounds 12.9 wide give 12.
int DeclarativeSvgDocument::nodeWidth(const QString& id) const {
  Velk::QSvgNode* element = _element(id);
  return element ? int(element->transformedBounds().width()) : -1;
}

int DeclarativeSvgDocument::nodeHeight(const QString& id) const {
  Velk::QSvgNode* element = _element(id);
  return element ? int(element->transformedBounds().height()) : -1;
}

QRectF DeclarativeSvgDocument::nodeRect(const QString& id) const {
  Velk::QSvgNode* element = _element(id);
  return element ? element->transformedBounds() : QRectF(0, 0, 0, 0);
}
