/*
 * Forwards the table's reads straight to the meter and stores nothing, so each row count or cell
 * is fetched under the meter's mutex and shows its current figures.
 */
#include "app/panel/PipeMeterModel.h"

#include "app/panel/PropertyPipeMeter.h"

PipeMeterModel::PipeMeterModel(PropertyPipeMeter* meter, QObject* parent) : QAbstractItemModel(parent), _meter(meter) {
  if (!meter)
    qFatal("PipeMeterModel::Dependency injection FAIL");
}

QModelIndex PipeMeterModel::index(int row, int column, const QModelIndex&) const {
  return createIndex(row, column);
}

QModelIndex PipeMeterModel::parent(const QModelIndex&) const {
  return QModelIndex();
}

int PipeMeterModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children; that keeps the table flat.
  return parent.isValid() ? 0 : _meter->rowCount();
}

int PipeMeterModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QVariant PipeMeterModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole)
    return QVariant();
  return _meter->data(index.row(), index.column());
}

void PipeMeterModel::reset() {
  // Nothing needs changing between the two calls: the meter already holds the new figures, and the
  // pair only makes views and proxies read again.
  beginResetModel();
  endResetModel();
}
