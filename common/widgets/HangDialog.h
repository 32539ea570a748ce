#pragma once
// The small modal window a process shows while its peer does not drain a pipe: a message, the time
// waited so far (counted on every second) and one button that gives up on the peer. The owner makes
// it once, sets its title and message and connects aborted(); then startWaiting when a hang starts
// (after setElapsedTime with the time already waited) and stopWaiting when it ends. While waiting,
// a close request from the window manager is refused: the wait ends only by the hang's end or the
// button.
//
// Threads: GUI thread only.

#include <QBasicTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QString>

namespace Ui {
class HangDialog;
}

namespace Velk {

class HangDialog : public QDialog {
  Q_OBJECT
public:
  explicit HangDialog(QWidget* parent = nullptr);
  ~HangDialog() override;

  /// The message above the time.
  void setText(const QString& text);
  /// The milliseconds already waited when the dialog is shown.
  void setElapsedTime(int ms);
  /// Shows the dialog and counts the time waited every second.
  void startWaiting();
  /// Hides the dialog and resets the count to 0.
  void stopWaiting();

  /// The time text for a wait of ms milliseconds ("40s", "1m 5s", "1h 2m 3s"; wraps after a day).
  static QString timeText(qint64 ms);

signals:
  /// The user gave up waiting.
  void aborted();

protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

private slots:
  void _quitButtonClicked();

private:
  void _updateTimeText();

  Ui::HangDialog* ui;
  qint64 elapsedMs = 0;
  QElapsedTimer intervalClock;
  QBasicTimer updateTimer;
  bool closeAllowed = true;
};

}  // namespace Velk
