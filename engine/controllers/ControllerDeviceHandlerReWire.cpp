// The "Rewire MIDI" device of the controller device handler: a MIDI device without ports, fed by
// the MIDI events of the ReWire host that drives the engine, with assignments of its own in
// "RewireMIDIAssignments.xml".
//
// The host's audio thread only queues each event in the feed's ring; the feed's drain thread,
// which runs only while the device exists, hands the messages on. The device is deleted only after
// the drain has stopped, and an open MIDI device only after the feed has let go of it.
//
// It learns like every MIDI device: while a learn is out the drain only hands each message over to
// the engine thread, where the learn steps run (see MIDIDevice).

#include <QtGlobal>

#include "engine/controllers/ControllerDeviceHandler.h"

namespace {

constexpr const char* kReWireFile = "RewireMIDIAssignments.xml";

}  // namespace

void ControllerDeviceHandler::createReWireMidiDevice() {
  _deleteReWireMidiDevice();
  _rewireMidiDevice = std::make_unique<MIDIDevice>(_nextDeviceId++, QStringLiteral("Rewire MIDI"), stateMap(),
                                                   _timer.get(), _assignmentOperator.get(), _learner.get());
  _rewireMidiDevice->setActivityReporter(this);
  _rewireMidiDevice->setup(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!readMidiAssignments(_rewireMidiDevice.get(), QDir(_userAssignmentFolder).filePath(kReWireFile)))
    readMidiAssignments(_rewireMidiDevice.get(), _presetAssignmentFolder + kReWireFile);
  _rewireFeed.setDevice(_rewireMidiDevice.get());
  _updateReWireTargets();
  _rewireFeed.start();
  _assignmentOperator->addDevice(_rewireMidiDevice.get(), MidiDeviceKind, _rewireMidiDevice->name());
}

void ControllerDeviceHandler::handleReWireMidiEvent(const unsigned char message[3]) {
  _rewireFeed.push(message);
}

void ControllerDeviceHandler::_saveReWireMidiDevice() {
  if (!_rewireMidiDevice)
    return;
  writeMidiAssignments(_rewireMidiDevice.get(), QDir(_userAssignmentFolder).filePath(kReWireFile));
  _deleteReWireMidiDevice();
}

void ControllerDeviceHandler::_deleteReWireMidiDevice() {
  if (!_rewireMidiDevice)
    return;
  _rewireFeed.stop();  // once it returns, nothing but this thread touches the device
  _rewireFeed.setDevice(nullptr);
  _assignmentOperator->removeDevice(_rewireMidiDevice.get());
  _rewireMidiDevice.reset();
}

void ControllerDeviceHandler::_updateReWireTargets() {
  _rewireFeed.setOpenDevices(std::vector<Velk::MidiInputCallback*>(_openingOrder.begin(), _openingOrder.end()));
}

void ControllerDeviceHandler::_warnDroppedReWireEvents() {
  const int dropped = _rewireFeed.droppedEvents();
  if (dropped == _rewireDropsWarned)
    return;
  qWarning("DeviceHandler: %d MIDI events of the ReWire host were dropped, their queue was full",
           dropped - _rewireDropsWarned);
  _rewireDropsWarned = dropped;
}
