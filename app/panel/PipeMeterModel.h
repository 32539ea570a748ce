#pragma once
// A flat three-column table over a PropertyPipeMeter (path, byte rate, message rate), for the pipe
// debug window. GUI thread; the meter is not owned.

#include <QAbstractItemModel>

class PropertyPipeMeter;

class PipeMeterModel : public QAbstractItemModel {
  Q_OBJECT
public:
  PipeMeterModel(PropertyPipeMeter* meter, QObject* parent);
  PropertyPipeMeter* meter() const { return _meter; }

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  /// Rebuilds every row, after the meter published an interval.
  void reset();

private:
  PropertyPipeMeter* const _meter;
};
