#include "engine/nodes/AudioDeviceControl.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtGlobal>
#include <cmath>
#include <limits>

#include "common/state/StateDeSerializer.h"
#include "common/state/StateMap.h"
#include "common/state/files/StateSerializer.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/api/AudioDeviceManagerInterface.h"
#include "engine/api/VelkDSP.h"
#include "engine/core/EngineListener.h"
#include "engine/nodes/ControlValues.h"

namespace {

constexpr const char* kStateFileName = "VelkAudioDeviceState.xml";
// The driver type that reaches the sound cards directly. The JACK type lists no device while no
// JACK server runs, which is how a selection ends on "No Device"; ALSA then still finds the cards.
constexpr const char* kCardDriverType = "ALSA";
// Controllers with a built-in audio interface, as the system names them when attached.
const char* const kKnownControllers[] = {"Zentro Lumatic", "Zentro Pilaster", "Zentro Y Dralle"};
// The CPU load is read on every 21st engine idle step (about every 630 ms at the 30 ms tick).
constexpr int kCpuRefreshTicks = 20;

QStringList shownEntries(QStringList names) {
  for (QString& name : names)
    name = Velk::shownEntry(name);
  return names;
}

/// The number of stereo pairs of a pair list ("-" first); -1 for an empty list (no device).
int pairCount(const QStringList& pairs) {
  return pairs.size() - 1;
}

/// The default pair of deck output (line input) member 0-3 on a device with that many pairs: a pair
/// of its own each from four pairs on; with three, decks 1 and 2 (the pair most sets mix on) keep
/// their own and decks 3 and 4 share the third; with two, decks 1-2 and 3-4 share; below two, all
/// on the one pair, none, or -1 without a device.
int defaultPair(int member, int pairs) {
  if (pairs >= 4)
    return member + 1;
  if (pairs == 3)
    return member < 2 ? member + 1 : 3;
  if (pairs == 2)
    return member < 2 ? 1 : 2;
  return pairs;
}

/// A pair-list index as a routing field: the first channel of the pair counted from 1, or 0 (not
/// routed) for index 0 and for anything that is not a pair index (a negative field would route a
/// single channel).
int32_t firstChannelOf(int index) {
  if (index <= 0 || index > std::numeric_limits<int32_t>::max() / 2)
    return 0;
  return 2 * index - 1;
}

QString groupName(const char* pattern, int member) {
  return QString::fromLatin1(pattern).arg(member + 1);
}

}  // namespace

AudioDeviceControl::AudioDeviceControl(Node* parent, EngineListener* listener, StateMap* stateMap,
                                       AudioDeviceManagerInterface* manager, const QString& stateFolder,
                                       const PresentDeviceSources& sources)
    : VelkNode(parent, "AudioDeviceControl", stateMap, listener),
      _manager(manager),
      _stateFile(stateFolder + "/" + kStateFileName),
      _sources(sources) {
  if (listener)
    listener->addObserver(this);
  if (!manager) {
    qWarning("AudioDeviceControl::AudioDeviceControl() was called, but without valid AudioDeviceManager.");
    qWarning("In Standalone Mode this should never happen.");
    return;
  }
  if (!stateMap)
    return;  // a node outside any tree has no properties

  // While the properties are created they take their stored values from this node's own file; the
  // reader registered before (the engine's) is put back afterwards. When the file is missing or
  // unreadable nothing is restored, not even from that other reader.
  ilx::RefPtr<StateDeSerializer> previous(stateMap->deSerializer());
  ilx::RefPtr<StateDeSerializer> reader(
      new StateDeSerializer(_stateFile, stateMap, parent ? QString::fromStdString(parent->getPath()) : QString()));
  if (!reader->isValid())
    stateMap->setDeSerializer(nullptr);

  // name, initial state, observe, force, list as child
  _deviceName = createProperty("DeviceName", StringTranslator::createInitialState(QByteArray(), 0), true, false, true);
  const QString storedName = StringTranslator::stringOf(_deviceName->state());
  qDebug().noquote().nospace() << "\t::AudioDeviceManager deviceName=" << storedName;

  QStringList deviceNames;
  int deviceIndex = -1;
  const bool redetected = _selectStartDevice(storedName, &deviceNames, &deviceIndex);
  _createProperties(deviceNames, deviceIndex, redetected);

  _saveStateAction = stateMap->getProperty("/Engine/SaveState");
  _mixerMode = stateMap->getProperty("/Engine/MixerMode");
  _saveStateAction->addObserver(this);
  _mixerMode->addObserver(this);

  syncSettings();
  stateMap->setDeSerializer(previous.get());

  const QString selected = Velk::nameOfEntry(Velk::selectedText(_device.get()));
  if (StringTranslator::stringOf(_deviceName->state()) != selected)
    _deviceName->stringTranslator()->setString(selected);
  _cpuUsage = createProperty("CPUUsage",
                             NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 100.0f, 0.0f, "%.0f %%"),
                             false, true, false);
}

