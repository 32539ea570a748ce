#pragma once
// The small modal window a process shows while its peer does not drain a pipe: a message, the time
// waited so far (counted on every second) and one button that gives up on the peer. The owner makes
// it once, sets its title and message and connects aborted(); then startWaiting when a hang starts
// (after setElapsedTime with the time already waited) and stopWaiting when it ends. While waiting,
// a close request from the window manager is refused: the wait ends only by the hang's end or the
// button.
//
// The time waited is read from a monotonic clock the owner may replace (a test drives it by hand);
// the one-second timer only decides when the text is refreshed, never how much time it adds.
//
// Threads: GUI thread only.

#include <QBasicTimer>
#include <QDialog>
#include <QString>
#include <functional>

namespace Ui {
class HangDialog;
}

namespace Velk {

class HangDialog : public QDialog {
  Q_OBJECT
public:
  /// A monotonic clock in milliseconds; only differences between its readings count.
  using Clock = std::function<qint64()>;

  /// clock defaults to the system's monotonic clock.
  explicit HangDialog(QWidget* parent = nullptr, Clock clock = {});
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

  Ui::HangDialog* _ui;
  Clock _clock;
  qint64 _elapsedMs = 0;
  qint64 _lastReadingMs = 0;  // the clock's reading when _elapsedMs was last brought up to date
  QBasicTimer _updateTimer;
  bool _closeAllowed = true;
};

}  // namespace Velk
