#pragma once
// The skin's "DropZone": an invisible item that takes one dropped file (from a file manager or any
// program that offers exactly one URL) or a deck dragged from a DragZone, and reports each through
// its own signal. A deck drag carries the format kDeckFormat: the source deck index as a signed
// 32-bit little-endian integer.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>
#include <QQuickItem>

class QMimeData;

class QmlDropZone : public QQuickItem {
  Q_OBJECT

public:
  static constexpr const char* kDeckFormat = "ZOZIZOZOZAZIVODUVOVAD";

  explicit QmlDropZone(QQuickItem* parent = nullptr);

  /// The payload of a deck drag.
  static QByteArray deckPayload(int deckIndex);
  /// Whether the zone takes a drag that offers that data.
  static bool accepts(const QMimeData& data);

signals:
  void fileDropped(const QString& fileName);
  void instantDoubleDropped(int sourceIndex);
  /// Never emitted by the zone: a skin may emit them.
  void dragEnter();
  void dragLeave();

protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

QML_DECLARE_TYPE(QmlDropZone)
