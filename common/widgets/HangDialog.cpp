#include "common/widgets/HangDialog.h"

#include <QCloseEvent>
#include <QStyle>
#include <QTime>
#include <QTimerEvent>

#include "ui_HangDialog.h"

namespace Velk {

namespace {
constexpr int kUpdateMs = 1000;
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
}  // namespace

HangDialog::HangDialog(QWidget* parent) : QDialog(parent, Qt::WindowTitleHint), ui(new Ui::HangDialog) {
  ui->setupUi(this);
  setModal(true);
  ui->iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(ui->iconLabel->size()));
  connect(ui->quitButton, &QPushButton::clicked, this, &HangDialog::_quitButtonClicked);
}

HangDialog::~HangDialog() {
  delete ui;
  updateTimer.stop();
}

void HangDialog::setText(const QString& text) { ui->textLabel->setText(text); }

void HangDialog::setElapsedTime(int ms) { elapsedMs = ms; }

void HangDialog::startWaiting() {
  resize(sizeHint());
  closeAllowed = false;
  intervalClock.start();
  // A precise timer never fires early, so each update counts at least a whole second.
  updateTimer.start(kUpdateMs, Qt::PreciseTimer, this);
  _updateTimeText();
  show();
}

void HangDialog::stopWaiting() {
  updateTimer.stop();
  elapsedMs = 0;
  closeAllowed = true;
  hide();
}

QString HangDialog::timeText(qint64 ms) {
  const QTime time = QTime(0, 0).addMSecs(static_cast<int>(((ms % kDayMs) + kDayMs) % kDayMs));
  if (time.hour() > 0)
    return tr("%1h %2m %3s").arg(time.hour()).arg(time.minute()).arg(time.second());
  if (time.minute() > 0)
    return tr("%1m %2s").arg(time.minute()).arg(time.second());
  return tr("%1s").arg(time.second());
}

void HangDialog::_updateTimeText() { ui->timeLabel->setText(timeText(elapsedMs)); }

void HangDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() != updateTimer.timerId()) {
    QDialog::timerEvent(event);
    return;
  }
  elapsedMs += intervalClock.restart();
  _updateTimeText();
}

void HangDialog::closeEvent(QCloseEvent* event) {
  if (!closeAllowed) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void HangDialog::_quitButtonClicked() {
  stopWaiting();
  emit aborted();
}

}  // namespace Velk
