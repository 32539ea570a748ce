// The MIDI device analysis of the controller device handler: opening the ports, identity requests
// and answers, pairing by name, naming, publishing the switches, the analysis log, and the device
// definitions of the identified inputs.

#include <QRegularExpression>
#include <QtGlobal>

#include "common/state/StateMap.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/ControllerDeviceHandler.h"

namespace {

/// Outputs the analysis leaves alone: the system's software synthesizer, and the kernel's loopback,
/// which would echo every identity request back as its own answer.
bool isExcludedOutput(const QString& name) {
  // Both words are needed for the first test, so another port with only one of them in its name is
  // still analysed. The comparison is case-sensitive.
  return (name.contains("Microsoft") && name.contains("Synth")) || name.contains("Midi Through");
}

/// The name compared when pairing by name: short names whole, longer ones without their last five
/// characters (where drivers put "IN", "OUT" and port numbers).
QString pairingKey(const QString& name) {
  // A name of nine characters or more keeps at least four, so only an empty name gives an empty
  // key. "Deck One IN" (11) becomes "Deck O" and "Deck One OUT" (12) becomes "Deck On"; the second
  // contains the first, which is what pairByName tests.
  return name.size() <= 8 ? name : name.left(name.size() - 5);
}

/// A definition file name that stays inside the definition folder.
bool staysInFolder(const QString& name) {
  // The backslash is refused by hand because Qt treats it as a separator only on Windows.
  if (QDir::isAbsolutePath(name) || name.contains('\\'))
    return false;
  // Cleaning comes before the prefix test so that a climb hidden in the middle shows at the front:
  // "a/../../b.xml" becomes "../b.xml" and is refused, while "a/../b.xml" becomes "b.xml" and
  // passes.
  const QString clean = QDir::cleanPath(name);
  return !clean.isEmpty() && clean != QLatin1String(".") && clean != QLatin1String("..") &&
         !clean.startsWith(QLatin1String("../"));
}

}  // namespace

