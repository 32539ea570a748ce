#include "app/shell/JuceMessageThread.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace Velk {

namespace {

// Set while a message loop runs: written by the thread that starts and stops it, read by callers
// of call() on any thread.
std::atomic<bool> s_running{false};

void* runFunction(void* function) {
  (*static_cast<const std::function<void()>*>(function))();
  return nullptr;
}

}  // namespace

struct JuceMessageThread::Thread {
  std::thread thread;
  std::promise<void> started;
  // Given once the stopping thread no longer touches the message manager: only then may the
  // message thread delete it (stopDispatchLoop still writes to it after posting the quit message).
  std::promise<void> mayDelete;
  std::promise<void> finished;
};

JuceMessageThread::JuceMessageThread() : _thread(new Thread) {
  std::future<void> started = _thread->started.get_future();
  Thread* state = _thread.get();
  state->thread = std::thread([state] {
    juce::MessageManager* manager = juce::MessageManager::getInstance();
    manager->setCurrentThreadAsMessageThread();
    juce::Thread::setCurrentThreadName("JUCE Message Thread");
    std::future<void> mayDelete = state->mayDelete.get_future();
    state->started.set_value();
    manager->runDispatchLoop();
    mayDelete.wait();
    // Singletons made on this thread (device types' helpers, async updaters) end on it.
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    state->finished.set_value();
  });
  started.wait();
  s_running.store(true, std::memory_order_release);
}

JuceMessageThread::~JuceMessageThread() {
  s_running.store(false, std::memory_order_release);
  std::future<void> finished = _thread->finished.get_future();
  if (juce::MessageManager* manager = juce::MessageManager::getInstanceWithoutCreating())
    manager->stopDispatchLoop();
  _thread->mayDelete.set_value();
  if (finished.wait_for(std::chrono::milliseconds(3000)) == std::future_status::ready) {
    _thread->thread.join();
  } else {
    // A device that never lets go of the thread: the process is ending anyway.
    _thread->thread.detach();
    _thread.release();
  }
}

void JuceMessageThread::call(const std::function<void()>& function) {
  juce::MessageManager* manager = juce::MessageManager::getInstanceWithoutCreating();
  if (!s_running.load(std::memory_order_acquire) || !manager || manager->isThisTheMessageThread()) {
    function();
    return;
  }
  manager->callFunctionOnMessageThread(&runFunction, const_cast<std::function<void()>*>(&function));
}

}  // namespace Velk
