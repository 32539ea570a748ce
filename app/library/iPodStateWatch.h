#pragma once
// The watch of the iPod root: the root announces through it that an iPod was attached or removed.
//
// Threads: made on the GUI thread and shared by the iPod provider and its clones; dataUpdated is
// emitted on the GUI thread.

#include "app/library/DataProviderStateWatch.h"

class iPodStateWatch : public DataProviderStateWatch {
  Q_OBJECT
public:
  explicit iPodStateWatch(QObject* parent = nullptr);
  ~iPodStateWatch() override;
};
