/*
 * Provides one function-local static log, whose first creation C++ guards against concurrent
 * callers; posted texts are discarded.
 */
#include "app/panel/EventLog.h"

EventLogMessage::EventLogMessage(const QString&) {}

EventLogMessage::~EventLogMessage() = default;

EventLog::~EventLog() = default;

EventLog& EventLog::instance() {
  static EventLog log;
  return log;
}

void EventLog::addMessage(const EventLogMessage&) {}
