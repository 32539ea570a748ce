#include "engine/controls/samplers/SamplerControl.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/Translator.h"
#include "common/state/translators/BiLinearTranslator.h"
#include "common/state/translators/ControllerStateHeader.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/core/EngineListener.h"
#include "engine/core/NumberedName.h"
#include "engine/facade/EngineWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/sources/FormatReaders.h"
#include "platform/files/FileOperations.h"
#include "platform/files/NativeNames.h"

namespace {

// The record LED's entries.
enum RecordLed { kLedRecord = 0, kLedWaiting = 1, kLedStop = 2 };
// The speed list of loop mode: "/2", "x1", "x2".
constexpr int kSpeedNormalEntry = 1;
// Sample files are numbered from 000 to 999; past that the counter starts again.
constexpr int kLastSampleNumber = 999;

State twoState(const char* offText, const char* onText) {
  return TwoStateTranslator::createInitialState(false, false, offText, onText);
}
State trigger(const char* offText, const char* onText) {
  return ActionTriggerTranslator::createInitialState(false, false, offText, onText);
}
State text() {
  return StringTranslator::createInitialState(QByteArray());
}
constexpr float kNormalVolume = 1.0f;
constexpr float kNormalSpeed = 0.5f;  // the middle of the free speed: factor 1.0
State volume(float value) {
  return NormalizedFloatTranslator::createInitialState(value, kNormalVolume, 0.0f, 1.0f, -1.0f, "%.2f dB",
                                                       NormalizedFloatTranslator::Decibel);
}
State freeSpeed(float value) {
  return BiLinearTranslator::createInitialState(value, kNormalSpeed, 50.0f, 100.0f, 200.0f, -1.0f, "%.2f %%");
}
State listSpeed() {
  return StringListTranslator::createInitialState(kSpeedNormalEntry, kSpeedNormalEntry, {"/2", "x1", "x2"});
}

// The speed factor of the Speed control's normalized value: 0.5 .. 2.0 around the middle, or the
// three steps of the list form.
double speedFactor(float value, bool list) {
  if (value == 0.5f)
    return 1.0;
  if (list)
    return value < 0.5f ? 0.5 : 2.0;
  return value < 0.5f ? 0.5 + value : 2.0 * value;
}

void resetToDefault(Property* property) {
  ilx::RefPtr<Translator> translator = property ? property->translator() : nullptr;
  auto* control = dynamic_cast<ExternalControllerTranslator*>(translator.get());
  if (control && control->value() != control->defaultValue())
    control->resetToDefault();
}

// The text after the last separator of either kind: a stored path may come from another system.
QString fileNameOf(const QString& path) {
  return path.mid(std::max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

// The file name with everything from its last "." replaced by the analysis file's extension.
QString analysisNameOf(const QString& fileName) {
  const int dot = fileName.lastIndexOf('.');
  return (dot < 0 ? fileName : fileName.left(dot)) + ".vkd";
}

// The samples and their folders are named by their bytes (FileOperations.h): a name that is no
// valid UTF-8 is copied, found and created as it is, and quoted in its shown form.
bool copyUnlessPresent(const QString& from, const QString& to) {
  if (Velk::pathExists(to) || from == to)
    return true;
  if (Velk::copyFile(from, to))
    return true;
  qWarning("%s", qUtf8Printable("SamplerControl: could not copy '" + Velk::shownFileName(from) + "' to '" +
                                Velk::shownFileName(to) + "'."));
  return false;
}

}  // namespace

SamplerControl::SamplerControl(Node* parent, int sampler, EngineListener* listener, StateMap* stateMap,
                               VelkTimer* timer)
    : VelkNode(parent, numberedName("Sampler", sampler), stateMap, listener), _index(sampler), _timer(timer) {
  if (listener)
    listener->addObserver(this);
  if (!stateMap)
    return;
  // name, initial state, listed (saved), observed
  _sampleName = _create("SampleName", text(), true, true);
  _loopState = _create("Loop", twoState("Off", "On"), true, true);
  _volume = _create("Volume", volume(kNormalVolume), true, true);
  _speed = _create("Speed", freeSpeed(kNormalSpeed), true, true);
  _record = _create("Record", trigger("Off", "On"), false, true);
  _recordLooped = _create("RecordLooped", trigger("Off", "On"), false, true);
  _recordLed =
      _create("RecordLED", StringListTranslator::createInitialState(0, 0, {"Record", "Waiting", "Stop"}), false, false);
  _playState = _create("PlayState", twoState("Stop", "Play"), false, false);
  _playButton = _create("Play", trigger("Off", "On"), false, true);
  _stopButton = _create("Stop", twoState("Play", "Stop"), false, true);
  _trackPosition =
      _create("TrackPosition", NormalizedFloatTranslator::createInitialState(0.0f, 0.0f, 0.0f, 1.0f, -1.0f, "%.2f dB"),
              false, false);
  _load = _create("Load", text(), false, true);
  _unload = _create("Unload", trigger("", ""), false, true);
  _saveAsState = _create("SaveAs", text(), false, true);
  _renameState = _create("Rename", text(), false, true);
  for (int deck = 0; deck < kDecks; ++deck)
    _quickScratch[deck] = _create(numberedName("QuickScratch", deck).c_str(), twoState("Off", "On"), false, true);

  _saveSamples = Velk::observeState(stateMap, "/Engine/Samplers/SaveSamples", this);
  _currentFolder = stateMap->getProperty("/Engine/Samplers/CurrentFolder");
  _sampleCounter = stateMap->getProperty("/Engine/Preferences/SampleCounter");
  _samplesPath = stateMap->getProperty("/Engine/Locations/SamplesPath");
  for (int deck = 0; deck < kDecks; ++deck)
    _deckPlaysSample[deck] = Velk::observeState(
        stateMap, "/Engine/" + numberedName("Deck", deck) + "/Deck/DeckPlaysQuickScratchSample", this);

  // An end of the sample reported by the audio thread is applied on the engine tick.
  if (_timer)
    _timer->addTimeReceiver(this);
}

SamplerControl::~SamplerControl() {
  if (_timer)
    _timer->removeTimeReceiver(this);
}

Property* SamplerControl::_create(const char* name, const State& initial, bool listed, bool observe) {
  // Saved states take a stored value at creation; the others always start from their initial one.
  return createProperty(name, initial, observe, !listed, listed);
}

SamplerWrapper* SamplerControl::_sampler() const {
  EngineWrapper* engine = lockEngineWrapper();
  return engine && engine->hasDevice() ? engine->sampler(_index) : nullptr;
}

void SamplerControl::translatorChanged(Property* property, Translator*) {
  // A Speed of another kind (the loop list or back) sets speed 1.0 with its next change; so does
  // the first change after start-up.
  if (property && property == _speed.get())
    _speedReset = true;
}

// ---- the state handler -----------------------------------------------------------------------------

void SamplerControl::stateChanged(Property* property) {
  SamplerWrapper* sampler = _sampler();
  if (!sampler || !property)
    return;
  if (Velk::changeKindOf(property) >= ChangeKind::EditableChanged)
    return;  // an attribute changed, not the value
  const bool on = Velk::switchState(property);

  for (int deck = 0; deck < kDecks; ++deck) {
    if (property != _deckPlaysSample[deck].get())
      continue;
    // The deck gave its sample back: its quick-scratch button goes off with it.
    if (!on && _deckBusy[deck]) {
      _deckBusy[deck] = false;
      Velk::setSwitch(_quickScratch[deck].get(), false);
    }
    return;
  }

  if (property == _volume.get()) {
    if (_inRange(property, volume, kNormalVolume))
      sampler->setVolume(Velk::controllerValue(property));
  } else if (property == _speed.get()) {
    // The loop form is a list of three speeds, each of them in range.
    if (_speed->translatorAs<StringListTranslator>() || _inRange(property, freeSpeed, kNormalSpeed))
      _applySpeed(*sampler);
  } else if (property == _record.get() || property == _recordLooped.get()) {
    if (on)
      _pressRecord(*sampler, property == _recordLooped.get() ? 1 : 0);
  } else if (property == _loopState.get()) {
    _switchLoop(*sampler, on);
  } else if (property == _playButton.get()) {
    if (Velk::switchState(_loopState.get()) && Velk::switchState(_playState.get()))
      _stop(*sampler);
    else
      _play(*sampler);
  } else if (property == _stopButton.get()) {
    _stop(*sampler);
  } else if (property == _sampleName.get()) {
    _loadSample(*sampler);
  } else if (property == _load.get()) {
    const QString path = Velk::textOf(property);
    if (_recordArmed || path == Velk::textOf(_sampleName.get()) || !isSupportedAudioFilePath(path.toUtf8().constData()))
      return;
    Velk::setText(_sampleName.get(), path);
    Velk::setText(property, QString());
  } else if (property == _unload.get()) {
    if (on && !_recordArmed)
      Velk::setText(_sampleName.get(), QString());
  } else if (property == _saveAsState.get()) {
    _saveAs(*sampler);
  } else if (property == _renameState.get()) {
    _rename(*sampler);
  } else if (property == _saveSamples.get()) {
    if (on)
      _saveIntoFolder();
  } else {
    for (int deck = 0; deck < kDecks; ++deck) {
      // Lends the sample to the deck (on) or gives the deck its own track back (off).
      if (property == _quickScratch[deck].get() && on != _deckBusy[deck])
        sampler->setRecordMode(deck, on ? 1 : 0);
    }
  }
}

void SamplerControl::_applySpeed(SamplerWrapper& sampler) {
  if (_speedReset) {
    _speedReset = false;
    sampler.setSpeed(1.0);
    return;
  }
  const bool list = _speed->translatorAs<StringListTranslator>() != nullptr;
  sampler.setSpeed(speedFactor(Velk::controllerValue(_speed.get()), list));
}

bool SamplerControl::_inRange(Property* property, State (*initial)(float value), float defaultValue) {
  const float value = Velk::controllerValue(property);
  if (value >= 0.0f && value <= 1.0f)
    return true;
  // A damaged sample set or state file: the control's own state replaces the stored one (whose
  // range and step may be damaged as well), and comes back here as a change of its own.
  const float clamped = std::isnan(value) ? defaultValue : std::clamp(value, 0.0f, 1.0f);
  qWarning("SamplerControl: the value %g of %s lies outside 0..1; it becomes %g.", double(value),
           property->path().c_str(), double(clamped));
  property->setState(initial(clamped), true);
  return false;
}

void SamplerControl::_switchLoop(SamplerWrapper& sampler, bool on) {
  // Loop mode offers three speeds; the new kind of Speed resets the speed to 1.0 first.
  const bool list = _speed->translatorAs<StringListTranslator>() != nullptr;
  if (on && !list)
    _speed->setState(listSpeed(), true);
  else if (!on && list)
    _speed->setState(freeSpeed(kNormalSpeed), true);
  sampler.setLoop(on);
}

void SamplerControl::_play(SamplerWrapper& sampler) {
  // An end reported before this start is over: the next tick must not stop the new run.
  _endReached.store(false, std::memory_order_relaxed);
  sampler.play();
  Velk::setSwitch(_playState.get(), true);
}

void SamplerControl::_stop(SamplerWrapper& sampler) {
  sampler.stop();
  Velk::setSwitch(_playState.get(), false);
}

// ---- loading a sample ------------------------------------------------------------------------------

bool SamplerControl::_isLoadable(const QString& path) const {
  if (path.isEmpty())
    return true;  // empties the sampler
  return isSupportedAudioFilePath(path.toUtf8().constData()) && !path.endsWith(".mp2", Qt::CaseInsensitive) &&
         Velk::isRegularFile(path);
}

void SamplerControl::_loadSample(SamplerWrapper& sampler) {
  if (_recordArmed)
    return;
  if (_ignoreNextSampleName) {
    _ignoreNextSampleName = false;
    return;
  }
  if (!_samplePath.isEmpty()) {
    for (const ilx::RefPtr<Property>& quickScratch : _quickScratch) {
      if (Velk::switchState(quickScratch.get()))
        Velk::setSwitch(quickScratch.get(), false);
    }
  }
  QString path = Velk::textOf(_sampleName.get());
  if (path != _samplePath) {
    // A sample set keeps copies of its samples: the copy in the set's folder wins over the path.
    const QString folder = QDir::cleanPath(Velk::textOf(_currentFolder.get()));
    if (!path.isEmpty() && !folder.isEmpty() && folder != ".") {
      path = QDir::toNativeSeparators(path);
      const QString name = fileNameOf(path);
      const QString copy = QDir(folder).filePath(name);
      if (!name.isEmpty() && Velk::isRegularFile(copy))
        path = copy;
    }
    if (!_isLoadable(path)) {
      // Refused: the name shows the loaded sample again.
      _ignoreNextSampleName = true;
      Velk::setText(_sampleName.get(), _samplePath);
      return;
    }
    _stop(sampler);
    sampler.setSampleName(path.toUtf8().constData());
    _samplePath = path;
    if (Velk::switchState(_loopState.get()))
      Velk::setSwitch(_loopState.get(), false);
    resetToDefault(_speed.get());
    resetToDefault(_volume.get());
  }
  _updateAvailability();
}

bool SamplerControl::_quickScratchKeepsLock(int deck) const {
  // Another sampler owns the deck: its button stays locked while it is off.
  return _deckBusy[deck] && !Velk::switchState(_quickScratch[deck].get());
}

void SamplerControl::_updateAvailability() {
  const bool loaded = !_samplePath.isEmpty();
  for (Property* property : {_volume.get(), _speed.get(), _playButton.get(), _playState.get(), _loopState.get()})
    Velk::setEditable(property, loaded);
  for (int deck = 0; deck < kDecks; ++deck) {
    if (!_quickScratchKeepsLock(deck))
      Velk::setEditable(_quickScratch[deck].get(), loaded);
  }
}

// ---- recording -------------------------------------------------------------------------------------

void SamplerControl::_setRecordButtonsEditable(bool on) {
  Velk::setEditable(_record.get(), on);
  Velk::setEditable(_recordLooped.get(), on);
}

void SamplerControl::_pressRecord(SamplerWrapper& sampler, int mode) {
  Velk::setSelectedEntry(_recordLed.get(), kLedWaiting);
  _recordArmed = !_recordArmed;
  if (_recordArmed) {
    _loopRecording = mode == 1;
    _startRecording(sampler, mode);
    return;
  }
  // A stop at the next bar start in loop mode; the buttons wait for the recorded sample.
  _setRecordButtonsEditable(false);
  sampler.stopRecording(0);
  _stopPending = true;
}

void SamplerControl::_startRecording(SamplerWrapper& sampler, int mode) {
  if (_stopPending) {
    sampler.stopRecording(1);  // the previous recording has not ended yet: end it now
    return;
  }
  const QString folder = Velk::textOf(_samplesPath.get());
  const QString file = folder.isEmpty() ? QString() : _nextSampleFile(folder);
  if (file.isEmpty()) {
    // Nowhere to write: the press is undone instead of leaving the sampler waiting for ever.
    qWarning("%s", qUtf8Printable("SamplerControl: no file for a new recording in the samples folder '" +
                                  Velk::shownFileName(folder) + "'; the recording does not start."));
    _recordArmed = false;
    _loopRecording = false;
    Velk::setSelectedEntry(_recordLed.get(), kLedRecord);
    return;
  }
  const QString path = QDir::cleanPath(file);
  sampler.load(path.toUtf8().constData());
  sampler.startRecording(mode);
  _samplePath = path;
  Velk::setText(_sampleName.get(), path);  // ignored while armed
}

QString SamplerControl::_nextSampleFile(const QString& folder) {
  const QDir dir(folder);
  if (!Velk::makeFolders(dir.absolutePath())) {
    qWarning("%s", qUtf8Printable("SamplerControl: could not create the samples folder '" +
                                  Velk::shownFileName(folder) + "': " + qt_error_string(errno)));
    return QString();
  }
  ilx::RefPtr<IntegerTranslator> counter = _sampleCounter ? _sampleCounter->translatorAs<IntegerTranslator>() : nullptr;
  int number = std::max(counter ? counter->value() : 0, -1);
  QString path;
  do {
    ++number;
    path = dir.absoluteFilePath(QString("Sample%1.wav").arg(number, 3, 10, QChar('0')));
  } while (Velk::pathExists(path));
  if (!Velk::createFile(path)) {
    qWarning("%s", qUtf8Printable("SamplerControl: could not create the sample file '" + Velk::shownFileName(path) +
                                  "': " + qt_error_string(errno)));
    return QString();
  }
  if (counter)
    counter->setValue(number > kLastSampleNumber ? -1 : number);
  return path;
}

// ---- save as and rename ----------------------------------------------------------------------------

QString SamplerControl::_besideSample(const QString& text) const {
  // A bare name stays in the folder of the loaded sample.
  if (QFileInfo(text).isRelative() && !_samplePath.isEmpty())
    return QDir::cleanPath(QFileInfo(_samplePath).absoluteDir().filePath(text));
  return QDir::cleanPath(text);
}

void SamplerControl::_saveAs(SamplerWrapper& sampler) {
  const QString text = Velk::textOf(_saveAsState.get());
  if (_recordArmed || _samplePath.isEmpty() || text.isEmpty() || !isSupportedAudioFilePath(text.toUtf8().constData()))
    return;
  const QString target = _besideSample(text);
  const QString old = _samplePath;
  sampler.saveAs(target.toUtf8().constData());
  Velk::setText(_saveAsState.get(), QString());
  // The sample moved: the name follows it, so that a restart finds the file. A failed move keeps
  // the old name.
  if (target != old && Velk::isRegularFile(target) && !Velk::pathExists(old)) {
    _samplePath = target;
    _ignoreNextSampleName = true;
    Velk::setText(_sampleName.get(), target);
    _ignoreNextSampleName = false;
  }
}

void SamplerControl::_rename(SamplerWrapper& sampler) {
  const QString text = Velk::textOf(_renameState.get());
  if (_recordArmed || _samplePath.isEmpty() || text.isEmpty() || !isSupportedAudioFilePath(text.toUtf8().constData()))
    return;
  const QString target = _besideSample(text);
  sampler.rename(target.toUtf8().constData());
  _samplePath = target;
  // The sampler reloads the sample under its new name; the name state only shows it. A rename to
  // the current name changes no state, so the skip is cleared again rather than left armed for the
  // user's next change.
  _ignoreNextSampleName = true;
  Velk::setText(_sampleName.get(), target);
  _ignoreNextSampleName = false;
  Velk::setText(_renameState.get(), QString());
}

// ---- saving the sample into a set's folder ---------------------------------------------------------

void SamplerControl::_saveIntoFolder() {
  const QString folder = QDir::cleanPath(Velk::textOf(_currentFolder.get()));
  if (folder.isEmpty() || folder == ".")
    return;
  if (!Velk::makeFolders(folder)) {
    qWarning("%s", qUtf8Printable("SamplerControl: could not create the sample set folder '" +
                                  Velk::shownFileName(folder) + "'."));
    return;
  }
  const QString name = fileNameOf(_samplePath);
  if (name.isEmpty())
    return;
  const QDir target(folder);
  // Files already in the folder are never overwritten.
  copyUnlessPresent(_samplePath, target.filePath(name));
  const QString analysis = QFileInfo(_samplePath).dir().filePath(analysisNameOf(name));
  if (Velk::isRegularFile(analysis))
    copyUnlessPresent(analysis, target.filePath(analysisNameOf(name)));
}

// ---- engine reports --------------------------------------------------------------------------------

void SamplerControl::samplerRecordingStarted(int sampler) {
  if (sampler != _index)
    return;
  Velk::setSelectedEntry(_recordLed.get(), kLedStop);
  for (Property* property : {_volume.get(), _speed.get(), _playState.get(), _playButton.get(), _loopState.get()})
    Velk::setEditable(property, false);
  for (const ilx::RefPtr<Property>& quickScratch : _quickScratch)
    Velk::setEditable(quickScratch.get(), false);
}

void SamplerControl::samplerRecordingStopped(int sampler) {
  if (sampler != _index)
    return;
  Velk::setSelectedEntry(_recordLed.get(), kLedRecord);
  _stopPending = false;
  for (Property* property : {_volume.get(), _speed.get(), _playState.get(), _playButton.get(), _loopState.get()})
    Velk::setEditable(property, true);
  for (int deck = 0; deck < kDecks; ++deck) {
    if (!_quickScratchKeepsLock(deck))
      Velk::setEditable(_quickScratch[deck].get(), true);
  }
  Velk::setControllerValue(_trackPosition.get(), 0.0f);
  if (SamplerWrapper* wrapper = _sampler())
    wrapper->setLoop(Velk::switchState(_loopState.get()));
  Velk::setSwitch(_loopState.get(), _loopRecording);
  _loopRecording = false;
}

void SamplerControl::samplerLoaded(int sampler) {
  if (sampler == _index)
    _setRecordButtonsEditable(true);
}

void SamplerControl::samplerPositionChanged(int sampler, double position) {
  if (sampler == _index)
    Velk::setControllerValue(_trackPosition.get(), static_cast<float>(position));
}

void SamplerControl::samplerEndReached(int sampler) {
  if (sampler == _index)
    _endReached.store(true, std::memory_order_relaxed);
}

void SamplerControl::updateTime(double, double, VelkTimer*) {
  if (!_endReached.exchange(false, std::memory_order_relaxed))
    return;
  if (!Velk::switchState(_loopState.get()))
    Velk::setSwitch(_playState.get(), false);
  Velk::setControllerValue(_trackPosition.get(), 0.0f);
}

void SamplerControl::samplerRecordModeChanged(int deck, int, int mode) {
  if (deck < 0 || deck >= kDecks)
    return;
  Property* quickScratch = _quickScratch[deck].get();
  if (mode != 0) {
    _deckBusy[deck] = true;
    // Another sampler owns the deck now.
    if (!Velk::switchState(quickScratch) && Velk::isEditable(quickScratch))
      Velk::setEditable(quickScratch, false);
    return;
  }
  _deckBusy[deck] = false;
  if (!Velk::isEditable(quickScratch) && !_samplePath.isEmpty())
    Velk::setEditable(quickScratch, true);
  else
    Velk::setControllerValue(_speed.get(), Velk::controllerValue(_speed.get()));  // sends the speed once more
}
