#pragma once
// The ReWire device object as an engine object built into a test sees it: frames the engine sends
// are kept per pipe instead of going to a port, the tick only runs the engine's idle step (as the
// device's nested ticks during the start-up do), and the host's audio device manager and message
// handler, the panel quit and the panel process are the test's to set and watch.
//
// Threads: sendPipeData may be called from any thread (the kept frames are guarded); everything
// else runs on the test's thread, which plays the engine thread.

#include <QByteArray>
#include <QList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "common/transport/ReWireMessageHandler.h"
#include "engine/api/AudioDeviceManagerInterface.h"
#include "engine/object/CReWireEngineInterface.h"
#include "engine/object/ReWireDeviceInterface.h"
#include "fakes/CallLog.h"

class FakeReWireDevice : public ReWireDeviceInterface, public ilx::refcounted {
public:
  /// The engine object whose idle step the ticks run and whose quit answer the panel quit takes.
  void attach(CReWireEngineInterface* engine) { _engine = engine; }

  void idle() override {
    ++ticks;
    if (onTick)
      onTick();
    if (_engine)
      _engine->idle();
  }
  void sendPipeData(int pipe, const char* data, int size) override {
    if (!linkAlive.load())
      return;
    std::lock_guard<std::mutex> guard(_framesLock);
    _frames[pipe & 3].append(QByteArray(data, size));
  }
  bool isLinkAlive() const override { return linkAlive.load(); }
  bool refreshLinkAlive() override { return linkAlive.load(); }
  AudioDeviceManagerInterface* audioDeviceManager() override { return hostManager; }
  void releaseAudioDeviceManager() override {
    calls.recordLine("releaseAudioDeviceManager");
    if (AudioDeviceManagerInterface* manager = std::exchange(hostManager, nullptr))
      manager->stopAndCloseDevice();
  }
  int quitPanelApp() override {
    const bool granted = !_engine || _engine->quitPanelApp();
    calls.recordLine(granted ? "quitPanelApp 1" : "quitPanelApp 107");
    return granted ? 1 : 107;
  }
  QtMessageHandler hostDebugOutput() const override { return hostHandler; }
  bool terminatePanelProcess(int graceMs) override {
    calls.recordLine("terminatePanelProcess " + std::to_string(graceMs));
    return runsPanelProcess;
  }

  /// Owns the engine's transport as the device does; the double has no port to give it.
  void setMessageHandlerManager(Velk::ReWireMessageHandlerManager* manager) override {
    if (manager != _manager.get())
      _manager.reset(manager);
  }

  /// Takes the frames sent on a pipe so far.
  QList<QByteArray> takeFrames(int pipe) {
    std::lock_guard<std::mutex> guard(_framesLock);
    return std::exchange(_frames[pipe & 3], {});
  }

  std::atomic<bool> linkAlive{true};
  AudioDeviceManagerInterface* hostManager = nullptr;
  QtMessageHandler hostHandler = nullptr;
  bool runsPanelProcess = false;
  int ticks = 0;
  std::function<void()> onTick;
  CallLog calls;

private:
  CReWireEngineInterface* _engine = nullptr;
  std::unique_ptr<Velk::ReWireMessageHandlerManager> _manager;
  std::mutex _framesLock;
  QList<QByteArray> _frames[4];
};
