#include "app/shell/AudioDeviceManager.h"

#include <QDebug>
#include <algorithm>
#include <memory>
#include <type_traits>

#include "app/shell/AudioDevice.h"
#include "app/shell/JuceMessageThread.h"
#include "app/shell/iDSP.h"

namespace {

const char* const kNoDevice = "No Device";
constexpr int kNameTries = 5;

/// Runs the function on the JUCE message thread and hands back its result.
template <typename Function>
auto onMessageThread(Function function) -> decltype(function()) {
  using Result = decltype(function());
  if constexpr (std::is_void_v<Result>) {
    Velk::JuceMessageThread::call(function);
  } else {
    Result result{};
    Velk::JuceMessageThread::call([&] { result = function(); });
    return result;
  }
}

QString toQString(const juce::String& text) {
  return QString::fromUtf8(text.toRawUTF8());
}

/// Whether the type's default output device opens: made on its own, opened on its first two
/// outputs at its first rate and default size, and closed again.
bool defaultDeviceOpens(juce::AudioIODeviceType& type) {
  type.scanForDevices();
  const juce::StringArray outputs = type.getDeviceNames(false);
  if (outputs.isEmpty())
    return false;
  const juce::String output = outputs[std::max(0, type.getDefaultDeviceIndex(false))];
  const std::unique_ptr<juce::AudioIODevice> device(type.createDevice(output, juce::String()));
  if (!device)
    return false;
  juce::BigInteger channels;
  channels.setRange(0, std::min(2, device->getOutputChannelNames().size()), true);
  const juce::Array<double> rates = device->getAvailableSampleRates();
  const juce::String error =
      device->open(juce::BigInteger(), channels, rates.isEmpty() ? 0.0 : rates[0], device->getDefaultBufferSize());
  device->close();
  return error.isEmpty();
}

juce::String toJuce(const QString& text) {
  return juce::String::fromUTF8(text.toUtf8().constData());
}

QStringList toQStringList(const juce::StringArray& texts) {
  QStringList list;
  for (const juce::String& text : texts)
    list << toQString(text);
  return list;
}

QString rateText(double rate) {
  return QString::number(static_cast<int>(rate));
}

}  // namespace

AudioDeviceManager::AudioDeviceManager(QObject* parent) : QObject(parent), _callback(new AudioDevice) {
  qDebug("AudioDeviceManager");
  onMessageThread([this] {
    addAudioCallback(_callback);
    // The error text is not needed: a missing device shows as an empty device list.
    initialise(kOpenChannels, kOpenChannels, nullptr, true, juce::String(), nullptr);
  });
}

AudioDeviceManager::~AudioDeviceManager() {
  qDebug("~AudioDeviceManager");
  onMessageThread([this] {
    removeAudioCallback(_callback);
    delete _callback;
    _callback = nullptr;
    closeAudioDevice();
    // No change message may still be pending when the toolkit's base is destroyed on the caller's thread.
    dispatchPendingMessages();
  });
}

// ---- Lists ----------------------------------------------------------------------------------------

void AudioDeviceManager::setDSP(iDSP* dsp) {
  onMessageThread([this, dsp] { _callback->setDSP(dsp); });
  _currentDsp.store(dsp, std::memory_order_release);
  emit dspSet();
}

QStringList AudioDeviceManager::deviceTypeNames() {
  return onMessageThread([this] {
    QStringList names;
    for (juce::AudioIODeviceType* type : getAvailableDeviceTypes())
      names << toQString(type->getTypeName());
    return names;
  });
}

QStringList AudioDeviceManager::deviceNames() {
  return onMessageThread([this] {
    QStringList names;
    if (juce::AudioIODeviceType* type = _currentType()) {
      names = toQStringList(_rescan(type));
      names << kNoDevice;
      _listedType = type->getTypeName();
    }
    _listedNames = names;
    return names;
  });
}

QStringList AudioDeviceManager::sampleRates() {
  return onMessageThread([this] {
    QStringList rates;
    if (juce::AudioIODevice* device = getCurrentAudioDevice())
      for (double rate : device->getAvailableSampleRates())
        rates << rateText(rate);
    return rates;
  });
}

QStringList AudioDeviceManager::bufferSizes(bool refresh) {
  return onMessageThread([this, refresh] {
    if (refresh || _bufferSizeCache.isEmpty()) {
      _bufferSizeCache.clear();
      if (juce::AudioIODevice* device = getCurrentAudioDevice())
        _bufferSizeCache = rebuildBufferSizes(device);
    }
    return _bufferSizeCache;
  });
}