// Blocks the engine thread while it waits for answers: a request that nobody answers costs 300 +
// 200 = 500 ms, and an output can be sent several. Inputs are opened and started before the first
// request goes out, since an answer may arrive on any of them.
void ControllerDeviceHandler::analyzeMidiDevices(bool startup) {
  if (startup)
    _autoDetecting = true;
  // Only the tables keyed by port index are emptied. The tables keyed by name and the owned ports
  // stay, so a port opened by an earlier analysis is used again even if its index has changed.
  _listenersByIndex.clear();
  _inputsByIndex.clear();
  _outputsByIndex.clear();
  _clockOutputPorts.clear();
  {
    std::lock_guard<std::mutex> guard(_analysisLock);
    _pairedOutputs.clear();
    // Port indexes are taken anew: an identification or a definition of the last scan may belong
    // to another port now.
    _identifiedDevices.clear();
  }
  // Without this reset, loadDeviceInfoFor would take the old definition as a hit when the same
  // index now belongs to another device.
  _loadedDefinitionIndex = -1;
  _definition = DeviceDefinition();

  _openAnalysisLog();
  _writeLog("Starting Analysis of Connected MIDI Devices\n");
  // The list is read once; a failed read leaves the flag set, so the next analysis tries again.
  if (_knownDevicesPending)
    _knownDevicesPending = !_knownDevices.read(_knownDevicesPath);

  _ports->rescan();
  QStringList inputs = _ports->inputNames();
  const QStringList outputs = _ports->outputNames();
  if (inputs.size() > kMaxInputPorts) {
    qWarning("DeviceHandler: %d MIDI inputs, only the first %d are used", int(inputs.size()), kMaxInputPorts);
    inputs = inputs.mid(0, kMaxInputPorts);
  }
  {
    // Both lists start equal and keep the same length, so one input index serves for both.
    // _identify later replaces single display names, while the port names stay as the port layer
    // gave them.
    std::lock_guard<std::mutex> guard(_analysisLock);
    _inputPortNames = inputs;
    _inputDisplayNames = inputs;
  }
  _writeLog("MIDI In Original Names: ");
  for (int i = 0; i < inputs.size(); ++i)
    _writeLog("Input: " + QString::number(i) + inputs[i]);
  _writeLog("MIDI Out Original Names: ");
  for (int j = 0; j < outputs.size(); ++j)
    _writeLog("Output: " + QString::number(j) + outputs[j]);

  _writeLog("Open All Input Devices");
  std::vector<bool> paired(std::size_t(inputs.size()), false);
  for (int i = 0; i < inputs.size(); ++i) {
    MIDIListener* listener = _listenerFor(inputs[i]);
    // The mode is set before start(), as messages can reach the listener as soon as the port runs.
    listener->setMode(MIDIListener::Analysis);
    _listenersByIndex[i] = listener;
    Velk::MidiInputPort* input = nullptr;
    const auto open = _inputsByName.find(inputs[i]);
    if (open != _inputsByName.end()) {
      input = open->second;
    } else if (std::unique_ptr<Velk::MidiInputPort> opened = _ports->openInput(i, *listener)) {
      input = opened.get();
      _inputsByName[inputs[i]] = input;
      _openedInputs.push_back(std::move(opened));
    }
    // An input that cannot be opened is missing from _inputsByIndex only. Its name stays in the
    // lists, so it can still be paired and identified by name and gets its switch.
    if (!input) {
      _writeLog("Error opening input!" + inputs[i]);
      continue;
    }
    // A port kept from an earlier analysis was stopped at the end of it, so it has to be started
    // again too.
    input->start();
    _inputsByIndex[i] = input;
  }

  for (int j = 0; j < outputs.size(); ++j) {
    if (isExcludedOutput(outputs[j]))
      continue;
    Velk::MidiOutputPort* output = nullptr;
    const auto open = _outputsByName.find(outputs[j]);
    if (open != _outputsByName.end()) {
      output = open->second;
    } else if (std::unique_ptr<Velk::MidiOutputPort> opened = _ports->openOutput(j)) {
      output = opened.get();
      _outputsByName[outputs[j]] = output;
      _openedOutputs.push_back(std::move(opened));
    }
    _outputsByIndex[j] = output;  // null: no request goes to it, but it can pair by name
  }

  // Outputs are tried in ascending index, and an input keeps the first output it was paired with,
  // so the order decides between rivals. _pairAndIdentify runs before the guard is taken because
  // it locks the same non-recursive mutex itself.
  for (const auto& entry : _outputsByIndex) {
    _pairAndIdentify(entry.first, outputs[entry.first]);
    std::lock_guard<std::mutex> guard(_analysisLock);
    const int input = _inputPairedWith(entry.first);
    if (input >= 0 && input < int(paired.size()))
      paired[std::size_t(input)] = true;
  }
  _identifyUnpairedInputs(paired);

  // The listeners go idle and the ports stop before _publish, because publishing a switch that is
  // on opens its device at once.
  for (const std::unique_ptr<MIDIListener>& listener : _ownedListeners)
    listener->setMode(MIDIListener::Idle);
  for (const std::unique_ptr<Velk::MidiInputPort>& input : _openedInputs)
    input->stop();

  if (stateMap())
    _publish();
  // Cleared only after _publish, so that the switches reported there still fall within the
  // start-up phase.
  _autoDetecting = false;
  updateActiveDeviceList();
  // The file is closed but the object is kept: its presence tells _openAnalysisLog to append next
  // time.
  std::lock_guard<std::mutex> guard(_logLock);
  if (_analysisLog)
    _analysisLog->close();
}

MIDIListener* ControllerDeviceHandler::_listenerFor(const QString& name) {
  const auto found = _listenersByName.find(name);
  if (found != _listenersByName.end())
    return found->second;
  // The listener is held by pointer, so growth of the vector does not move it and the raw pointers
  // in the tables and ports stay valid.
  _ownedListeners.push_back(std::make_unique<MIDIListener>(*this));
  _listenersByName[name] = _ownedListeners.back().get();
  return _ownedListeners.back().get();
}

