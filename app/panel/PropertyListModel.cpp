/*
 * Moves one observer registration from property to property as the followed handle changes. The
 * old handle is still read during the switch, so it must be alive then.
 */
#include "app/panel/PropertyListModel.h"

#include "app/panel/QObjProperty.h"

PropertyListModel::PropertyListModel(QObject* parent) : QStringListModel(parent) {}

void PropertyListModel::setStateProperty(QObjProperty* handle) {
  if (handle == _handle)
    return;
  if (_handle && _handle->boundProperty())
    _handle->boundProperty()->removeObserver(this);
  // Set before addObserver, whose immediate notice is checked against _handle by
  // changedFollowedProperty.
  _handle = handle;
  if (_handle && _handle->boundProperty())
    _handle->boundProperty()->addObserver(this);  // a standing state brings the rows in step at once
  emit statePropertyChanged();
}

void PropertyListModel::translatorChanged(Property*, Translator*) {}

Property* PropertyListModel::changedFollowedProperty(Property* changed) const {
  if (!_handle || _handle->boundProperty() != changed)
    return nullptr;
  return changed;
}