QStringList AudioDeviceManager::rebuildBufferSizes(juce::AudioIODevice* device) {
  QStringList sizes;
  for (int size : device->getAvailableBufferSizes())
    sizes << QString::number(size);
  return sizes;
}

QStringList AudioDeviceManager::inputChannelPairs() {
  return _channelPairs(true);
}

QStringList AudioDeviceManager::outputChannelPairs() {
  return _channelPairs(false);
}

QStringList AudioDeviceManager::_channelPairs(bool inputs) {
  return onMessageThread([this, inputs] {
    QStringList pairs;
    juce::AudioIODevice* device = getCurrentAudioDevice();
    if (!device)
      return pairs;
    const juce::StringArray names = inputs ? device->getInputChannelNames() : device->getOutputChannelNames();
    // Only the channels opened reach the callback; a pair beyond them could never sound.
    const int channels = std::min(names.size(), kOpenChannels);
    pairs << "-";
    for (int channel = 0; channel + 1 < channels; channel += 2)
      pairs << toQString(names[channel]) + " -- " + toQString(names[channel + 1]);
    return pairs;
  });
}

int AudioDeviceManager::currentDeviceTypeIndex() {
  return onMessageThread([this] { return deviceTypeNames().indexOf(toQString(getCurrentAudioDeviceType())); });
}

int AudioDeviceManager::currentDeviceIndex() {
  return onMessageThread([this] {
    // The index points into the list last handed out, which is what the caller holds. Every scan is
    // a client of the JACK server, and a loaded server takes seconds to accept one: the list is
    // scanned again only when it is another type's or lacks the device that is open.
    juce::AudioIODevice* device = getCurrentAudioDevice();
    const QString open = device ? toQString(device->getName()) : QString();
    QStringList names = _listedType == getCurrentAudioDeviceType() ? _listedNames : QStringList();
    if (names.isEmpty() || (device && !names.contains(open)))
      names = deviceNames();
    const int index = device ? names.indexOf(open) : -1;
    return index >= 0 ? index : names.size() - 1;
  });
}

int AudioDeviceManager::currentSampleRateIndex() {
  return onMessageThread([this] {
    juce::AudioIODevice* device = getCurrentAudioDevice();
    return device ? sampleRates().indexOf(rateText(device->getCurrentSampleRate())) : -1;
  });
}

int AudioDeviceManager::currentBufferSizeIndex() {
  return onMessageThread([this] {
    juce::AudioIODevice* device = getCurrentAudioDevice();
    return device ? bufferSizes(false).indexOf(QString::number(device->getCurrentBufferSizeSamples())) : -1;
  });
}

void AudioDeviceManager::notifyDeviceChanged() {
  emit deviceChanged();
}

bool AudioDeviceManager::supportsBufferSize(juce::AudioIODevice* device, int size) {
  return device && device->getAvailableBufferSizes().contains(size);
}

bool AudioDeviceManager::hasOpenDevice() {
  return onMessageThread([this] { return getCurrentAudioDevice() != nullptr; });
}

juce::String AudioDeviceManager::_applyToClosedDevice(const juce::AudioDeviceManager::AudioDeviceSetup& setup) {
  // The toolkit skips a set-up equal to the current one while a device exists, which would leave a
  // stopped device stopped: closed first, the device is opened and started anew.
  closeAudioDevice();
  return setAudioDeviceSetup(setup, true);
}

void AudioDeviceManager::_stopDevice() {
  if (juce::AudioIODevice* device = getCurrentAudioDevice())
    device->stop();
}

juce::StringArray AudioDeviceManager::_rescan(juce::AudioIODeviceType* type) {
  // A scan can fail for a moment (a JACK server that is slow to take the scan's own client under
  // load lists nothing); a list without the device that this type has open is such a failure, and
  // taking it as the truth would tell the engine that its device is gone.
  juce::AudioIODevice* open = getCurrentAudioDevice();
  const bool typeHasOpenDevice = open && open->getTypeName() == type->getTypeName();
  juce::StringArray names;
  for (int attempt = 1; attempt <= kNameTries; ++attempt) {
    type->scanForDevices();
    names = type->getDeviceNames(false);
    if (!typeHasOpenDevice || names.contains(open->getName()))
      break;
  }
  return names;
}

