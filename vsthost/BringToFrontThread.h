#pragma once

#include <QThread>

namespace Velk {

// Keeps an event loop of its own running while the effect is being made, so that a plug-in that
// talks to the windowing system from another thread during instantiation finds one. Its constructor
// returns once the loop runs; its destructor ends it.
class BringToFrontThread : public QThread {
  Q_OBJECT

public:
  BringToFrontThread();
  ~BringToFrontThread() override;

protected:
  void run() override;
};

}  // namespace Velk
