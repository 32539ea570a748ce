// The main thread's side of the exchange: applying the engine's parameter changes, following its
// visibility and learn requests, and the watchdog that asks the user when the engine falls silent.

#include "common/vstexchange/VstIpcManager.h"
#include "platform/ipc/NamedSemaphore.h"
#include "vsthost/Plugin.h"
#include "vsthost/PluginUi.h"
#include "vsthost/VstAbi.h"
#include "vsthost/WatchdogClock.h"

#include <QTimerEvent>

namespace Velk {

namespace {

constexpr qint64 kSilentEngineMs = 10000;

}  // namespace

void Plugin::timerEvent(QTimerEvent* event) {
  if (event->timerId() == _bookkeepingTimer.timerId())
    runBookkeeping();
  else if (event->timerId() == _watchdogTimer.timerId())
    runWatchdog();
  else
    QObject::timerEvent(event);
}

void Plugin::runBookkeeping() {
  // Taking the flag restarts the silence clock, and an open wait dialog is accepted as soon as the
  // engine is heard again.
  if (_engineAlive.exchange(false, std::memory_order_acq_rel)) {
    _watchdogClock->restart();
    if (_ui)
      _ui->acceptWaitDialog();
  }
  if (_visibilityPending.exchange(false, std::memory_order_acq_rel)) {
    const bool shown = _wantedVisible.load(std::memory_order_relaxed);
    _windowShown.store(shown, std::memory_order_relaxed);
    if (_ui)
      _ui->setWindowShown(shown);
  }
  if (_learnPromptPending.exchange(false, std::memory_order_acq_rel) && _ui)
    _ui->updateLearnPrompt();
  // `_ui` is tested first, so without a window the flag and the size wait for one; the learn flag
  // above is used up either way.
  if (_ui && _editorSizePosted.exchange(false, std::memory_order_acq_rel)) {
    const auto [width, height] = takePendingEditorSize();
    if (width >= 0)
      _ui->resizeEditor(width, height);
  }
  _applyChanges();
}

void Plugin::_applyChanges() {
  if (!_pendingChanges.pending.load(std::memory_order_acquire))
    return;
  for (const ChangeRecord::Button& button : _pendingChanges.buttons) {
    if (button.index < 0 || button.index >= _parameterCount)
      continue;
    // Only the low byte counts, read as signed: 257 gives 1.0f and 255 gives -1.0f.
    _effect->setParameter(_effect, button.index, float(static_cast<signed char>(button.value & 0xFF)));
    if (_ui)
      _ui->parameterChanged(button.index);
  }
  for (const ChangeRecord::Knob& knob : _pendingChanges.knobs) {
    if (knob.index < 0 || knob.index >= _parameterCount)
      continue;
    _effect->setParameter(_effect, knob.index, float(knob.value));
    if (_ui)
      _ui->parameterChanged(knob.index);
  }
  // Cleared last: the exchange thread refills the record once it sees false, so an earlier store
  // would let it overwrite entries still being read.
  _pendingChanges.pending.store(false, std::memory_order_release);
}

void Plugin::runWatchdog() {
  if (_watchdogClock->elapsedMs() <= kSilentEngineMs)
    return;
  // Stopped before asking, so a dialog that runs its own event loop is not opened again by the
  // next tick.
  _watchdogTimer.stop();
  const bool wait = _ui ? _ui->showWaitDialog() : true;
  if (wait) {
    _watchdogClock->restart();
    _watchdogTimer.start(100, this);
    return;
  }
  // An engine blocked on this semaphore is let go before the exit; check-only mode has no `_ipc`.
  if (_ipc)
    _ipc->hostSemaphore()->wake();
  _requestExit(1);
}

}  // namespace Velk
