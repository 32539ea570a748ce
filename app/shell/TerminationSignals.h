#pragma once
// SIGINT and SIGTERM as a Qt signal, so that the engine host can end in order.

#include <QObject>

class QSocketNotifier;

namespace Velk {

/// Turns SIGINT and SIGTERM into the Qt signal received() on the thread that made the object (a
/// Ctrl+C in the terminal or a service manager's stop then takes the same orderly path as the
/// engine's own quit). The handler only writes one byte to a pipe (async-signal-safe); a socket
/// notifier on the main thread reads it. One instance at a time; the destructor restores the
/// default actions.
class TerminationSignals : public QObject {
  Q_OBJECT
public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

signals:
  /// A termination signal arrived (once per signal).
  void received();

private:
  void _readPipe();

  QSocketNotifier* _notifier = nullptr;
};

}  // namespace Velk
