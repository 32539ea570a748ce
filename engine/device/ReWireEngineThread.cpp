#include "engine/device/ReWireEngineThread.h"

#include <QMutexLocker>
#include <QTimerEvent>

#include "engine/device/CReWireEngine.h"

ReWireEngineThread::ReWireEngineThread(CReWireEngine* device) : QThread(nullptr), _device(device) {
  QMutexLocker guard(&_startLock);
  start(QThread::InheritPriority);
  while (!_started)
    _startCondition.wait(&_startLock);
}

ReWireEngineThread::~ReWireEngineThread() {
  quit();
  wait();
}

void ReWireEngineThread::run() {
  {
    ReWireEngineThreadObject object(this);
    exec();
  }
  _device->_engineThreadFinished();
}

void ReWireEngineThread::_reportStarted() {
  QMutexLocker guard(&_startLock);
  _started = true;
  _startCondition.wakeOne();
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
