/*
 * Runs the rename prompt as a plain widget with its own event loop. exec fills in the name, shows
 * the window and blocks until accept or reject ends the loop, whose exit code becomes the result.
 * _checkName keeps the trimmed name and the OK button in step with the text.
 */
#include "vsthost/RenamePresetDialog.h"

#include "ui_RenamePresetDialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

namespace Velk {

RenamePresetDialog::RenamePresetDialog(QWidget* parent)
    : QWidget(parent), _ui(std::make_unique<Ui::RenamePresetDialog>()) {
  _ui->setupUi(this);
  setWindowModality(Qt::WindowModal);
  // On X11 a sheet is an ordinary top-level window.
  setWindowFlags(Qt::Sheet);
  connect(_ui->nameLineEdit, &QLineEdit::textChanged, this, &RenamePresetDialog::_checkName);
  // Clicking a disabled button does nothing, so Return cannot accept an empty name.
  connect(_ui->nameLineEdit, &QLineEdit::returnPressed, _ui->buttonBox->button(QDialogButtonBox::Ok),
          &QPushButton::click);
}

// Defined here because unique_ptr needs the complete form type to delete it.
RenamePresetDialog::~RenamePresetDialog() = default;

int RenamePresetDialog::exec(const QString& name) {
  _initialName = name;
  _ui->nameLineEdit->setText(name);
  // setText runs the check only when the text changes: an empty name must disable OK too.
  _checkName();
  _ui->nameLineEdit->selectAll();
  _ui->nameLineEdit->setFocus();
  _result = 0;
  show();
  _result = _loop.exec();
  hide();
  return _result;
}

void RenamePresetDialog::accept() {
  _loop.exit(1);
}

void RenamePresetDialog::reject() {
  _loop.exit(0);
}

// QWidget, unlike QDialog, does not turn Escape into a rejection.
void RenamePresetDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    reject();
    return;
  }
  QWidget::keyPressEvent(event);
}

void RenamePresetDialog::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  reject();
}

void RenamePresetDialog::_checkName() {
  _checkedName = _ui->nameLineEdit->text().trimmed();
  _ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!_checkedName.isEmpty());
}

}  // namespace Velk
