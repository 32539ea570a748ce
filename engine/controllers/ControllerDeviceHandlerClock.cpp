// The MIDI beat clock choices of the controller device handler: the input whose device passes
// incoming clock to the sequencer ("MCInDevices"), and the output that carries the sequencer's
// clock ("MCOutDevices"), through the device of the controller paired with it or through a
// standalone "Beat Clock Sender".
//
// The sequencer's sender thread calls the clock output; EngineSequencer::setClockOutput returns
// only once that thread has let go of the old one. So every device that is the clock output is
// taken back from the sequencer before it is deleted.

#include <QtGlobal>

#include "common/state/StateMap.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/ControllerDeviceHandler.h"

namespace {

int listIndex(Property* property) {
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  return list ? list->index() : -1;
}

}  // namespace

void ControllerDeviceHandler::_clockInputChosen() {
  const int entry = listIndex(_mcInDevices.get());
  if (entry >= 1)
    setClockInputDevice(entry - 1);
  else
    clearClockInputDevice();
}

void ControllerDeviceHandler::_clockOutputChosen() {
  const int entry = listIndex(_mcOutDevices.get());
  Property* waiting = stateMap()->getProperty("/Engine/Master/WaitingForDownbeat");
  auto* face = dynamic_cast<ExternalControllerTranslator*>(waiting->translator().get());
  if (entry < 1) {
    clearClockOutput();
    if (face)
      face->setEditable(false);
    return;
  }
  const auto port = _clockOutputPorts.find(entry - 1);
  if (port == _clockOutputPorts.end())
    return;
  setClockOutputPort(port->second);
  if (face)
    face->setEditable(true);
}

// ---- clock input -------------------------------------------------------------------------------------

bool ControllerDeviceHandler::setClockInputDevice(int input) {
  if (input == _clockInputIndex)
    return true;
  MIDIDevice* device = openDevice(_clockInputIndex);
  if (device)
    device->setClockHandler(nullptr);
  _clockInputIndex = input;
  if (input == -1)
    return true;
  device = openDevice(input);
  if (device) {
    device->setClockHandler(_sequencer.get());
    return true;
  }
  // Switched on, the device opens and takes the clock handler as the chosen input.
  if (input >= 0 && input < int(_deviceSwitches.size())) {
    ilx::RefPtr<TwoStateTranslator> deviceSwitch = _deviceSwitches[size_t(input)]->translatorAs<TwoStateTranslator>();
    if (deviceSwitch)
      deviceSwitch->setState(true);
  }
  return openDevice(input) != nullptr;
}

void ControllerDeviceHandler::clearClockInputDevice() {
  if (MIDIDevice* device = openDevice(_clockInputIndex))
    device->setClockHandler(nullptr);
  _clockInputIndex = -1;
}

// ---- clock output ------------------------------------------------------------------------------------

bool ControllerDeviceHandler::setClockOutputPort(int output) {
  if (output == _clockOutputIndex)
    return true;
  int controller = -1;
  {
    std::lock_guard<std::mutex> guard(_analysisLock);
    controller = _inputPairedWith(output);
  }
  if (controller < 0) {
    // Taken back from the sequencer before the old sender goes.
    _setClockSender(nullptr);
    _beatClockSender.reset();
    _beatClockSender = std::make_unique<MIDIDevice>(_nextDeviceId++, QStringLiteral("Beat Clock Sender"), stateMap(),
                                                    _timer.get(), nullptr);
    _beatClockSender->setActivityReporter(this);
    const auto port = _outputsByIndex.find(output);
    _beatClockSender->setup(port == _outputsByIndex.end() ? nullptr : port->second, nullptr, nullptr, nullptr, nullptr,
                            nullptr);
    _setClockSender(_beatClockSender.get());
  } else {
    if (!openDevice(controller) && controller < int(_deviceSwitches.size())) {
      ilx::RefPtr<TwoStateTranslator> deviceSwitch =
          _deviceSwitches[size_t(controller)]->translatorAs<TwoStateTranslator>();
      if (deviceSwitch)
        deviceSwitch->setState(true);  // opens the controller's device
    }
    if (MIDIDevice* device = openDevice(controller)) {
      _setClockSender(device);
      // A sender of an earlier choice has nothing left to send.
      _beatClockSender.reset();
    }
  }
  _clockOutputIndex = output;
  return true;
}

void ControllerDeviceHandler::clearClockOutput() {
  _setClockSender(nullptr);
  _clockOutputIndex = -1;
  _beatClockSender.reset();
}

void ControllerDeviceHandler::_setClockSender(MIDIDevice* device) {
  // Returns once the sequencer's sender thread no longer uses the old sender.
  if (_sequencer)
    _sequencer->setClockOutput(device);
  _clockSender = device;
}
