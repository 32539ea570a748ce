#pragma once
// The common part of the list models QML views feed from a property: the handle they follow (not
// owned; it must outlive the model) and the observation of its property. Subclasses bring the rows
// in step with the property's translator.
//
// Threads: GUI thread.

#include <QStringListModel>

#include "common/state/Property.h"

class QObjProperty;

class PropertyListModel : public QStringListModel, public Property::Observer {
  Q_OBJECT
  Q_PROPERTY(QObjProperty* stateProperty READ stateProperty WRITE setStateProperty NOTIFY statePropertyChanged)
public:
  explicit PropertyListModel(QObject* parent);

  QObjProperty* stateProperty() const { return _handle; }
  void setStateProperty(QObjProperty* handle);

  void translatorChanged(Property* property, Translator* translator) override;

signals:
  void statePropertyChanged();

protected:
  /// The followed property when it is the changed one.
  Property* changedFollowedProperty(Property* changed) const;

private:
  QObjProperty* _handle = nullptr;
};
