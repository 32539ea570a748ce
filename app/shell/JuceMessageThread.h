#pragma once
// The audio toolkit's message loop, on a thread of its own.

#include <functional>
#include <memory>

namespace Velk {

/// Runs the audio toolkit's (JUCE's) message loop on a dedicated thread for the life of the
/// program, so that Qt keeps the main loop to itself. Every operation on the toolkit's device
/// manager runs there: the engine thread asks for device changes synchronously while the main
/// thread may itself wait for the engine thread (close checks, panel requests), so the toolkit's
/// work must run on a thread that never waits for either of them. Its asynchronous notifications
/// (device lists, JACK port connections) are delivered there as well.
///
/// One instance exists per process; it is created first and destroyed last.
class JuceMessageThread {
public:
  /// Starts the thread and returns once the toolkit's message manager runs on it.
  JuceMessageThread();
  /// Stops the loop, waits up to 3000 ms for the thread and deletes the toolkit's singletons.
  ~JuceMessageThread();
  JuceMessageThread(const JuceMessageThread&) = delete;
  JuceMessageThread& operator=(const JuceMessageThread&) = delete;

  /// Runs the function on the message thread and returns when it has run (in place when called
  /// there, or when no message thread runs).
  static void call(const std::function<void()>& function);

private:
  struct Thread;
  std::unique_ptr<Thread> _thread;
};

}  // namespace Velk
