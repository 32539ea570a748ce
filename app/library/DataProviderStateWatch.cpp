#include "app/library/DataProviderStateWatch.h"

DataProviderStateWatch::DataProviderStateWatch(QObject* parent) : QObject(parent) {
  // dataUpdated travels as a queued call from pool threads, and receivers connect it by name.
  DeviceMonitor::registerStatusType();
}

DataProviderStateWatch::~DataProviderStateWatch() = default;

void DataProviderStateWatch::attach(StateMap*) {}