// Tries the identity requests first and falls back to the names. The outcome is left in
// _pairedOutputs, _identifiedDevices and _identifiedByAnswer rather than returned.
void ControllerDeviceHandler::_pairAndIdentify(int output, const QString& outputName) {
  _writeLog(">>>>>>> Try paring and identifying output " + outputName);
  {
    std::lock_guard<std::mutex> guard(_analysisLock);
    for (const std::unique_ptr<MIDIListener>& listener : _ownedListeners)
      listener->setOutputUnderTest(-1);
    _identifiedByAnswer = false;
  }
  // Requests go out in list order until one brings a new pairing. An output that could not be
  // opened skips the loop and goes straight to pairing by name.
  bool answered = false;
  if (Velk::MidiOutputPort* port = _outputsByIndex[output])
    for (const QString& request : _knownDevices.identityRequests())
      if ((answered = _sendIdentityRequest(output, port, request)))
        break;

  // The input names are the engine thread's own: pairing by name needs no lock.
  const int byName = answered ? -1 : pairByName(outputName);
  // Held to the end of the method, as the helpers called below expect the lock to be taken
  // already. That is why none of the waiting is done past this point.
  std::lock_guard<std::mutex> guard(_analysisLock);
  if (answered) {
    const int input = _inputPairedWith(output);
    _writeLog("For Output " + outputName + ", " + _inputPortNames.value(input) + " did answer, so paired!");
  } else {
    _writeLog("No valid answer from " + outputName + "Try paring from Driver name");
    if (byName < 0) {
      // pairByName does not look at existing pairings, so the check is made here: an input that
      // already has an output keeps it. From here on "answered" means paired by either way, which
      // lets the driver name be tried below.
      _writeLog("Pairing by name not successful!");
    } else if (_pairedOutputs.count(byName)) {
      _writeLog("Pairing by name not successful, as input already paired");
    } else {
      _writeLog("Pairing by name successful: " + outputName + " paired with input: " + _inputPortNames[byName]);
      _pairedOutputs[byName] = output;
      answered = true;
    }
  }
  const int input = _inputPairedWith(output);
  // Identified without a pairing is possible: when the answering input already belongs to an
  // earlier output, handleIdentityAnswer records the model but neither changes the pairing nor
  // signals.
  if (_identifiedByAnswer) {
    if (input >= 0)
      _writeLog("Output: " + outputName + "successfully identified and paired: " + _inputDisplayNames[input]);
    else
      _writeLog("Error !! Output: " + outputName + "successfully identified but not paired!!");
    return;
  }
  _writeLog("Output: " + outputName + "didn't respond to identification attempt.");
  // The model is looked up by the output's name here; inputs left without an output are looked up
  // by their own name in _identifyUnpairedInputs.
  if (answered && input >= 0) {
    if (_identifyByDriverName(input, outputName))
      _writeLog("Output: " + outputName + "successfully Identified by driver name: " + _inputDisplayNames[input]);
    else
      _writeLog("Output: " + outputName + "could not be identified by driver name: ");
  }
}

// Returns true only when a new pairing was signalled within the first wait. An answer during the
// grace time still enters the tables through handleIdentityAnswer, but the result stays false.
bool ControllerDeviceHandler::_sendIdentityRequest(int output, Velk::MidiOutputPort* port, const QString& request) {
  // The request text holds only the body; 0xF0 and 0xF7 frame it as a system-exclusive message, so
  // a body of four bytes is sent as six.
  std::vector<uint8_t> bytes{0xF0};
  HexByteText::bytes(request, &bytes);  // the list holds hex byte texts only
  bytes.push_back(0xF7);
  {
    // All listeners are armed, since it is not known which input will answer, and this happens
    // before sending, because an answer that finds -1 is dropped. The block ends the lock before
    // the port is used; a callback needs it to record its answer.
    std::lock_guard<std::mutex> guard(_analysisLock);
    for (const std::unique_ptr<MIDIListener>& listener : _ownedListeners)
      listener->setOutputUnderTest(output);
  }
  // Clears a signal left by an answer that came just after an earlier wait ran out. Done after
  // sending, it could wipe out a quick answer to this request.
  _answerEvent.reset();
  port->sendMessageNow(juce::MidiMessage(bytes.data(), int(bytes.size())));
  const bool answered = _answerEvent.wait(kAnswerWaitMs);
  if (!answered) {
    _answerEvent.reset();
    _answerEvent.wait(kAnswerGraceMs);
  }
  // From here on a late answer is dropped: it would change the tables while this thread uses them.
  std::lock_guard<std::mutex> guard(_analysisLock);
  for (const std::unique_ptr<MIDIListener>& listener : _ownedListeners)
    listener->setOutputUnderTest(-1);
  return answered;
}