AudioDeviceControl::~AudioDeviceControl() = default;

// ---- start-up selection ------------------------------------------------------------------------------

bool AudioDeviceControl::_selectStartDevice(const QString& storedName, QStringList* deviceNames, int* deviceIndex) {
  QString name = storedName;
  bool redetected = false;
  const Property* autoSetup = stateMap()->findProperty("/Engine/Preferences/AutoSetupKnownDevices");
  if (autoSetup && Velk::switchState(autoSetup)) {
    const QString known = knownDeviceName();
    qDebug().noquote().nospace() << "\t::AudioDeviceManager autoDeviceName=" << known;
    if (!known.isEmpty() && known != storedName) {
      name = known;
      redetected = true;
    }
  }
  qDebug().noquote() << "\t::AudioDeviceManager used deviceName" << name;

  const bool ok = _manager->setDevice(name);
  qDebug("%s%s", "\t::AudioDeviceManager fastSelect: ", ok ? "true" : "false");
  *deviceNames = _manager->deviceNames();
  *deviceIndex = _manager->deviceIndex();
  if (ok && *deviceIndex == deviceNames->size() - 1) {
    qDebug("\t::AudioDeviceManager fastSelect switched to no Device!!!");
    _fallBackToCardType();
    // The list of the type now current, so that the index read below points into it.
    *deviceNames = _manager->deviceNames();
    *deviceIndex = _manager->deviceIndex();
    redetected = true;
  } else if (!ok) {
    *deviceIndex = _manager->deviceIndex();
    redetected = true;
  }
  qDebug().noquote() << "\t::AudioDeviceManager idx:" << *deviceIndex;
  qDebug("Device detection finished; now registering to Properties");
  return redetected;
}

void AudioDeviceControl::_fallBackToCardType() {
  const int cards = _manager->deviceTypeNames().indexOf(QLatin1String(kCardDriverType));
  if (cards >= 0 && _manager->deviceTypeIndex() != cards)
    _manager->setDeviceType(cards);
}

Property* AudioDeviceControl::_createList(const char* name, int index, int defaultIndex, const QStringList& entries,
                                          bool force) {
  return createProperty(name, StringListTranslator::createInitialState(index, defaultIndex, shownEntries(entries)),
                        true, force, true);
}

