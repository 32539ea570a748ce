#pragma once
// The skin's "DragZone": an invisible item that drags a deck. A left press and a move of at least
// the platform's start-drag distance start a drag that carries the zone's deck index in the deck
// format (see QmlDropZone) and shows a picture of the item the skin names as dragItem. The drag
// starts in that move: a panel busy while the hand was quick reads the press, the moves and the
// release together, and only a running drag loop takes that release as the drop. The picture is
// drawn first, the hand's events held back meanwhile.
//
// Threads: GUI thread. The picture's wait and the drag run nested event loops in it.

#include <QtQml/qqml.h>
#include <QPointer>
#include <QQuickItem>

class QmlDragZone : public QQuickItem {
  Q_OBJECT
  // The two write-mostly properties have readers only because Qt's property system needs one.
  Q_PROPERTY(QQuickItem* dragItem READ dragItem WRITE setDragItem)
  Q_PROPERTY(int deckIndex READ deckIndex WRITE setDeckIndex NOTIFY deckIndexChanged)
  Q_PROPERTY(bool allowDrag READ allowDrag WRITE setAllowDrag)

public:
  /// Takes the left button only; draws nothing.
  explicit QmlDragZone(QQuickItem* parent = nullptr);
  ~QmlDragZone() override;

  QQuickItem* dragItem() const { return _dragItem; }
  /// Not owned, not reparented; a destroyed item reads as none.
  void setDragItem(QQuickItem* item);
  int deckIndex() const { return _deckIndex; }
  /// Announces every write, also of the stored value.
  void setDeckIndex(int index);
  bool allowDrag() const { return _allowDrag; }
  void setAllowDrag(bool allow);

signals:
  void deckIndexChanged();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseUngrabEvent() override;

private:
  bool _canDrag() const { return _allowDrag && _dragItem; }
  void _drag();
  /// The view the zone is shown in, the drag's source; the window itself outside a view.
  QObject* _dragSource() const;

  QPointer<QQuickItem> _dragItem;
  int _deckIndex = -1;
  bool _allowDrag = false;
  QPointF _pressPosition;
  bool _held = false;  // a qualifying press, not yet released or dragged
};

QML_DECLARE_TYPE(QmlDragZone)