juce::AudioIODeviceType* AudioDeviceManager::_currentType() {
  const juce::String current = getCurrentAudioDeviceType();
  for (juce::AudioIODeviceType* type : getAvailableDeviceTypes())
    if (type->getTypeName() == current)
      return type;
  return nullptr;
}

// ---- Changes ----------------------------------------------------------------------------------------

void AudioDeviceManager::setDeviceType(int typeIdx) {
  qDebug().nospace() << "AudioDeviceManager::setDeviceType(" << typeIdx << ")";
  onMessageThread([this, typeIdx] {
    const juce::OwnedArray<juce::AudioIODeviceType>& types = getAvailableDeviceTypes();
    juce::AudioIODeviceType* wanted = typeIdx >= 0 && typeIdx < types.size() ? types[typeIdx] : nullptr;
    if (wanted == _currentType()) {
      qDebug("\tFunction returns, as the list of devices does not cover the idx");
      return;
    }
    if (!wanted) {
      _stopDevice();
      return;
    }
    const juce::String previousType = getCurrentAudioDeviceType();
    const AudioDeviceSetup previousSetup = getAudioDeviceSetup();
    const bool hadDevice = getCurrentAudioDevice() != nullptr;
    // Tried before the device that plays is touched: closing it for a type that then does not
    // open breaks the sound and drops the connections made to its ports.
    if (hadDevice && !defaultDeviceOpens(*wanted)) {
      qWarning().noquote() << "AudioDeviceManager: no device of" << toQString(wanted->getTypeName()) << "opens; keeping"
                           << toQString(previousSetup.outputDeviceName);
      return;
    }
    // Closed rather than only stopped: the new type replaces the device anyway, and the toolkit
    // pauses 1.5 s before switching away from an open one.
    closeAudioDevice();
    setCurrentAudioDeviceType(wanted->getTypeName(), true);
    if (hadDevice && !getCurrentAudioDevice()) {
      // A driver whose device does not open (its hardware absent) would leave Velk silent: the
      // device that played goes on, and the control reads its type back.
      qWarning().noquote() << "AudioDeviceManager: no device of" << toQString(wanted->getTypeName()) << "opens; keeping"
                           << toQString(previousSetup.outputDeviceName);
      setCurrentAudioDeviceType(previousType, true);
      setAudioDeviceSetup(previousSetup, true);
    }
    bufferSizes(true);
  });
}

bool AudioDeviceManager::setDevice(const QString& name) {
  if (name.isEmpty())
    return false;
  qDebug().nospace().noquote() << "\t::AudioDeviceManager::setDevice(\"" << name << "\")";
  return onMessageThread([this, &name] {
    juce::AudioIODevice* open = getCurrentAudioDevice();
    const QString openName = open ? toQString(open->getName()) : QString();
    qDebug().noquote() << "Current Device Name: " << openName;
    _stopDevice();

    for (juce::AudioIODeviceType* type : getAvailableDeviceTypes()) {
      const juce::String typeName = type->getTypeName();
      qDebug().noquote() << "TypeName is:" << toQString(typeName);
      for (int attempt = 1; attempt <= kNameTries; ++attempt) {
        type->scanForDevices();
        const QStringList names = toQStringList(type->getDeviceNames(false));
        qDebug() << "Trying to find a device in the list by its name; Try: " << attempt;
        for (int index = 0; index < names.size(); ++index)
          qDebug().noquote().nospace() << "\t Name " << index << "=" << names[index];
        const int found = names.indexOf(name);
        qDebug() << "Result:" << found;
        if (found < 0)
          continue;

        qDebug("Found the device and now trying to enable it");
        if (typeName != getCurrentAudioDeviceType()) {
          closeAudioDevice();
          setCurrentAudioDeviceType(typeName, true);
        }
        juce::AudioDeviceManager::AudioDeviceSetup setup = getAudioDeviceSetup();
        setup.outputDeviceName = toJuce(name);
        setup.inputDeviceName =
            type->getDeviceNames(true).contains(setup.outputDeviceName) ? setup.outputDeviceName : juce::String();
        const juce::String error = _applyToClosedDevice(setup);
        qDebug().noquote() << "\t" << toQString(error);
        bufferSizes(true);
        juce::AudioIODevice* now = getCurrentAudioDevice();
        const QString nowName = now ? toQString(now->getName()) : QString();
        if (nowName == name) {
          qDebug("WORKS");
          return true;
        }
        qDebug().noquote() << "The current selected device is:" << nowName << "; FAIL";
        return false;
      }
      qDebug().noquote() << "Device could not be found in the device list of type" << toQString(typeName);
    }
    return false;
  });
}