void AudioDeviceControl::_createProperties(const QStringList& deviceNames, int deviceIndex, bool redetected) {
  // The driver type and the device always follow the manager; the rest keeps the stored choice
  // unless the device was chosen anew.
  const int typeIndex = _manager->deviceTypeIndex();
  _deviceType = _createList("DeviceType", typeIndex, typeIndex, _manager->deviceTypeNames(), true);
  _device = _createList("Device", deviceIndex, deviceIndex, deviceNames, true);
  _sampleRate = _createList("SampleRate", _manager->sampleRateIndex(), 0, _manager->sampleRates(), redetected);
  _bufferSize = _createList("BufferSize", _manager->bufferSizeIndex(), 0, _manager->bufferSizes(false), redetected);

  const QStringList outputs = _manager->outputChannelPairs();
  const int outputPairs = pairCount(outputs);
  const int cue = outputPairs >= 2 ? 2 : 1;
  _masterOutput = _createList("MasterOutput", 1, 1, outputs, redetected);
  _cueOutput = _createList("CueOutput", cue, cue, outputs, redetected);
  for (int deck = 0; deck < kChannelGroups; ++deck) {
    const int pair = defaultPair(deck, outputPairs);
    _deckOutputs[deck] = _createList(qPrintable(groupName("Deck%1Output", deck)), pair, pair, outputs, redetected);
  }
  _samplerOutput = _createList("SamplerOutput", 0, 0, outputs, redetected);
  _autoDetect = createProperty("AutoDetect", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"),
                               true, true, false);

  const QStringList inputs = _manager->inputChannelPairs();
  const int inputPairs = pairCount(inputs);
  for (int input = 0; input < kChannelGroups; ++input) {
    const int pair = defaultPair(input, inputPairs);
    _lineInputs[input] = _createList(qPrintable(groupName("LineInput%1", input)), pair, pair, inputs, redetected);
  }
  for (int input = 0; input < kChannelGroups; ++input) {
    const int pair = input + 1 <= inputPairs ? input + 1 : 0;
    _controlInputs[input] = _createList(qPrintable(groupName("ControlInput%1", input)), pair, pair, inputs, redetected);
  }
}

// ---- keeping manager, properties and routing in line -------------------------------------------------

void AudioDeviceControl::syncSettings() {
  qDebug("AudioDeviceControl::syncSettings()");
  if (!_managerReady() || !_deviceType)
    return;

  const QStringList types = _manager->deviceTypeNames();
  if (!shownEntries(types).contains(Velk::selectedText(_deviceType.get()))) {
    _setList(_deviceType.get(), types, _manager->deviceTypeIndex(), 0);
    updateProperties();
  }
  const int typeIndex = Velk::selectedEntry(_deviceType.get());
  if (typeIndex >= 0 && typeIndex != _manager->deviceTypeIndex())
    _manager->setDeviceType(typeIndex);

  if (!shownEntries(_manager->deviceNames()).contains(Velk::selectedText(_device.get())))
    updateProperties();
  const int deviceIndex = Velk::selectedEntry(_device.get());
  if (deviceIndex >= 0 && deviceIndex != _manager->deviceIndex())
    _manager->setDevice(deviceIndex);

  // Rate and size first, so that a rebuild of the lists below keeps the restored ones.
  _applySampleRate();
  _applyBufferSize();

  // A restored routing that names a pair the device does not have (another card, another channel
  // layout) goes back to the defaults as a whole.
  if (!_routingFits())
    updateProperties();
  _writeRouting();
}

bool AudioDeviceControl::_routingFits() {
  const QStringList outputs = shownEntries(_manager->outputChannelPairs());
  const QStringList inputs = shownEntries(_manager->inputChannelPairs());
  auto fits = [](const Property* property, const QStringList& pairs) {
    return pairs.contains(Velk::selectedText(property));
  };
  bool all =
      fits(_masterOutput.get(), outputs) && fits(_cueOutput.get(), outputs) && fits(_samplerOutput.get(), outputs);
  for (int member = 0; member < kChannelGroups; ++member)
    all = all && fits(_deckOutputs[member].get(), outputs) && fits(_lineInputs[member].get(), inputs) &&
          fits(_controlInputs[member].get(), inputs);
  return all;
}

void AudioDeviceControl::_applySampleRate() {
  const QString wanted = Velk::selectedText(_sampleRate.get());
  const QStringList offered = _manager->sampleRates();
  const int index = offered.indexOf(wanted);
  if (index < 0) {
    // A stored rate this device does not offer: the list shows what the device runs instead.
    if (!offered.isEmpty() && Velk::entriesOf(_sampleRate.get()) != shownEntries(offered)) {
      qWarning("AudioDeviceControl: the sample rate \"%s\" is not offered by the device; it keeps its own",
               qUtf8Printable(wanted));
      _setList(_sampleRate.get(), offered, _manager->sampleRateIndex(), _manager->sampleRateIndex());
    }
    return;
  }
  if (index != _manager->sampleRateIndex())
    _manager->setSampleRate(wanted.toUInt());
}