// Runs on an input thread and turns an answer into a pairing and, if the model is known, an
// identification. It holds the lock throughout, so the waiting engine thread sees both results
// complete.
void ControllerDeviceHandler::handleIdentityAnswer(MIDIListener& listener, Velk::MidiInputPort& source,
                                                   const juce::MidiMessage& message) {
  std::lock_guard<std::mutex> guard(_analysisLock);
  const int output = listener.outputUnderTest();
  if (output < 0)
    return;
  const QString name = source.name();
  qDebug("DeviceHandler: Handle incoming sysex from: %s", qUtf8Printable(name));
  // The tables are keyed by index but the port only knows its name; a name that is not in the
  // current scan's list gives -1 and the answer is ignored.
  const int input = _inputPortNames.indexOf(name);
  // Disarms this listener alone, so it takes one answer per request while another input may still
  // answer for the same output.
  listener.setOutputUnderTest(-1);
  if (input < 0)
    return;
  bool entered = false;
  if (!_pairedOutputs.count(input)) {
    qDebug("DeviceHandler: Device: %d answered, Pairing it with output device: %d", input, output);
    _pairedOutputs[input] = output;
    entered = true;
  } else {
    qDebug("DeviceHandler: Device had already responded");
    _writeLog("Output Answered but is paired already");
  }
  // An input that is already paired is identified all the same. JUCE hands out the data without
  // the 0xF0 and 0xF7 bytes, so the match sees the body only.
  if (_identifyByAnswer(input, message.getSysExData(), message.getSysExDataSize())) {
    qDebug("DeviceHandler: Device: %d answered", input);
    _identifiedByAnswer = true;
  }
  // Signalled only for a new pairing and after the tables are written; an answer from an already
  // paired input leaves the engine thread waiting.
  if (entered)
    _answerEvent.signal();
}

// The index into paired is also the index into the name lists, which were made from the same scan.
// With no outputs at all, this is where the inputs get their models.
void ControllerDeviceHandler::_identifyUnpairedInputs(const std::vector<bool>& paired) {
  _writeLog(">>>>> Try identifying unpaired Inputs by name");
  std::lock_guard<std::mutex> guard(_analysisLock);
  for (int i = 0; i < int(paired.size()); ++i) {
    if (paired[std::size_t(i)])
      continue;
    if (_identifyByDriverName(i, _inputPortNames[i]))
      _writeLog("Unapired input " + _inputPortNames[i] + "was identified by name: " + _inputDisplayNames[i]);
    else
      _writeLog("Unapired input " + _inputPortNames[i] + "was not identified by name");
  }
}

// The map is keyed by input, so the output has to be searched for. Keys ascend, so if inputs 2 and
// 5 both answered for output 0, the result is 2.
int ControllerDeviceHandler::_inputPairedWith(int output) const {
  for (const auto& pair : _pairedOutputs)
    if (pair.second == output)
      return pair.first;
  return -1;
}

// Returns the first input that passes either of two tests, so an earlier input matching by the
// looser test wins over a later one matching by key. It may return an input that is already
// paired; the caller has to check.
int ControllerDeviceHandler::pairByName(const QString& outputName) const {
  const QString outputKey = pairingKey(outputName);
  QString stripped = outputName;
  // The words are cut out wherever they stand, even inside a longer word. "Fader Box MIDI Output
  // 2" leaves "Fader Box", three spaces and "2", 13 characters; dropping the last three and
  // trimming gives "Fader Box", which is found in "USB fader box In".
  for (const char* word : {"Input", "Output", "MIDI", "port"})
    stripped.remove(QLatin1String(word), Qt::CaseInsensitive);
  if (stripped.size() > 7)
    stripped.chop(3);
  stripped = stripped.trimmed();
  for (int i = 0; i < _inputPortNames.size(); ++i) {
    const QString& inputName = _inputPortNames[i];
    // This test is case-sensitive but works in both directions, as either key may be the longer
    // one; the test below ignores case and only looks for the stripped output name within the
    // input's name.
    const QString inputKey = pairingKey(inputName);
    // An empty key or name would be found in every name.
    if (!outputKey.isEmpty() && !inputKey.isEmpty() && (inputKey.contains(outputKey) || outputKey.contains(inputKey)))
      return i;
    if (!stripped.isEmpty() && inputName.contains(stripped, Qt::CaseInsensitive)) {
      qDebug("Paring %s with %s", qUtf8Printable(inputName), qUtf8Printable(stripped));
      return i;
    }
  }
  return -1;
}

