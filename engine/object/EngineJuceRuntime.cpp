#include "engine/object/EngineJuceRuntime.h"

#include <juce_events/juce_events.h>
// The run loop's file descriptors, which a host that runs JUCE's messages from its own loop serves.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <poll.h>

#include <cassert>

#include "engine/object/EngineJuceLogger.h"

EngineJuceRuntime::EngineJuceRuntime() {
  // Read once here, on the engine thread, so that their first use never falls on the audio thread.
  // (Linux timers run at 1 ms or finer already: there is no system timer period to set.)
  static_cast<void>(juce::SystemStats::getNumCpus());
  static_cast<void>(juce::Time::getHighResolutionTicksPerSecond());
  static_cast<void>(juce::Time::getMillisecondCounterHiRes());

  // The engine library's copy of JUCE is the engine's own, so its logger is always the engine's.
  _logger = std::make_unique<EngineJuceLogger>();
  juce::Logger::setCurrentLogger(_logger.get());

  if (!juce::MessageManager::getInstanceWithoutCreating()) {
    juce::MessageManager::getInstance();  // made on this thread: the engine thread is its message thread
    _ownsMessageManager = true;
  }
}

EngineJuceRuntime::~EngineJuceRuntime() {
  if (juce::Logger::getCurrentLogger() == _logger.get())
    juce::Logger::setCurrentLogger(nullptr);
  if (!_ownsMessageManager)
    return;
  // JUCE's own threads (the timer thread among them) are singletons deleted at shutdown; each one
  // is stopped and waited for as it is deleted.
  juce::DeletedAtShutdown::deleteAll();
  juce::MessageManager::deleteInstance();
}

void EngineJuceRuntime::dispatchPendingMessages() {
  if (!_ownsMessageManager)
    return;
  assert(juce::MessageManager::getInstance()->isThisTheMessageThread());
  // On Linux JUCE's loop is a set of file descriptors with a callback each, its message queue among
  // them; the queue's callback runs every message queued, those its messages post included.
  for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds()) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0)
      juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(fd);
  }
}