void AudioDeviceControl::_applyBufferSize() {
  // By the size's text: the list of an earlier session may hold its sizes at other positions.
  const QString wanted = Velk::selectedText(_bufferSize.get());
  const QStringList offered = _manager->bufferSizes(false);
  const int index = offered.indexOf(wanted);
  if (index < 0) {
    if (!offered.isEmpty() && Velk::entriesOf(_bufferSize.get()) != shownEntries(offered)) {
      qWarning("AudioDeviceControl: the buffer size \"%s\" is not offered by the device; it keeps its own",
               qUtf8Printable(wanted));
      _setList(_bufferSize.get(), offered, _manager->bufferSizeIndex(), _manager->bufferSizeIndex());
    }
    return;
  }
  if (index != _manager->bufferSizeIndex())
    _manager->setBufferSize(static_cast<unsigned int>(index));
}

void AudioDeviceControl::updateProperties() {
  qWarning("AudioDeviceControl:: Properties get updated");
  if (!_manager)
    return;
  const int deviceIndex = _manager->deviceIndex();
  _setList(_device.get(), _manager->deviceNames(), deviceIndex, deviceIndex);
  const int rate = _manager->sampleRateIndex();
  _setList(_sampleRate.get(), _manager->sampleRates(), rate, rate);
  const int size = _manager->bufferSizeIndex();
  _setList(_bufferSize.get(), _manager->bufferSizes(false), size, size);

  const QStringList outputs = _manager->outputChannelPairs();
  const int outputPairs = pairCount(outputs);
  _setList(_masterOutput.get(), outputs, 1, 1);
  const int cue = outputPairs >= 2 ? 2 : 1;
  _setList(_cueOutput.get(), outputs, cue, cue);
  for (int deck = 0; deck < kChannelGroups; ++deck) {
    const int pair = defaultPair(deck, outputPairs);
    _setList(_deckOutputs[deck].get(), outputs, pair, pair);
  }
  _setList(_samplerOutput.get(), outputs, 0, 0);

  const QStringList inputs = _manager->inputChannelPairs();
  const int inputPairs = pairCount(inputs);
  for (int input = 0; input < kChannelGroups; ++input) {
    const int pair = defaultPair(input, inputPairs);
    _setList(_lineInputs[input].get(), inputs, pair, pair);
  }
  for (int input = 0; input < kChannelGroups; ++input) {
    const int pair = input + 1 <= inputPairs ? input + 1 : 0;
    _setList(_controlInputs[input].get(), inputs, pair, pair);
  }
}

void AudioDeviceControl::_setList(Property* property, const QStringList& entries, int index, int defaultIndex) {
  if (!property)
    return;  // not created yet: a change notified while the node is still being built
  if (StateMap* map = property->stateMap())
    map->setPropertyState(property,
                          StringListTranslator::createInitialState(index, defaultIndex, shownEntries(entries)));
}

// ---- property changes --------------------------------------------------------------------------------

void AudioDeviceControl::stateChanged(Property* property) {
  if (Velk::changeKindOf(property) == ChangeKind::ShowSoftChanged)
    return;
  if (property == _saveStateAction.get()) {
    if (Velk::switchState(property))
      _saveState();
    return;
  }
  if (property == _autoDetect.get()) {
    if (Velk::switchState(property))
      _runAutoDetect();
    return;
  }
  if (!_managerReady())
    return;  // no driver object yet: the property keeps its new value

  if (property == _deviceType.get()) {
    const int index = Velk::selectedEntry(property);
    if (index >= 0 && index != _manager->deviceTypeIndex()) {
      _manager->setDeviceType(index);
      // A type none of whose devices opens is refused and the one that plays kept: the list shows it.
      const int kept = _manager->deviceTypeIndex();
      if (kept != index)
        _setList(_deviceType.get(), _manager->deviceTypeNames(), kept, kept);
      updateProperties();
    }
  } else if (property == _device.get()) {
    const int index = Velk::selectedEntry(property);
    if (index >= 0 && index != _manager->deviceIndex()) {
      _manager->setDevice(index);
      _deviceName->stringTranslator()->setString(Velk::nameOfEntry(Velk::selectedText(property)));
      updateProperties();
    }
  } else if (property == _sampleRate.get()) {
    _applySampleRate();
  } else if (property == _bufferSize.get()) {
    _applyBufferSize();
  } else if (property == _mixerMode.get()) {
    setAudioDeviceSwitch(Velk::switchState(property));
  } else {
    _routeFrom(property);
  }
}

