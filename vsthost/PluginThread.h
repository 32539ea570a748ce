#pragma once

#include <QThread>

#include <atomic>

namespace Velk {

class Plugin;

// The exchange thread: runs the plug-in's exchange cycles until told to stop. While the engine has
// not started audio the cycles do not wait for it, so each idle one is followed by a short sleep.
class PluginThread : public QThread {
  Q_OBJECT

public:
  // `parent` owns the thread; the plug-in must outlive its run.
  PluginThread(Plugin* plugin, QObject* parent) : QThread(parent), _plugin(plugin) {}

  // Any thread: the loop ends after the current cycle.
  void requestStop() { _stop.store(true, std::memory_order_release); }
  bool isStopRequested() const { return _stop.load(std::memory_order_acquire); }
  // Set when the loop has ended.
  bool isDone() const { return _done.load(std::memory_order_acquire); }

protected:
  void run() override;

private:
  Plugin* const _plugin;
  std::atomic<bool> _stop{false};  // set by any thread, read by this one
  std::atomic<bool> _done{false};  // set by this thread, read by any
};

}  // namespace Velk
