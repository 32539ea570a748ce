// The engine object's own properties and what they start: the quit with its state save and 20-tick
// countdown, the state file, the mixing mode and the VST editor windows' permission.

#include <QtGlobal>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/files/StateSerializer.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/object/ReWireDeviceInterface.h"
#include "engine/object/VelkEngine.h"
#include "engine/object/VelkEngineHandler.h"

void VelkEngine::stateChanged(Property* property) {
  if (!property)
    return;
  if (property == _guiWindowActiveState.get()) {
    // Nothing is decided here: windowTimerExpired reads the property again when it runs, so it
    // uses the value of that moment, not the one that started the timer.
    _handler->startWindowTimer();
  } else if (property == _quit.get()) {
    if (_twoStateOf(property))
      _runQuitSequence();
  } else if (property == _mixerMode.get()) {
    _applyMixerMode();
  } else if (_twoStateOf(_saveState.get())) {
    _writeStateFile();
  }
}

void VelkEngine::_applyMixerMode() {
  if (!_wrapper)
    return;
  const bool internal = _twoStateOf(_mixerMode.get());
  MasterSectionWrapper* master = _wrapper->getMasterSection();
  master->setInternalMixing(internal);
  // Standalone never mixes in the host, so with internal mixing off both modes are off there;
  // otherwise exactly one of the two is on.
  master->setHostMixing(!isStandalone() && !internal);
}

// Only the first request shuts the VST hosts down and saves; a repeated one finds isQuitting true
// and just restarts the countdown.
void VelkEngine::_runQuitSequence() {
  if (!isQuitting()) {
    if (_wrapper)
      for (int channel = 0; channel < EngineWrapper::kDeckCount; ++channel)
        if (MixerChannelWrapper* mixerChannel = _wrapper->mixerChannel(channel))
          mixerChannel->shutdownVstHost();
    // The sampler rack saves its samplers when its auto-save is pressed and released.
    if (Property* autoSave = _stateMap->findProperty("/Engine/Samplers/AutoSave")) {
      _setTwoState(autoSave, true);
      _setTwoState(autoSave, false);
    }
    // Switching SaveState on writes the state file (stateChanged).
    _setTwoState(_saveState.get(), true);
    // Switching back off writes nothing, since stateChanged writes only while SaveState reads on.
    _setTwoState(_saveState.get(), false);
    if (_controllerDeviceHandler)
      _controllerDeviceHandler->saveAllAssignments();
    // Set after the saves, because from here on quitPanelApp no longer refuses when the engine is
    // not standalone.
    _quitting.store(true, std::memory_order_release);
  }
  _quitCountdown = kQuitCountdownTicks;
}

// With a start of 20, calls 1 to 19 only decrement and the 20th acts. Later calls stop at the
// first check, so each countdown ends in one release or panel quit.
void VelkEngine::_countDownQuit() {
  if (_quitCountdown <= 0)
    return;
  if (--_quitCountdown > 0)
    return;
  if (isStandalone())
    _device->releaseAudioDeviceManager();
  else
    _device->quitPanelApp();
}

bool VelkEngine::quitPanelApp() {
  // A foreign mixer cannot make the panel quit before the engine's own quit.
  if (!isStandalone() && !isQuitting())
    return false;
  if (_listener)
    _listener->panelQuitRequested();
  _setTwoState(_guiQuit.get(), true);
  return true;
}

bool VelkEngine::_writeStateFile() {
  StateSerializer serializer(_stateMap.get());
  const QString file = stateFolder() + "/" + kStateFileName;
  if (serializer.write(file, QString::fromStdString(getPath()) + "/"))
    return true;
  qWarning("VelkEngine: the engine state could not be saved to %s; the previous file is kept", qUtf8Printable(file));
  return false;
}

void VelkEngine::scheduleVstWindowCheck(int ms) {
  _handler->startWindowTimer(ms);
}

// Two passes are needed because the answer is shared: one active VST window, on whichever deck, or
// the active GUI window allows the windows of all decks.
void VelkEngine::windowTimerExpired() {
  bool active = _twoStateOf(_guiWindowActiveState.get());
  if (!_wrapper)
    return;
  for (int channel = 0; channel < EngineWrapper::kDeckCount; ++channel) {
    // Starts at 0 so that a deck without a mixer channel counts as inactive.
    char windowActive = 0;
    if (MixerChannelWrapper* mixerChannel = _wrapper->mixerChannel(channel))
      mixerChannel->isVstWindowActive(&windowActive);
    active = active || windowActive != 0;
  }
  for (int channel = 0; channel < EngineWrapper::kDeckCount; ++channel)
    if (MixerChannelWrapper* mixerChannel = _wrapper->mixerChannel(channel))
      mixerChannel->setVstWindowAllowed(active ? 1 : 0);
}