void AudioDeviceControl::_routeFrom(Property* property) {
  const int index = Velk::selectedEntry(property);  // -1 (nothing to route) for a damaged selection
  if (property == _masterOutput.get())
    setMasterOutputChannel(index);
  else if (property == _cueOutput.get())
    setCueOutputChannel(index);
  else if (property == _samplerOutput.get())
    setSamplerOutputChannel(index);
  for (int member = 0; member < kChannelGroups; ++member) {
    if (property == _deckOutputs[member].get())
      setDeckOutputChannel(member, index);
    else if (property == _lineInputs[member].get())
      setLineInputChannel(member, index);
    else if (property == _controlInputs[member].get())
      setControlInputChannel(member, index);
  }
}

void AudioDeviceControl::_writeRouting() {
  _routeFrom(_masterOutput.get());
  _routeFrom(_cueOutput.get());
  _routeFrom(_samplerOutput.get());
  for (int member = 0; member < kChannelGroups; ++member) {
    _routeFrom(_deckOutputs[member].get());
    _routeFrom(_lineInputs[member].get());
    _routeFrom(_controlInputs[member].get());
  }
}

void AudioDeviceControl::_saveState() {
  qDebug("Saving to AudioDevice Settings to file");
  // The serializer replaces the file only once it is complete and reports a failure itself.
  StateSerializer(stateMap()).write(_stateFile, QString::fromStdString(getPath()) + "/");
}

void AudioDeviceControl::_runAutoDetect() {
  qDebug("AutoDetect got triggered");
  const QString name = knownDeviceName();
  if (name != StringTranslator::stringOf(_deviceName->state())) {
    const bool ok = _manager->setDevice(name);
    if (ok && _manager->deviceIndex() == _manager->deviceNames().size() - 1)
      _fallBackToCardType();
    if (ilx::RefPtr<StringListTranslator> type = _deviceType->translatorAs<StringListTranslator>())
      type->setIndex(_manager->deviceTypeIndex());
  }
  updateProperties();
  updateExternalControl();
}

void AudioDeviceControl::updateExternalControl() {
  if (!_manager || !stateMap() || _manager->inputChannelPairs().size() == 1)
    return;  // only "-": the device has no input to carry a timecode signal
  for (int deck = 1; deck <= kChannelGroups; ++deck) {
    const std::string base = "/Engine/Deck" + std::to_string(deck) + "/Deck/";
    const Property* channel = stateMap()->findProperty(base + "TimecodeChannel");
    ilx::RefPtr<StringListTranslator> timecode = channel ? channel->translatorAs<StringListTranslator>() : nullptr;
    if (!timecode)
      continue;
    const int input = timecode->index();
    if (input < 0 || input >= kChannelGroups)
      continue;
    const Property* external = stateMap()->findProperty(base + "ExternalControl");
    if (ilx::RefPtr<TwoStateTranslator> control = external ? external->translatorAs<TwoStateTranslator>() : nullptr)
      control->setState(Velk::selectedEntry(_controlInputs[input].get()) > 0);
  }
}

void AudioDeviceControl::updateCpuUsage() {
  if (++_cpuTicks <= kCpuRefreshTicks)
    return;
  _cpuTicks = 0;
  if (!_manager || !_cpuUsage)
    return;
  const double load = _manager->cpuUsage();
  if (ilx::RefPtr<NormalizedFloatTranslator> usage = _cpuUsage->translatorAs<NormalizedFloatTranslator>())
    usage->setValue(std::isfinite(load) ? static_cast<float>(qBound(0.0, load, 1.0)) : 0.0f, 0, ChangeKind::Value);
}

