// The editor part of the plug-in window: the plug-in's own editor in a native child window, the
// generic editor of one slider row per parameter, and the learn prompt with the pick of a row.

#include "ui_MainWindow.h"
#include "vsthost/EditorWidget.h"
#include "vsthost/MainWindow.h"
#include "vsthost/Plugin.h"
#include "vsthost/SliderScale.h"
#include "vsthost/VstAbi.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QThread>

namespace Velk {

namespace {

constexpr int kEditorTextBufferSize = 256;
constexpr int kIdleIntervalMs = 50;

// A text the plug-in writes into a zeroed buffer, whatever it does with the end.
QString pluginText(Plugin* plugin, int opcode, int index) {
  // An opcode the plug-in ignores leaves the zeros in place, so the caller gets an empty string.
  char buffer[kEditorTextBufferSize] = {};
  plugin->dispatch(opcode, index, 0, buffer);
  // The conversion stops at the first zero byte, so this one ends it inside the buffer even when
  // the plug-in fills all 256 bytes; at most 255 of them count as text.
  buffer[kEditorTextBufferSize - 1] = '\0';
  return QString::fromLocal8Bit(buffer);
}

// Needs a living application object, whose thread is taken as the main one. It serves the
// assertions below, so builds with assertions off do not check the thread.
bool onMainThread() {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The plug-in's own editor

void MainWindow::_setupPluginEditor() {
  _editorFrame = new QFrame;
  _editorFrame->setFrameShape(QFrame::NoFrame);
  // The nesting is editor widget, frame, row, column, container. This method and
  // _buildGenericEditor both install a layout on containerWidget, and a Qt widget takes only one,
  // so a window can be set up with one of the two.
  auto* frameLayout = new QVBoxLayout(_editorFrame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  _editorWidget = new EditorWidget(_plugin);
  frameLayout->addWidget(_editorWidget);

  // The editor sits centred in the container.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  row->addWidget(_editorFrame);
  row->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  auto* column = new QVBoxLayout(_ui->containerWidget);
  column->setContentsMargins(0, 0, 0, 0);
  column->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  column->addLayout(row);
  column->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

  // On X11 the handle is the window's XID, which the plug-in takes for its parent window.
  _plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(_editorWidget->winId()));
  // The plug-in answers by pointing this at a record of its own. It stays null when the plug-in
  // gives no answer, and the window then keeps its size and place.
  ERect* rect = nullptr;
  _plugin->dispatch(effEditGetRect, 0, 0, &rect);
  if (rect) {
    // The record holds edges, not a size: left 10 and right 650 make a width of 640.
    _editorWidget->setFixedSize(rect->right - rect->left, rect->bottom - rect->top);
    adjustSize();
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // Uses the width and height that adjustSize has just set, so it has to come after it. With a
    // desktop 1920 wide and a window 800 wide, x is (1920 - 800) / 2 = 560.
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
  }
  _idleTimer.start(kIdleIntervalMs, this);
}

// Gives the plug-in's own editor a new size and lets the window follow. Without such an editor
// there is nothing to resize, and the call returns at once.
void MainWindow::resizeEditor(int width, int height) {
  Q_ASSERT(onMainThread());
  if (!_editorWidget || _resizing)
    return;
  // Resizing may make the plug-in or the layout ask for a size again. The flag drops such a nested
  // request, which could otherwise recurse without end.
  _resizing = true;
  // Widget and frame both get the fixed size, since a frame left at the old one would hold the
  // window there when adjustSize fits it to its content.
  _editorWidget->setFixedSize(width, height);
  _editorFrame->setFixedSize(width, height);
  adjustSize();
  _editorWidget->updateEditor();
  _resizing = false;
}

// ---------------------------------------------------------------------------------------------
// The generic editor

void MainWindow::_buildGenericEditor() {
  _scrollArea = new QScrollArea;
  _scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* containerLayout = new QVBoxLayout(_ui->containerWidget);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  containerLayout->addWidget(_scrollArea);

  _gridWidget = new QWidget;
  _gridWidget->setObjectName(QStringLiteral("parameterGrid"));
  // Without tracking, Qt reports mouse moves only while a button is held, and _learnEvent could
  // not highlight the row under a hovering pointer.
  _gridWidget->setMouseTracking(true);
  _gridWidget->installEventFilter(this);
  _grid = new QGridLayout(_gridWidget);

  const int count = _plugin->parameterCount();
  // Sized once before the loop, so that the reference to each row stays valid while its widgets
  // are made.
  _rows.resize(count);
  for (int i = 0; i < count; ++i) {
    ParameterRow& row = _rows[i];
    // The index is at once the parameter number, the position in _rows and the grid row. _rowRect,
    // _sliderValueChanged and parameterChanged rely on the three being equal.
    row.index = i;
    row.name = pluginText(_plugin, effGetParamName, i);
    row.unit = pluginText(_plugin, effGetParamLabel, i).trimmed();
    row.nameLabel = new QLabel(row.name);
    row.nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _grid->addWidget(row.nameLabel, i, 0);
    row.slider = new QSlider(Qt::Horizontal);
    row.slider->setRange(0, SliderScale::kMaximum);
    row.slider->setSingleStep(1024);
    row.slider->setPageStep(4096);
    row.slider->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
    // One slot serves all the sliders and finds the row through sender().
    connect(row.slider, &QSlider::valueChanged, this, &MainWindow::_sliderValueChanged);
    _grid->addWidget(row.slider, i, 1);
    row.valueLabel = new QLabel;
    if (!row.unit.isEmpty()) {
      row.valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      _grid->addWidget(row.valueLabel, i, 2, 1, 1);
      row.unitLabel = new QLabel(row.unit);
      _grid->addWidget(row.unitLabel, i, 3);
    } else {
      // Without a unit the value label spans columns 2 and 3 and no unit label is made, which is
      // why updateLearnPrompt tests the labels for null.
      row.valueLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      _grid->addWidget(row.valueLabel, i, 2, 1, 2);
    }
  }

  // Handed over only after the grid is filled: a scroll area wants the layout in place before it
  // takes the widget.
  _scrollArea->setWidget(_gridWidget);
  _scrollArea->setFrameShape(QFrame::NoFrame);
  _gridWidget->resize(_scrollArea->viewport()->size());
  _gridWidget->adjustSize();
  // The rows always fill the visible width (see eventFilter).
  _scrollArea->viewport()->installEventFilter(this);
}

// Shows the plug-in's own text for the value it holds now, so the value must have reached the
// plug-in before this is called.
void MainWindow::_updateValueLabel(const ParameterRow& row) {
  row.valueLabel->setText(pluginText(_plugin, effGetParamDisplay, row.index).trimmed());
  // Value labels grow but never shrink, so the sliders do not jump with every value.
  const int wanted = row.valueLabel->sizeHint().width();
  // With a minimum of 40, a text that wants 52 raises it to 52, and a later one that wants 30
  // leaves it there.
  if (row.valueLabel->minimumWidth() < wanted)
    row.valueLabel->setMinimumWidth(wanted);
}

// Moves the slider to the plug-in's value. setValue emits valueChanged when the position changes,
// so callers set _updatingSliders around this; the slot then returns early, and the label is
// refreshed here instead.
void MainWindow::_setSlider(const ParameterRow& row) {
  row.slider->setValue(SliderScale::fromValue(_plugin->parameterValue(row.index)));
  _updateValueLabel(row);
}

int MainWindow::_rowForSlider(const QObject* slider) const {
  for (const ParameterRow& row : _rows)
    if (row.slider == slider)
      return row.index;
  return -1;
}

// Carries a slider movement by the user to the plug-in and, through the publish argument, on to
// the engine. The label comes last, because its text is read back from the plug-in.
void MainWindow::_sliderValueChanged(int value) {
  if (_updatingSliders)
    return;
  const int index = _rowForSlider(sender());
  if (index < 0)
    return;
  _plugin->setParameter(index, SliderScale::toValue(value), true);
  _updateValueLabel(_rows[index]);
}

// Reads all the values back from the plug-in, for the generic editor only. The flag keeps these
// moves from being written back as if the user had made them: a slider holds whole steps, so that
// could alter the value and would publish it again.
void MainWindow::updateAllSliders() {
  if (_editorWidget)
    return;
  _updatingSliders = true;
  for (const ParameterRow& row : _rows)
    _setSlider(row);
  _updatingSliders = false;
}

// An own editor is told to update itself, whichever parameter it was. In the generic editor only
// the one row is refreshed, and an index without a row is ignored.
void MainWindow::parameterChanged(int index) {
  if (_editorWidget) {
    _editorWidget->updateEditor();
    return;
  }
  if (index < 0 || index >= _rows.size())
    return;
  _updatingSliders = true;
  _setSlider(_rows[index]);
  _updatingSliders = false;
}

// ---------------------------------------------------------------------------------------------
// Learning

void MainWindow::updateLearnPrompt() {
  Q_ASSERT(onMainThread());
  // Mode 0 means that no learning is going on, 1 asks for a button and any other value for a knob.
  const int mode = _plugin->learnMode();
  if (mode != 0) {
    const QString control = mode == 1 ? QCoreApplication::translate("MainWindow", "Button")
                                      : QCoreApplication::translate("MainWindow", "Knob");
    _promptLabel->setText(
        QCoreApplication::translate("MainWindow", "Please hit the %1 you want to bind to").arg(control));
    _cancelButton->show();
  } else {
    _promptLabel->clear();
    _cancelButton->hide();
  }
  // An own editor reports the touched parameter through the host callback by itself.
  if (_editorWidget)
    return;
  _learning = mode != 0;
  // Forgets the row of an earlier learn, so that a click before the first mouse move cannot pick
  // it. The repaint that follows removes its outline.
  _highlightedRow = -1;
  _gridWidget->update();
  for (const ParameterRow& row : _rows) {
    for (QWidget* widget : {static_cast<QWidget*>(row.nameLabel), static_cast<QWidget*>(row.slider),
                            static_cast<QWidget*>(row.valueLabel), static_cast<QWidget*>(row.unitLabel)})
      if (widget)
        widget->setEnabled(!_learning);
    // While learning, clicks on a slider reach the grid, which picks the row.
    row.slider->setAttribute(Qt::WA_TransparentForMouseEvents, _learning);
  }
}

// Covers columns 0 to 3 in the coordinates of the grid widget, the same ones in which _learnEvent
// gets the mouse position and paints.
QRect MainWindow::_rowRect(int row) const {
  return _grid->cellRect(row, 0).united(_grid->cellRect(row, 3));
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (_scrollArea && watched == _scrollArea->viewport() && event->type() == QEvent::Resize) {
    // Only the width is tied to the viewport; the height stays with the grid. Returning false lets
    // the viewport handle its resize as well.
    _gridWidget->setFixedWidth(static_cast<QResizeEvent*>(event)->size().width());
    return false;
  }
  if (watched == _gridWidget && _learning)
    return _learnEvent(event);
  return QMainWindow::eventFilter(watched, event);
}

// Stands in for the grid widget's own event handling while learning. True means the event is used
// up, false passes it on to the widget.
bool MainWindow::_learnEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      event->accept();
      // A click outside the rows has no highlighted row and is swallowed. A click on a row takes
      // the same path as a parameter touched in an own editor.
      if (_highlightedRow != -1)
        _plugin->triggerParam(_highlightedRow);
      return true;
    case QEvent::MouseMove: {
      event->accept();
      const QPoint position = static_cast<QMouseEvent*>(event)->pos();
      // Stays -1 between the rows, which clears the highlight. The repaint is requested only when
      // the row changes, not with every move.
      int found = -1;
      for (const ParameterRow& row : _rows) {
        if (_rowRect(row.index).contains(position)) {
          found = row.index;
          break;
        }
      }
      if (found != _highlightedRow) {
        _highlightedRow = found;
        _gridWidget->update();
      }
      return true;
    }
    // Replaces only the painting of the grid widget itself; labels and sliders are child widgets
    // with paint events of their own.
    case QEvent::Paint: {
      if (_highlightedRow != -1) {
        QPainter painter(_gridWidget);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::blue, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        // The outline is drawn outside the row: a rectangle of 300 by 20 grows by 8 at each side
        // and 5 above and below, to 316 by 30.
        painter.drawRoundedRect(_rowRect(_highlightedRow).adjusted(-8, -5, 8, 5), 5, 5, Qt::AbsoluteSize);
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace Velk
