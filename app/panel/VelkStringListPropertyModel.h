#pragma once
// A QML list model of a choice property's entries (a string-list property).
//
// Threads: GUI thread.

#include <QtQml/qqml.h>

#include "app/panel/PropertyListModel.h"

class VelkStringListPropertyModel : public PropertyListModel {
  Q_OBJECT
public:
  explicit VelkStringListPropertyModel(QObject* parent = nullptr) : PropertyListModel(parent) {}
  void stateChanged(Property* property) override;
};

QML_DECLARE_TYPE(VelkStringListPropertyModel)
