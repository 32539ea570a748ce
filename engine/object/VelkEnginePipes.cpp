// The engine object's side of the four pipes: what the tick has read from each pipe, and the pipe
// transport's view of the engine (panel link, reading while a send waits, hang start and end), with
// the abort of a hang that the user gives up on.

#include <QCoreApplication>
#include <QtGlobal>

#include "common/state/RealTimeThreadStateMap.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controls/WaveFormControlInterface.h"
#include "engine/core/VelkTimer.h"
#include "engine/object/ProcessTermination.h"
#include "engine/object/ReWireDeviceInterface.h"
#include "engine/object/VelkEngine.h"
#include "engine/object/VelkEngineHandler.h"

// ---- What the panel sent ----------------------------------------------------------------------------

void VelkEngine::processData(int pipe) {
  if (pipe < 0 || pipe >= ReWireDeviceInterface::kPipeCount) {
    qWarning("void __thiscall VelkEngine::processData(int) DATA WAS SENT TO UNKNOWN PIPE INDEX");
    return;
  }
  Velk::ReWireMessageHandler* handler = _messageHandlerManager->handler(pipe);
  if (!handler)
    return;
  Velk::MessageHandler& messages = handler->messageHandler();
  switch (pipe) {
    case 0:
      _stateMap->processMessageHandler(&messages, kStateMessagesPerTick);
      break;
    case 1: {
      // The panel has nothing to send here; whatever comes would otherwise pile up for ever.
      const int dropped = messages.takeMessages(-1).size();
      if (dropped > 0)
        qWarning("void __thiscall VelkEngine::processData(int) Dropped %d message(s) from the panel on pipe 1",
                 dropped);
      break;
    }
    case 2: {
      const QList<QByteArray> records = messages.takeMessages(-1);
      if (!_controllerDeviceHandler || !isInitialised())
        break;
      for (const QByteArray& record : records) {
        if (record.size() == ControllerDeviceHandlerInterface::kKeyEventRecordSize)
          _controllerDeviceHandler->processKeyEvent(record.constData());
        else
          qWarning("void __thiscall VelkEngine::processData(int) Invalid keyboard event");
      }
      break;
    }
    case 3: {
      const QList<QByteArray> requests = messages.takeMessages(-1);
      if (!_waveFormControl || !isInitialised())
        break;
      for (const QByteArray& request : requests)
        _waveFormControl->processMessage(request.constData(), request.size());
      break;
    }
  }
}

// ---- The transport's delegate -------------------------------------------------------------------------

bool VelkEngineReWireMessageHandlerDelegate::isPeerAlive() {
  return _engine->_device->isLinkAlive();
}

bool VelkEngineReWireMessageHandlerDelegate::checkPeerAlive() {
  // The start-up sends on the engine thread, whose tick is what keeps isLinkAlive current.
  return _engine->_device->refreshLinkAlive();
}

void VelkEngineReWireMessageHandlerDelegate::collectAll() {
  for (int pipe = 0; pipe < ReWireDeviceInterface::kPipeCount; ++pipe)
    if (Velk::ReWireMessageHandler* handler = manager->handler(pipe))
      handler->collectData();
}

void VelkEngineReWireMessageHandlerDelegate::hangStarted() {
  _engine->_hangStarted();
}

void VelkEngineReWireMessageHandlerDelegate::hangEnded() {
  _engine->_hangEnded();
}

// ---- A hung panel -----------------------------------------------------------------------------------

namespace {

// The hang window belongs to a GUI application; a process without one (a foreign mixer, a test)
// has nowhere to show it.
bool hasGuiApplication(QCoreApplication* application) {
  return application && application->inherits("QApplication");
}

}  // namespace

void VelkEngine::_hangStarted() {
  _hung = true;
  _timer->setPipeHang(true);
  if (isStandalone() && hasGuiApplication(_application))
    _handler->showHangWindow(_messageHandlerManager->hangTimeoutMs());
}

void VelkEngine::_hangEnded() {
  _hung = false;
  _timer->setPipeHang(false);
  if (isStandalone() && hasGuiApplication(_application))
    _handler->hideHangWindow();
}

void VelkEngine::abortHang() {
  _messageHandlerManager->abortWaits();
  _stateMap->setPeerFiltersActive(false);
  // The panel the device started is ended through its own process object; an identifier the panel
  // published is a text from another process and is checked before anything is signalled.
  if (!_device->terminatePanelProcess(kPanelEndGraceMs) && _guiPid) {
    if (ilx::RefPtr<StringTranslator> text = _guiPid->stringTranslator()) {
      bool number = false;
      const qint64 pid = text->string().trimmed().toLongLong(&number);
      QString refusal;
      if (!number)
        qWarning("VelkEngine: GuiPid \"%s\" is no process identifier; no panel is ended",
                 qUtf8Printable(text->string()));
      else if (!ProcessTermination::terminateOwnProcess(pid, _ourPrograms(), kPanelEndGraceMs, &refusal))
        qWarning("VelkEngine: the panel named by GuiPid is not ended: %s", qUtf8Printable(refusal));
    }
  }
  if (!_quit) {
    // Before the start-up has made "Quit" there is nothing to save: the application ends with code 0.
    // It is asked to on its own thread, so the process ends through its main loop rather than from
    // under the threads that still run.
    if (QCoreApplication* application = QCoreApplication::instance())
      QMetaObject::invokeMethod(
          application, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    return;
  }
  _setTwoState(_quit.get(), true);
}
