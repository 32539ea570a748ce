#include "engine/device/ReWireEngineThread.h"

#include <QTimerEvent>

#include "engine/device/CReWireEngine.h"

ReWireEngineThread::ReWireEngineThread(CReWireEngine* device) : QThread(nullptr), _device(device) {
  std::unique_lock<std::mutex> guard(_startLock);
  start(QThread::InheritPriority);
  _startCondition.wait(guard, [this] { return _started; });
}

ReWireEngineThread::~ReWireEngineThread() {
  quit();
  wait();
  // wait() has seen run() return; this load orders everything run() did before what the caller
  // does next in a way the thread sanitizer sees (Qt's join is hidden from it).
  (void)_ran.load(std::memory_order_acquire);
}

void ReWireEngineThread::run() {
  {
    ReWireEngineThreadObject object(this);
    exec();
  }
  _device->_engineThreadFinished();
  _ran.store(true, std::memory_order_release);
}

void ReWireEngineThread::_reportStarted() {
  std::lock_guard<std::mutex> guard(_startLock);
  _started = true;
  _startCondition.notify_one();
}

ReWireEngineThreadObject::ReWireEngineThreadObject(ReWireEngineThread* thread) : QObject(nullptr), _thread(thread) {
  _startTimer.start(0, this);
}

ReWireEngineThreadObject::~ReWireEngineThreadObject() {
  _startTimer.stop();
  _tickTimer.stop();
}

void ReWireEngineThreadObject::timerEvent(QTimerEvent* event) {
  if (event->timerId() == _startTimer.timerId()) {
    _startTimer.stop();
    _tickTimer.start(kTickMs, this);
    _thread->_reportStarted();
  } else if (event->timerId() == _tickTimer.timerId()) {
    _thread->device()->idle();
  }
}
