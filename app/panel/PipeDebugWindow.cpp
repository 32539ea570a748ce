/*
 * Shows the meter's figures through a chain of model, sorting proxy and table view. The meter's
 * signals arrive queued from the counting thread: a new path only repaints the table, while a
 * published interval also resets the model, which makes the proxy sort again. The form has to be
 * built first, since the rest of the constructor works on the table view it creates.
 */
#include "app/panel/PipeDebugWindow.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QSpacerItem>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/panel/PipeMeterModel.h"
#include "app/panel/PropertyPipeMeter.h"
#include "common/state/StateMap.h"

PipeDebugWindow::PipeDebugWindow(PropertyPipeMeter* meter, QWidget* parent, StateMap* stateMap)
    : QWidget(parent), _stateMap(stateMap), _meter(meter) {
  if (!meter)
    qFatal("PipeDebugWindow::Dependency injection FAIL");
  _buildForm();
  _model = new PipeMeterModel(meter, this);
  // Sorting happens in the proxy alone; the model's rows keep the meter's arrival order.
  _proxy = new QSortFilterProxyModel(this);
  _proxy->setSourceModel(_model);
  _tableView->setModel(_proxy);
  // The meter signals while it holds its mutex, which the table's reads take: always queued, also
  // when it counts on this window's thread.
  connect(meter, &PropertyPipeMeter::numEntriesChanged, _tableView->viewport(), QOverload<>::of(&QWidget::update),
          Qt::QueuedConnection);
  connect(meter, &PropertyPipeMeter::dataUpdated, _tableView->viewport(), QOverload<>::of(&QWidget::update),
          Qt::QueuedConnection);
  // The model emits no row or data changes of its own, so without this reset the proxy would keep
  // the rows and the order it mapped earlier.
  connect(meter, &PropertyPipeMeter::dataUpdated, _model, &PipeMeterModel::reset, Qt::QueuedConnection);
  QHeaderView* header = _tableView->horizontalHeader();
  header->setStretchLastSection(true);
  // Sections exist only once the table has a model with columns, so the widths must be set after
  // setModel.
  header->resizeSection(0, 300);
  header->resizeSection(1, 50);
  header->setSortIndicatorShown(true);
  _tableView->setSortingEnabled(true);
}

PipeDebugWindow::~PipeDebugWindow() {
  // The model is also a child of this window, but children are deleted only after the members are
  // gone. Deleting it here, while _stateMap still holds its reference, makes sure the model never
  // outlasts the meter it points to; a deleted child leaves its parent's list, so it is not
  // deleted twice.
  delete _model;
}

void PipeDebugWindow::_buildForm() {
  setObjectName("PipeDebugWindow");
  resize(531, 653);
  setWindowTitle(QCoreApplication::translate("PipeDebugWindow", "Form"));
  auto* verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName("verticalLayout");

  auto* frame = new QFrame(this);
  frame->setObjectName("frame");
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  // The fixed height of the button row leaves all spare height to the table below.
  frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* horizontalLayout = new QHBoxLayout(frame);
  horizontalLayout->setObjectName("horizontalLayout");
  auto* record = new QToolButton(frame);
  record->setObjectName("record");
  record->setText(QCoreApplication::translate("PipeDebugWindow", "Record"));
  horizontalLayout->addWidget(record);
  // The expanding spacer takes the rest of the row and keeps the button at the left.
  horizontalLayout->addItem(new QSpacerItem(920, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

  auto* table = new QFrame(this);
  table->setObjectName("table");
  table->setFrameShape(QFrame::StyledPanel);
  table->setFrameShadow(QFrame::Raised);
  auto* horizontalLayout2 = new QHBoxLayout(table);
  horizontalLayout2->setObjectName("horizontalLayout_2");
  _tableView = new QTableView(table);
  _tableView->setObjectName("tableView");
  horizontalLayout2->addWidget(_tableView);

  verticalLayout->addWidget(frame);
  verticalLayout->addWidget(table);
}
