#pragma once
// The engine's own JUCE runtime: the system information read once, JUCE's logger, which forwards
// to the engine log, and the JUCE message manager, whose messages the engine thread runs.
//
// Who runs the message manager, and why: the engine library carries its own copy of JUCE (its
// symbols stay inside the library), so its MessageManager is the engine's own, apart from the one
// a host runs on its own message thread. The start-up creates it on the engine thread when none
// exists, which makes the engine thread JUCE's message thread, and every tick of the engine thread
// (about every 30 ms, nested start-up ticks included) runs the messages queued for it, without
// waiting for more. JUCE's asynchronous callbacks (timers, async updaters and change broadcasters of
// the file writers and MIDI devices) thus reach the engine's objects on the thread that owns the
// state tree and need no lock; a dedicated message thread would deliver them where the engine owns
// nothing. What follows from it:
// - JUCE timers fire with the tick's granularity.
// - A thread that calls MessageManager::callFunctionOnMessageThread or takes a MessageManagerLock
//   waits for the next tick, so the engine thread must never wait for such a thread (the audio
//   thread calls neither).
// - A message manager the process had before (not ours) is left alone: it is run by whoever made
//   it.
//
// Threads: engine thread only.

#include <memory>

namespace juce {
class Logger;
}

class EngineJuceRuntime {
public:
  /// Reads the processor features and the high-resolution counter, makes the engine's logger JUCE's
  /// logger, and creates the message manager when the process has none yet.
  EngineJuceRuntime();
  /// Removes the engine's logger (when it is still JUCE's); when this runtime made the message
  /// manager, stops JUCE's threads and deletes its singletons (waiting for those threads without a
  /// time-out), then the manager.
  ~EngineJuceRuntime();
  EngineJuceRuntime(const EngineJuceRuntime&) = delete;
  EngineJuceRuntime& operator=(const EngineJuceRuntime&) = delete;

  /// Runs every message queued for this runtime's message manager; returns at once when none is
  /// queued or the manager is not this runtime's.
  void dispatchPendingMessages();

private:
  std::unique_ptr<juce::Logger> _logger;
  bool _ownsMessageManager = false;  // this runtime made the manager: it runs and deletes it
};