// ---- known controllers ---------------------------------------------------------------------------------

QString AudioDeviceControl::knownDeviceName() {
  for (const char* controller : kKnownControllers) {
    if (!isDevicePresent(QString::fromLatin1(controller)))
      continue;
    // The sound-card driver lists each of a card's devices under the card's name.
    if (_manager)
      for (const QString& device : _manager->deviceNames())
        if (device.startsWith(QLatin1String(controller)))
          return device;
    return QString();
  }
  return QString();
}

bool AudioDeviceControl::isDevicePresent(const QString& name) const {
  bool listed = false;
  QFile cards(_sources.soundCards);
  if (cards.open(QIODevice::ReadOnly)) {
    listed = true;
    // " 0 [Lumatic        ]: USB-Audio - Zentro Lumatic": the card's name follows the driver.
    static const QRegularExpression cardLine(QStringLiteral("^\\s*\\d+\\s+\\[[^\\]]*\\]:\\s*\\S.*? - (.*)$"));
    for (const QByteArray& line : cards.readAll().split('\n')) {
      const QRegularExpressionMatch match = cardLine.match(QString::fromUtf8(line));
      if (match.hasMatch() && match.captured(1).trimmed() == name)
        return true;
    }
  }
  const QDir usb(_sources.usbDevices);
  if (usb.exists()) {
    listed = true;
    for (const QString& entry : usb.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      QFile product(usb.filePath(entry + "/product"));
      if (product.open(QIODevice::ReadOnly) && QString::fromUtf8(product.readAll()).trimmed() == name)
        return true;
    }
  }
  if (!listed)
    qWarning("AudioDeviceControl: neither %s nor %s can be read; no controller is taken as attached",
             qUtf8Printable(_sources.soundCards), qUtf8Printable(_sources.usbDevices));
  return false;
}

// ---- the routing record --------------------------------------------------------------------------------

VelkDSPRouting* AudioDeviceControl::_routing() const {
  VelkDSP* dsp = _manager ? _manager->dsp() : nullptr;
  return dsp ? &dsp->routing() : nullptr;
}

void AudioDeviceControl::setMasterOutputChannel(int index) {
  if (VelkDSPRouting* routing = _routing())
    routing->masterOutput.store(firstChannelOf(index), std::memory_order_relaxed);
}

void AudioDeviceControl::setCueOutputChannel(int index) {
  if (VelkDSPRouting* routing = _routing())
    routing->cueOutput.store(firstChannelOf(index), std::memory_order_relaxed);
}

void AudioDeviceControl::setDeckOutputChannel(int deck, int index) {
  VelkDSPRouting* routing = _routing();
  if (routing && deck >= 0 && deck < kChannelGroups)
    routing->deckOutputs[deck].store(firstChannelOf(index), std::memory_order_relaxed);
}

void AudioDeviceControl::setSamplerOutputChannel(int index) {
  if (VelkDSPRouting* routing = _routing())
    routing->samplerOutput.store(firstChannelOf(index), std::memory_order_relaxed);
}

void AudioDeviceControl::setLineInputChannel(int input, int index) {
  VelkDSPRouting* routing = _routing();
  if (routing && input >= 0 && input < kChannelGroups)
    routing->lineInputs[input].store(firstChannelOf(index), std::memory_order_relaxed);
}

void AudioDeviceControl::setControlInputChannel(int input, int index) {
  VelkDSPRouting* routing = _routing();
  if (routing && input >= 0 && input < kChannelGroups)
    routing->controlInputs[input].store(firstChannelOf(index), std::memory_order_relaxed);
}

void AudioDeviceControl::setAudioDeviceSwitch(bool internalMixing) {
  VelkDSPRouting* routing = _routing();
  if (routing && routing->mixerMode.load(std::memory_order_relaxed) != internalMixing)
    routing->mixerMode.store(internalMixing, std::memory_order_relaxed);
}
