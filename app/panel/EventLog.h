#pragma once
// The process-wide sink for user-level event messages.

#include <QString>

/// One message for the event log. The text is handed over at construction; the log keeps nothing.
class EventLogMessage {
public:
  explicit EventLogMessage(const QString& text);
  virtual ~EventLogMessage();
};

/// The event log of the process: the main program, the QML context object, message boxes, drop
/// zones and the engine's start-up post their user-level events here. It records nothing; it is the
/// one place such events go, so that a real sink can replace it without touching the callers.
///
/// Threads: any; it has no state.
class EventLog {
public:
  virtual ~EventLog();
  /// The process's event log, created on first use and destroyed at exit.
  static EventLog& instance();
  /// Takes one message; nothing observable happens.
  void addMessage(const EventLogMessage& message);

private:
  EventLog() = default;
};
