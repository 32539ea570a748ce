#pragma once

#include <atomic>
#include <thread>

namespace Velk {

class Plugin;

// The exchange thread: runs the plug-in's exchange cycles until told to stop. While the engine has
// not started audio the cycles do not wait for it, so each idle one is followed by a short sleep.
// It asks for real-time scheduling and keeps its normal priority when the system refuses.
class PluginThread {
public:
  explicit PluginThread(Plugin* plugin) : _plugin(plugin) {}
  // Stops and joins the thread when it still runs.
  ~PluginThread();
  PluginThread(const PluginThread&) = delete;
  PluginThread& operator=(const PluginThread&) = delete;

  // Main thread: starts the loop (once).
  void start();
  // Any thread: the loop ends after the current cycle.
  void requestStop() { _stop.store(true, std::memory_order_release); }
  bool isStopRequested() const { return _stop.load(std::memory_order_acquire); }
  // Main thread: whether the loop was started and has not been joined.
  bool isRunning() const { return _thread.joinable(); }
  // Main thread: waits for the loop to end.
  void join();

private:
  void _run();

  Plugin* const _plugin;
  std::atomic<bool> _stop{false};  // set by any thread, read by the loop
  std::thread _thread;             // main thread only
};

}  // namespace Velk