bool ControllerDeviceHandler::_identifyByAnswer(int input, const uint8_t* bytes, int length) {
  const KnownDevice* device = _knownDevices.matchAnswer(bytes, length);
  if (device)
    _identify(input, *device);
  return device != nullptr;
}

bool ControllerDeviceHandler::_identifyByDriverName(int input, const QString& portName) {
  const KnownDevice* device = _knownDevices.matchDriverName(portName);
  if (device)
    _identify(input, *device);
  return device != nullptr;
}

void ControllerDeviceHandler::_identify(int input, const KnownDevice& device) {
  // Stores a copy under the input's index, so a later identification of the same input replaces
  // the earlier one.
  _identifiedDevices[input] = device;
  _inputDisplayNames[input] = _makeUniqueName(device.name);
}

// Calls itself until the name is free. With "Pad" and "Pad (2)" taken, "Pad" becomes "Pad (2)" and
// then "Pad (3)".
QString ControllerDeviceHandler::_makeUniqueName(const QString& name) const {
  if (!_inputDisplayNames.contains(name))
    return name;
  static const QRegularExpression digit("\\d");
  // Only the one digit before the closing bracket is read. After "Pad (9)" comes "Pad (10)", whose
  // 0 is not above 1, so if that is taken too the next try is "Pad (10) (2)". A name shorter than
  // two characters gives a null character, which is no digit.
  const QChar beforeLast = name.size() >= 2 ? name[name.size() - 2] : QChar();
  if (name.contains(digit) && beforeLast.isDigit() && beforeLast.digitValue() > 1)
    return _makeUniqueName(name.left(name.size() - 3) + "(" + QString::number(beforeLast.digitValue() + 1) + ")");
  return _makeUniqueName(name + " (2)");
}

void ControllerDeviceHandler::_publish() {
  const std::string nodePath = _midiDevicesNode->getPath() + "/";
  ilx::RefPtr<ChildListTranslator> children = _midiDevicesNode->childrenProperty()->childListTranslator();
  // On the first publication the states of the existing children are taken over by name, which has
  // to happen before the child list is emptied below. A child without a two-state value counts as
  // off.
  if (_rememberedSwitches.empty() && children)
    for (const QString& name : children->children()) {
      ilx::RefPtr<TwoStateTranslator> value =
          stateMap()->getProperty(nodePath + name.toStdString())->translatorAs<TwoStateTranslator>();
      _rememberedSwitches[name] = value && value->state();
    }
  _midiDevicesNode->childrenProperty()->setState(ChildListTranslator::createInitialState(), true);

  _deviceSwitches.clear();
  for (const QString& name : _inputDisplayNames) {
    const auto remembered = _rememberedSwitches.find(name);
    // Looked up by display name, not index, so a device keeps its switch setting when it moves to
    // another port; a name not seen before starts switched off.
    const bool on = remembered != _rememberedSwitches.end() && remembered->second;
    Property* property = _midiDevicesNode->createProperty(
        name.toStdString(), TwoStateTranslator::createInitialState(on, false, "Inactive", "Active"), false, false,
        true);
    // Stored before the observer is added, because the report comes at once and the switch's
    // position in this vector is its input index.
    _deviceSwitches.emplace_back(property);
    // Removing first keeps the handler from being registered twice if it already observes the
    // property.
    property->removeObserver(this);
    property->addObserver(this);  // reports the switch at once: one that is on opens its device
  }

  QStringList outputEntries{"None"};
  for (const auto& entry : _outputsByIndex) {
    // The list has no entries for excluded outputs, so position and port index drift apart. With
    // outputs 0, 1 and 2 and 1 excluded, the entries are "None", 0 and 2, and the table holds 0 to
    // 0 and 1 to 2. The size is taken before the entry is appended.
    _clockOutputPorts[outputEntries.size() - 1] = entry.first;
    outputEntries << _ports->outputNames().value(entry.first);
  }
  _setListEntries(_mcOutDevices.get(), outputEntries);
  // No such table is needed for inputs: none is skipped, so the input index is the entry's
  // position minus one.
  _setListEntries(_mcInDevices.get(), QStringList{"None"} + _inputPortNames);
}

