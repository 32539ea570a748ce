#pragma once
// Finding the skin's items in a view's visual tree, and what a QML text's loading reports.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>
#include <memory>

/// The item of that object name in the visual tree below root. Items a Repeater makes are children
/// of its parent item only, so QObject::findChild does not reach them.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root)
    return nullptr;
  if (root->objectName() == name)
    return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name))
      return found;
  return nullptr;
}

/// The point at the centre of an item, in its scene's coordinates.
inline QPoint centreOf(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

/// Loads the QML text in an engine of its own and creates its object; the component's errors, or
/// an empty text when the object was made.
inline QString qmlLoadErrors(const QByteArray& qml) {
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(qml, QUrl());
  const std::unique_ptr<QObject> created(component.create());
  return created ? QString() : component.errorString();
}
