#pragma once
// A QML list model of a node's child names, kept in step with a child-list property on the
// assumption that children are only appended or removed: rows are inserted at the end and removed
// where they went, so that views keep their items; a reorder alone changes nothing.
//
// Threads: GUI thread.

#include <QtQml/qqml.h>

#include "app/panel/PropertyListModel.h"

class VelkChildListPropertyModel : public PropertyListModel {
  Q_OBJECT
public:
  explicit VelkChildListPropertyModel(QObject* parent = nullptr) : PropertyListModel(parent) {}
  void stateChanged(Property* property) override;
};

QML_DECLARE_TYPE(VelkChildListPropertyModel)
