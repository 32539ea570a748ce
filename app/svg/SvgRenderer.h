#pragma once
// Loads an SVG file (or bytes, or a stream) into a document and draws it, or one of its elements,
// into a painter. An animated document ticks a timer that asks the owner to repaint.

#include <QObject>
#include <QRectF>
#include <memory>

class QPainter;
class QTimer;
class QXmlStreamReader;

namespace Velk {

class QSvgTinyDocument;

class QSvgRenderer : public QObject {
  Q_OBJECT
  Q_PROPERTY(QRectF viewBox READ viewBoxF WRITE setViewBox)
  Q_PROPERTY(int framesPerSecond READ framesPerSecond WRITE setFramesPerSecond)
  Q_PROPERTY(int currentFrame READ currentFrame WRITE setCurrentFrame)

public:
  explicit QSvgRenderer(QObject* parent = nullptr);
  ~QSvgRenderer() override;

  /// The folder files named by the next loads must lie in; empty: a loaded file's own folder, and
  /// none for bytes or a reader.
  void setResourceFolder(const QString& folder) { _resourceFolder = folder; }
  QString resourceFolder() const { return _resourceFolder; }

  bool isValid() const { return _document != nullptr; }
  /// (0, 0, 0, 0) without a document.
  QRectF viewBoxF() const;
  void setViewBox(const QRectF& viewBox);
  int framesPerSecond() const { return _fps; }
  /// Takes effect at the next load; a negative value is refused.
  void setFramesPerSecond(int fps);
  /// 0 without a document.
  int currentFrame() const;
  void setCurrentFrame(int frame);
  /// The animation timer; null until an animated document was loaded.
  QTimer* animationTimer() const { return _timer; }
  QSvgTinyDocument* document() const { return _document.get(); }

public slots:
  bool load(const QString& filename);
  bool load(const QByteArray& contents);
  bool load(QXmlStreamReader* contents);
  void render(QPainter* p);
  void render(QPainter* p, const QRectF& bounds);
  void render(QPainter* p, const QString& elementId, const QRectF& bounds = QRectF());

signals:
  void repaintNeeded();

private:
  bool _take(QSvgTinyDocument* document);

  std::unique_ptr<QSvgTinyDocument> _document;
  QTimer* _timer = nullptr;  // a child, made on first need
  int _fps = 30;
  QString _resourceFolder;
};

}  // namespace Velk