// ---- the analysis log ------------------------------------------------------------------------------

void ControllerDeviceHandler::_openAnalysisLog() {
  if (!_writeDevicesLog)
    return;
  std::lock_guard<std::mutex> guard(_logLock);
  // The first analysis with the log enabled starts the file afresh; later ones find the object and
  // append. A failed open only warns, and _writeLog then drops its lines because the file is not
  // open.
  if (_analysisLog) {
    if (!_analysisLog->open(QIODevice::Append | QIODevice::Text))
      qWarning("DeviceHandler: cannot append to %s", qUtf8Printable(_analysisLog->fileName()));
    return;
  }
  _analysisLog = std::make_unique<QFile>(logPathDir(stateMap()).filePath("MIDIDevices.log"));
  if (!_analysisLog->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    qWarning("DeviceHandler: cannot write %s", qUtf8Printable(_analysisLog->fileName()));
}

void ControllerDeviceHandler::_writeLog(const QString& line) {
  // Taken here for each line, so a caller must not hold _logLock already; holding _analysisLock is
  // fine and happens in several places.
  std::lock_guard<std::mutex> guard(_logLock);
  if (_analysisLog && _analysisLog->isOpen())
    _analysisLog->write((line + "\n").toUtf8());
}

// ---- definitions -----------------------------------------------------------------------------------

bool ControllerDeviceHandler::loadDeviceInfoFor(int input) {
  const auto found = _identifiedDevices.find(input);
  if (found == _identifiedDevices.end())
    return false;
  const QString& deviceInfo = found->second.deviceInfo;
  // The definition held already belongs to this input, so the file is not read again.
  if (input == _loadedDefinitionIndex)
    return input >= 0 && !deviceInfo.isEmpty();
  if (input < 0 || deviceInfo.isEmpty())
    return false;
  if (!staysInFolder(deviceInfo)) {
    qWarning("DeviceHandler: definition file \"%s\" of %s lies outside the definition folder, not read",
             qUtf8Printable(deviceInfo), qUtf8Printable(found->second.name));
    return false;
  }
  // A failed read stores -1, so the next call for this input reads the file again instead of
  // taking the empty definition as a hit.
  _loadedDefinitionIndex = _definition.read(_deviceInfoFolder + deviceInfo) ? input : -1;
  return true;
}

QString ControllerDeviceHandler::translatorPathFor(int input) {
  // Asking for the path also makes this input's definition the one held, in place of another
  // input's.
  return loadDeviceInfoFor(input) ? _translatorFolder + _definition.translatorName : QString();
}

int ControllerDeviceHandler::pairedOutputPort(int input) const {
  std::lock_guard<std::mutex> guard(_analysisLock);
  const auto found = _pairedOutputs.find(input);
  return found == _pairedOutputs.end() ? -1 : found->second;
}

QStringList ControllerDeviceHandler::inputDisplayNames() const {
  std::lock_guard<std::mutex> guard(_analysisLock);
  // Returns a copy made under the lock, so the caller may keep it across a later analysis.
  return _inputDisplayNames;
}

const KnownDevice* ControllerDeviceHandler::identifiedDevice(int input) const {
  std::lock_guard<std::mutex> guard(_analysisLock);
  const auto found = _identifiedDevices.find(input);
  // The pointer outlives the lock: entries of a std::map stay in place when others are added, so
  // it holds until the next analysis empties the table.
  return found == _identifiedDevices.end() ? nullptr : &found->second;
}
