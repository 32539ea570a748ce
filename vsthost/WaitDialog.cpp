/*
 * Sets up the wait dialog's form; showing and answering it is QDialog's work.
 */
#include "vsthost/WaitDialog.h"

#include "ui_WaitDialog.h"

namespace Velk {

WaitDialog::WaitDialog(QWidget* parent) : QDialog(parent), _ui(std::make_unique<Ui::WaitDialog>()) {
  _ui->setupUi(this);
}

WaitDialog::~WaitDialog() = default;

}  // namespace Velk
