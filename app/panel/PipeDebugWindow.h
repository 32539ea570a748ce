#pragma once
// The developer's window on the pipe traffic meter: a sortable table of the paths the engine sends
// the panel, with their byte and message rates, rebuilt at every published interval. It holds a
// reference to the panel's state map, which owns the meter. The "Record" button has no action yet.

#include <QWidget>

#include "common/state/RefCounted.h"

class PipeMeterModel;
class PropertyPipeMeter;
class QSortFilterProxyModel;
class QTableView;
class StateMap;

class PipeDebugWindow : public QWidget {
  Q_OBJECT
public:
  PipeDebugWindow(PropertyPipeMeter* meter, QWidget* parent, StateMap* stateMap);
  ~PipeDebugWindow() override;

  QTableView* tableView() const { return _tableView; }
  PipeMeterModel* model() const { return _model; }

private:
  void _buildForm();

  ilx::RefPtr<StateMap> _stateMap;
  PropertyPipeMeter* _meter;
  PipeMeterModel* _model = nullptr;
  QSortFilterProxyModel* _proxy = nullptr;
  QTableView* _tableView = nullptr;
};