void AudioDeviceManager::setDevice(int device) {
  qDebug().nospace() << "\t::AudioDeviceManager::setDevice(" << device << ")";
  const bool changes = onMessageThread([this, device] {
    if (device == currentDeviceIndex())
      return false;
    _pendingDeviceIndex = device;
    return true;
  });
  if (changes)
    setDeviceDeffered();
}

void AudioDeviceManager::setDeviceDeffered() {
  onMessageThread([this] {
    juce::AudioDeviceManager::AudioDeviceSetup setup = getAudioDeviceSetup();
    if (juce::AudioIODeviceType* type = _currentType()) {
      const juce::StringArray names = _rescan(type);
      qDebug().noquote() << "\t::setDeviceDeffered() typeName" << toQString(type->getTypeName());
      qDebug() << "\t::setDeviceDeffered() deviceIdx" << _pendingDeviceIndex;
      if (_pendingDeviceIndex >= 0 && _pendingDeviceIndex < names.size()) {
        setup.outputDeviceName = names[_pendingDeviceIndex];
        setup.inputDeviceName =
            type->getDeviceNames(true).contains(setup.outputDeviceName) ? setup.outputDeviceName : juce::String();
      } else {
        setup.outputDeviceName = juce::String();
        setup.inputDeviceName = juce::String();
      }
    }
    _applyToClosedDevice(setup);
    bufferSizes(true);
  });
  emit deviceChanged();
}

void AudioDeviceManager::setSampleRate(unsigned int sampleRate) {
  onMessageThread([this, sampleRate] {
    juce::AudioDeviceManager::AudioDeviceSetup setup = getAudioDeviceSetup();
    setup.sampleRate = static_cast<double>(sampleRate);
    setAudioDeviceSetup(setup, true);
  });
}

void AudioDeviceManager::setSampleRate(const QString& sampleRate) {
  if (sampleRates().contains(sampleRate))
    setSampleRate(sampleRate.toUInt());
}

void AudioDeviceManager::setBufferSize(unsigned int bufferSize) {
  onMessageThread([this, bufferSize] {
    const QStringList sizes = bufferSizes(false);
    if (bufferSize >= static_cast<unsigned int>(sizes.size()))
      return;
    const int size = sizes[static_cast<int>(bufferSize)].toInt();
    qDebug() << "Changing Buffersize to:" << size;
    juce::AudioDeviceManager::AudioDeviceSetup setup = getAudioDeviceSetup();
    setup.bufferSize = size;
    setAudioDeviceSetup(setup, true);
    qDebug() << "Buffersize changed to:" << getAudioDeviceSetup().bufferSize;
  });
}

void AudioDeviceManager::setBufferSize(const QString& bufferSize) {
  // The position-taking form selects by the size's place in the list, so the text goes there.
  const int position = bufferSizes(false).indexOf(bufferSize);
  if (position >= 0)
    setBufferSize(static_cast<unsigned int>(position));
}

void AudioDeviceManager::messageSettings() {
  onMessageThread([this] {
    juce::AudioIODevice* device = getCurrentAudioDevice();
    if (!device)
      return;
    qDebug().noquote().nospace() << "Type: " << toQString(device->getTypeName())
                                 << " Name: " << toQString(device->getName())
                                 << " SampleRate: " << device->getCurrentSampleRate()
                                 << " BufferSize: " << device->getCurrentBufferSizeSamples();
  });
}

void AudioDeviceManager::messageDeviceList() {
  onMessageThread([this] {
    juce::AudioIODeviceType* type = _currentType();
    if (!type)
      return;
    for (const juce::String& name : _rescan(type))
      qDebug().noquote().nospace() << "Type: " << toQString(type->getTypeName()) << " Name: " << toQString(name);
  });
}

void AudioDeviceManager::releaseAudio() {
  onMessageThread([this] {
    juce::AudioIODevice* device = getCurrentAudioDevice();
    if (device && device->isPlaying())
      device->stop();
  });
  iDSP* released = currentDSP();
  setDSP(nullptr);
  if (released)
    released->requestClose();
}
