// The device life of the controller device handler: opening a switched-on input's MIDI device with
// its pairing, definition and assignment file, closing and saving it, closing everything, and the
// file services of the assignment editor.

#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <QtGlobal>
#include <algorithm>

#include "common/state/StateMap.h"
#include "common/state/translators/MIDIOutputAssignmentTranslator.h"
#include "engine/controllers/ControllerDeviceHandler.h"

namespace {

// Looks a key up without inserting it, as operator[] would. The mapped type must be a pointer,
// because a missing key gives null; callers test the result instead of checking the index first.
template <typename Map>
typename Map::mapped_type valueAt(const Map& map, int key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

/// The file stem of a display name without the " (k)" that makes the names of identical
/// controllers unique; empty when it has none.
QString sharedStem(const QString& stem) {
  // The stem arrives with its spaces already removed, so "Pad (2)" is "Pad(2)" here and yields
  // "Pad". "Pad(1)" yields nothing: numbers below 2 count as part of the name itself.
  static const QRegularExpression numbered("^(.+)\\((\\d+)\\)$");
  const QRegularExpressionMatch match = numbered.match(stem);
  return match.hasMatch() && match.captured(2).toInt() >= 2 ? match.captured(1) : QString();
}

constexpr const char* kFileSuffix = "Assignments.xml";

}  // namespace

// Turns a display name into a plain file name: "A/B Pad (2)" becomes "A_BPad(2)Assignments.xml".
// Separators must go, or the name would point into another folder. Names that differ only in
// spaces share one file.
QString ControllerDeviceHandler::assignmentFileName(const QString& displayName) {
  QString stem = displayName;
  stem.remove(' ');
  for (QChar& c : stem)
    if (c == '/' || c == '\\' || c == QChar(0))
      c = '_';
  if (stem.startsWith('.'))
    stem[0] = '_';
  return stem + kFileSuffix;
}

QString ControllerDeviceHandler::_userFile(const QString& displayName) const {
  return QDir(_userAssignmentFolder).filePath(assignmentFileName(displayName));
}

// The device must not be null, since its name is read before writeMidiAssignments can check it.
// The path comes from that name, so the file written here is the first one _loadAssignments tries
// at the next opening.
bool ControllerDeviceHandler::_writeUserFile(MIDIDevice* device) {
  // A fresh installation has no user folder until its first file.
  QDir().mkpath(_userAssignmentFolder);
  return writeMidiAssignments(device, _userFile(device->name()));
}

// ---- opening and closing -------------------------------------------------------------------------------

bool ControllerDeviceHandler::openMidiDevice(int input) {
  const QStringList names = inputDisplayNames();
  if (input < 0 || input >= names.size()) {
    qWarning("VelkEngine: Cannot Open Midi In Device");
    return false;
  }
  qDebug("VelkEngine: Opening Midi In Device %s", qUtf8Printable(names[input]));
  // An input that is already open keeps its device; the call reports false and changes nothing.
  if (_openDevices.count(input))
    return false;
  auto device = std::make_unique<MIDIDevice>(_nextDeviceId++, names[input], stateMap(), _timer.get(),
                                             _assignmentOperator.get(), _learner.get());
  device->setActivityReporter(this);
  const int output = pairedOutputPort(input);
  const bool defined = loadDeviceInfoFor(input);
  // Gives null for an empty list and also when no definition was loaded, so nothing is taken from
  // _definition after a failed load. _definition is one shared member that loadDeviceInfoFor
  // fills, hence the load directly before it is used.
  auto listOf = [defined](const auto& list) { return defined && !list.empty() ? &list : nullptr; };
  // Disabled until its file is read: what arrives meanwhile is dropped.
  device->setEnabled(false);
  device->setup(output >= 0 ? valueAt(_outputsByIndex, output) : nullptr, listOf(_definition.init),
                listOf(_definition.release), listOf(_definition.sync), listOf(_definition.inputs),
                listOf(_definition.outputs), _translatorFolder, defined ? _definition.translatorName : QString());
  MIDIDevice* opened = device.get();
  // The listener gets its device and its mode before the port is started, so the first message
  // already has somewhere to go.
  if (MIDIListener* listener = valueAt(_listenersByIndex, input)) {
    listener->setDevice(opened);
    listener->setMode(MIDIListener::Forward);
  }
  if (Velk::MidiInputPort* port = valueAt(_inputsByIndex, input))
    port->start();
  _openDevices[input] = std::move(device);
  // The feed's target list is built from _openingOrder, so the device has to be entered here
  // before _updateReWireTargets runs.
  _openingOrder.push_back(opened);
  _assignmentOperator->addDevice(opened, MidiDeviceKind, opened->name());
  _updateReWireTargets();
  // readMidiAssignments puts back the enabled state it found. The device is still disabled here,
  // so it stays so until the line below, even when several candidate files are tried.
  _loadAssignments(opened, names[input]);
  opened->setEnabled(true);
  // Opened by the start-up or an auto-detect, the controller gets time to settle.
  opened->synchronize(!_autoDetecting);
  // setClockInputDevice records the chosen index before it switches a closed input on. The
  // sequencer is attached here in that case, and also when the chosen input is opened later.
  if (input == _clockInputIndex)
    opened->setClockHandler(_sequencer.get());
  updateActiveDeviceList();
  return true;
}

// Tries the candidates in order and stops at the first that can be read. For "Pad (2)" these are
// the user's Pad(2) file, the user's Pad file, then the same two among the presets. The user's
// files thus win over the presets, and if none can be read the device's assignments stay as they
// are. File names are appended to _presetAssignmentFolder directly, so that path must end in a
// separator.
void ControllerDeviceHandler::_loadAssignments(MIDIDevice* device, const QString& displayName) {
  const QString own = assignmentFileName(displayName);
  const QString stem = own.left(own.size() - int(qstrlen(kFileSuffix)));
  const QString shared = sharedStem(stem);
  // A second identical controller without a file of its own starts from the first one's.
  QStringList candidates{_userFile(displayName)};
  if (!shared.isEmpty())
    candidates << QDir(_userAssignmentFolder).filePath(shared + kFileSuffix);
  candidates << _presetAssignmentFolder + own;
  if (!shared.isEmpty())
    candidates << _presetAssignmentFolder + shared + kFileSuffix;
  for (const QString& path : candidates)
    if (readMidiAssignments(device, path))
      return;
}

// A device must not be deleted while it is still handing out a message further up the call stack.
// If any open device is dispatching, the step is queued on the event loop and true tells the
// caller to return at once. The queued step calls the same method again and so repeats this test.
// Qt drops calls still queued for _afterDispatch when that object is destroyed.
bool ControllerDeviceHandler::_putOffDuringDispatch(std::function<void()> step) {
  const bool dispatching = std::any_of(_openDevices.begin(), _openDevices.end(),
                                       [](const auto& open) { return open.second->isDispatching(); });
  if (dispatching)
    QMetaObject::invokeMethod(&_afterDispatch, std::move(step), Qt::QueuedConnection);
  return dispatching;
}

void ControllerDeviceHandler::closeMidiDevice(int input) {
  if (_putOffDuringDispatch([this, input] { closeMidiDevice(input); }))
    return;
  const auto found = _openDevices.find(input);
  if (found == _openDevices.end())
    return;
  // Done while the device is still in _openDevices, because setClockInputDevice finds it there to
  // take the clock handler off. It also forgets the choice, so reopening this input does not bring
  // the clock back by itself.
  if (input == _clockInputIndex)
    setClockInputDevice(-1);
  // The sequencer's sender thread lets go of it before it goes.
  if (_clockSender == found->second.get())
    clearClockOutput();
  if (MIDIListener* listener = valueAt(_listenersByIndex, input)) {
    listener->setMode(MIDIListener::Idle);
    listener->setDevice(nullptr);
  }
  if (Velk::MidiInputPort* port = valueAt(_inputsByIndex, input))
    port->stop();
  // Ownership moves to a local so that the map entry can go first. From here on openDevice and
  // deviceIndexOf no longer find the device, while the steps below can still use it until the
  // reset.
  std::unique_ptr<MIDIDevice> device = std::move(found->second);
  _openDevices.erase(found);
  _writeUserFile(device.get());
  _openingOrder.erase(std::remove(_openingOrder.begin(), _openingOrder.end(), device.get()), _openingOrder.end());
  _updateReWireTargets();  // before it goes: the ReWire host's messages no longer reach it
  _assignmentOperator->removeDevice(device.get());
  device->setEnabled(false);
  device.reset();
  updateActiveDeviceList();
}

// Saves nothing, unlike closeMidiDevice, so assignments must be written before the call, as
// saveAllAssignments does.
void ControllerDeviceHandler::closeAllMidiDevices() {
  if (_putOffDuringDispatch([this] { closeAllMidiDevices(); }))
    return;
  _setClockSender(nullptr);
  _clockInputIndex = _clockOutputIndex = -1;
  // Inputs first: once they are gone no callback runs, and the devices and listeners can go. The
  // devices go before the outputs they send their release messages through.
  for (const std::unique_ptr<MIDIListener>& listener : _ownedListeners) {
    listener->setMode(MIDIListener::Idle);
    listener->setDevice(nullptr);
  }
  for (const std::unique_ptr<Velk::MidiInputPort>& input : _openedInputs)
    input->stop();
  _openedInputs.clear();
  _openingOrder.clear();
  // With _openingOrder just emptied, this hands the feed an empty list, so it lets go of the
  // devices before they are deleted below.
  _updateReWireTargets();
  _beatClockSender.reset();
  // The operator lets go of them before they go: its next refresh or command must not reach them.
  for (const auto& open : _openDevices)
    _assignmentOperator->removeDevice(open.second.get());
  _openDevices.clear();
  _openedOutputs.clear();
  _ownedListeners.clear();
  // The index maps hand out plain pointers and own nothing, so they are emptied along with the
  // ports and listeners.
  _listenersByIndex.clear();
  _listenersByName.clear();
  _inputsByIndex.clear();
  _inputsByName.clear();
  _outputsByIndex.clear();
  _outputsByName.clear();
  _clockOutputPorts.clear();
}

void ControllerDeviceHandler::saveMidiDeviceAssignments() {
  for (MIDIDevice* device : _openingOrder) {
    const int input = deviceIndexOf(device);
    if (input >= 0 && input < kMaxInputPorts)
      _writeUserFile(device);
  }
}

// The order matters: the files are written from live devices, so closing comes last.
// _saveReWireMidiDevice also deletes its device, which makes this a closing-down step and not a
// save to call in between.
void ControllerDeviceHandler::saveAllAssignments() {
  writeKeyboardAssignments(QDir(_userAssignmentFolder).filePath("KeyboardAssignments.xml"));
  saveMidiDeviceAssignments();
  _saveReWireMidiDevice();
  closeAllMidiDevices();
  updateActiveDeviceList();
}

// Any index without an open device gives null, -1 included, so callers may pass _clockInputIndex
// without testing it.
MIDIDevice* ControllerDeviceHandler::openDevice(int input) const {
  const auto found = _openDevices.find(input);
  return found == _openDevices.end() ? nullptr : found->second.get();
}

// Compares addresses and never follows the pointer, so null gives -1. The "Rewire MIDI" device
// gives -1 too, because it is not kept in _openDevices; methods that start from this index
// therefore do nothing for it.
int ControllerDeviceHandler::deviceIndexOf(const ControllerDevice* device) const {
  for (const auto& entry : _openDevices)
    if (entry.second.get() == device)
      return entry.first;
  return -1;
}

// ---- services for the assignment editor ------------------------------------------------------------------

bool ControllerDeviceHandler::readAssignmentFile(ControllerDevice* device, int kind, const QString& path) {
  // A device that is not a MIDIDevice becomes null in the cast, and readMidiAssignments answers
  // null with false. For the keyboard the device argument is ignored, and other kinds give false.
  if (kind == MidiDeviceKind)
    return readMidiAssignments(dynamic_cast<MIDIDevice*>(device), path);
  return kind == KeyboardKind && readKeyboardAssignments(path);
}

bool ControllerDeviceHandler::writeAssignmentFile(ControllerDevice* device, int kind, const QString& path) {
  if (kind == MidiDeviceKind)
    return writeMidiAssignments(dynamic_cast<MIDIDevice*>(device), path);
  return kind == KeyboardKind && writeKeyboardAssignments(path);
}

// Looks only in the preset folder, first for the device's own file and then for the one shared by
// identical controllers. On false the current assignments are still in place, since a failed read
// clears nothing.
bool ControllerDeviceHandler::loadPresetAssignments(ControllerDevice* device, int kind) {
  if (kind == KeyboardKind)
    return readKeyboardAssignments(_presetAssignmentFolder + "KeyboardAssignments.xml");
  const int input = kind == MidiDeviceKind ? deviceIndexOf(device) : -1;
  if (input < 0)
    return false;
  MIDIDevice* midi = openDevice(input);
  const QString own = assignmentFileName(midi->name());
  if (readMidiAssignments(midi, _presetAssignmentFolder + own))
    return true;
  const QString shared = sharedStem(own.left(own.size() - int(qstrlen(kFileSuffix))));
  return !shared.isEmpty() && readMidiAssignments(midi, _presetAssignmentFolder + shared + kFileSuffix);
}

bool ControllerDeviceHandler::hasPresetAssignments(ControllerDevice* device, int kind) {
  if (kind == KeyboardKind)
    return true;
  const int input = kind == MidiDeviceKind ? deviceIndexOf(device) : -1;
  return input >= 0 && QFile::exists(_presetAssignmentFolder + assignmentFileName(openDevice(input)->name()));
}

QStringList ControllerDeviceHandler::outputMessageNames(ControllerDevice* device) {
  // The first entry is always empty, so the definition at position 0 appears at position 1.
  // Without an open device or a definition the empty entry is the only one.
  QStringList names{QString()};
  const int input = deviceIndexOf(device);
  if (input >= 0 && loadDeviceInfoFor(input))
    for (const MIDIMessageDefinition& definition : _definition.outputs)
      names << definition.name;
  return names;
}

void ControllerDeviceHandler::applyOutputMessageDefaults(ControllerDevice* device, const QString& name,
                                                         const QString& path) {
  const int input = deviceIndexOf(device);
  if (input < 0 || !loadDeviceInfoFor(input) || !stateMap())
    return;
  // If several definitions carry the same name, the first one is used.
  const auto definition = std::find_if(_definition.outputs.begin(), _definition.outputs.end(),
                                       [&](const MIDIMessageDefinition& d) { return d.name == name; });
  if (definition == _definition.outputs.end())
    return;
  Property* property = stateMap()->findProperty(path.toStdString());
  ilx::RefPtr<MIDIOutputAssignmentTranslator> record =
      property ? property->translatorAs<MIDIOutputAssignmentTranslator>() : nullptr;
  if (!record)
    return;
  // The definition's msgType is a position in this table: 0 selects ControlChange, 2 PitchWheel, 5
  // Time. The order is therefore part of the definition format. A value outside 0 to 5 leaves the
  // record's type unchanged, while channel and index are still set.
  static const int kTypes[] = {MIDIOutputAssignmentTranslator::ControlChange, MIDIOutputAssignmentTranslator::NoteOn,
                               MIDIOutputAssignmentTranslator::PitchWheel,    MIDIOutputAssignmentTranslator::Number,
                               MIDIOutputAssignmentTranslator::Text,          MIDIOutputAssignmentTranslator::Time};
  if (definition->msgType >= 0 && definition->msgType < int(sizeof(kTypes) / sizeof(kTypes[0])))
    record->setMsgType(kTypes[definition->msgType]);
  // Channels start at 1 in the record: a definition with channel 0 or below is stored as 1, and
  // channel 10 stays 10.
  record->setMsgChannel(std::max(1, definition->channel));
  record->setMsgIndex(definition->index);
}
