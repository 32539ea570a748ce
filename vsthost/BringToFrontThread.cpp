#include "vsthost/BringToFrontThread.h"

#include <QSemaphore>
#include <QTimer>

namespace Velk {

namespace {

// Released from inside the thread's loop, so the constructor knows the loop runs.
QSemaphore g_loopRunning;

}  // namespace

BringToFrontThread::BringToFrontThread() {
  start(QThread::InheritPriority);
  g_loopRunning.acquire();
}

BringToFrontThread::~BringToFrontThread() {
  quit();
  wait();
}

void BringToFrontThread::run() {
  QTimer::singleShot(0, [] { g_loopRunning.release(); });
  exec();
}

}  // namespace Velk
