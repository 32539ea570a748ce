#pragma once
// The document of a ScalableText's rich text: the HTML's images load through the QML engine,
// relative to the QML file that declares the text item, and the text is laid out again once all
// images that were loading have arrived. An image error is reported once per URL for the whole run
// of the program, whichever document meets it.
//
// Threads: GUI thread; the loading itself runs in Qt's image loader, whose finished notification
// arrives on the GUI thread.

#include <QHash>
#include <QTextDocument>
#include <QUrl>

class QQuickPixmap;
class ScalableText;

class ScalableTextDocumentWithImageResources : public QTextDocument {
  Q_OBJECT
public:
  /// A child of the item, without a document margin.
  explicit ScalableTextDocumentWithImageResources(ScalableText* item);
  ~ScalableTextDocumentWithImageResources() override;

  /// Drops the images of the last text (with the warning "CLEAR"), then sets the HTML.
  void setText(const QString& html);
  /// The images of this document still loading.
  int outstanding() const { return _outstanding; }

protected:
  QVariant loadResource(int type, const QUrl& name) override;

private slots:
  void _requestFinished();

private:
  /// Stops every load of this document from reaching it and drops the images.
  void _clearResources();

  ScalableText* const _item;
  QHash<QUrl, QQuickPixmap*> _resources;
  int _outstanding = 0;
};
