/*
 * Shows a modal wait window and counts how long the wait has lasted. startWaiting takes a first
 * clock reading and starts the one-second timer; timerEvent then adds the clock time passed since
 * the last reading and redraws the text. stopWaiting ends the count, called by the owner or
 * through the quit button, and closeEvent refuses to close the window in between.
 */
#include "common/widgets/HangDialog.h"

#include <QCloseEvent>
#include <QStyle>
#include <QTime>
#include <QTimerEvent>
#include <chrono>

#include "ui_HangDialog.h"

namespace Velk {

namespace {
constexpr int kUpdateMs = 1000;
constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

qint64 monotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

HangDialog::HangDialog(QWidget* parent, Clock clock)
    : QDialog(parent, Qt::WindowTitleHint), _ui(new Ui::HangDialog), _clock(clock ? std::move(clock) : monotonicMs) {
  _ui->setupUi(this);
  setModal(true);
  _ui->iconLabel->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(_ui->iconLabel->size()));
  connect(_ui->quitButton, &QPushButton::clicked, this, &HangDialog::_quitButtonClicked);
}

HangDialog::~HangDialog() {
  delete _ui;
  _updateTimer.stop();
}

void HangDialog::setText(const QString& text) {
  _ui->textLabel->setText(text);
}

void HangDialog::setElapsedTime(int ms) {
  _elapsedMs = ms;
}

void HangDialog::startWaiting() {
  resize(sizeHint());
  _closeAllowed = false;
  _lastReadingMs = _clock();
  // A precise timer never fires early, so each update sees at least a whole second more.
  _updateTimer.start(kUpdateMs, Qt::PreciseTimer, this);
  _updateTimeText();
  show();
}

void HangDialog::stopWaiting() {
  _updateTimer.stop();
  _elapsedMs = 0;
  _closeAllowed = true;
  hide();
}

QString HangDialog::timeText(qint64 ms) {
  // The double remainder brings any value, negative too, into 0 to 86399999, which fits an int:
  // -1000 becomes 86399000 and reads 23h 59m 59s.
  const QTime time = QTime(0, 0).addMSecs(static_cast<int>(((ms % kDayMs) + kDayMs) % kDayMs));
  if (time.hour() > 0)
    return tr("%1h %2m %3s").arg(time.hour()).arg(time.minute()).arg(time.second());
  if (time.minute() > 0)
    return tr("%1m %2s").arg(time.minute()).arg(time.second());
  return tr("%1s").arg(time.second());
}

void HangDialog::_updateTimeText() {
  _ui->timeLabel->setText(timeText(_elapsedMs));
}

void HangDialog::timerEvent(QTimerEvent* event) {
  if (event->timerId() != _updateTimer.timerId()) {
    QDialog::timerEvent(event);
    return;
  }
  const qint64 now = _clock();
  // Adding the measured difference keeps the total right when a tick comes late: after a 2500 ms
  // stall it grows by 2500, not 1000.
  _elapsedMs += now - _lastReadingMs;
  _lastReadingMs = now;
  _updateTimeText();
}

void HangDialog::closeEvent(QCloseEvent* event) {
  if (!_closeAllowed) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void HangDialog::_quitButtonClicked() {
  // Stops first, so a slot connected to aborted() finds the count reset and closing allowed.
  stopWaiting();
  emit aborted();
}

}  // namespace Velk
