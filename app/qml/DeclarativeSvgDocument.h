#pragma once
// The skin's "SvgDocument": loads one SVG file of the skin, once, for every "SvgItem" that shows
// it, and answers the skin's questions about its size and the geometry of its elements. Files the
// SVG names are opened only inside the skin's folder.
//
// A new source replaces the parsed document; items bound to the former one keep it alive through
// their shared pointer and keep showing it until their document is written again.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QObject>
#include <QRectF>
#include <QSharedPointer>
#include <QSize>
#include <QUrl>

#include "app/svg/SvgTinyDocument.h"

class DeclarativeSvgDocument : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(int width READ width NOTIFY widthChanged)
  Q_PROPERTY(int height READ height NOTIFY heightChanged)

public:
  explicit DeclarativeSvgDocument(QObject* parent = nullptr);

  QUrl source() const { return _source; }
  /// Stores the URL and emits sourceChanged every time, also with the same URL.
  void setSource(const QUrl& source);
  /// The parsed document; null before a source and after a failed load.
  QSharedPointer<Velk::QSvgTinyDocument> document() const { return _document; }

signals:
  void sourceChanged(const QUrl& sourceChanged);
  void heightChanged();
  void widthChanged();

public slots:
  /// Loads the URL's local file; an empty URL does nothing, a failed load leaves no document.
  void onSourceChanged(const QUrl& source);
  /// -1 without a document.
  int width() const;
  int height() const;
  /// The size of the element's transformed bounds, truncated; -1 without a document or element.
  int nodeWidth(const QString& id) const;
  int nodeHeight(const QString& id) const;
  /// The element's transformed bounds; all zero without a document or element.
  QRectF nodeRect(const QString& id) const;
  /// (-1, -1) without a document.
  QSize size() const;

private:
  /// The folder of the skin whose view holds this object; empty outside a panel view.
  QString _skinFolder() const;
  Velk::QSvgNode* _element(const QString& id) const { return _document ? _document->namedNode(id) : nullptr; }

  QUrl _source;
  QSharedPointer<Velk::QSvgTinyDocument> _document;
};

QML_DECLARE_TYPE(DeclarativeSvgDocument)
