// MasterControl's settings part: recording the master output with numbered takes, the track preview,
// the engine-wide tuning settings other parts read, display constants, the mixer mode and the keys
// typed in plug-in windows.
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/state/StateMap.h"
#include "common/state/translators/DoubleTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TimeTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/MasterControl.h"
#include "engine/facade/MasterSectionWrapper.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"
#include "platform/files/FileOperations.h"

namespace {

// What "RecordFile" shows while no recording file is named.
const QString kNoRecordFile = QStringLiteral("SAVE...");
const QString kRecordSuffix = QStringLiteral(".wav");
const QString kZeroTime = QStringLiteral("00:00:00");
// The event kinds of a key pressed and released, as the keyboard device reads them.
constexpr int32_t kKeyPressed = 6;
constexpr int32_t kKeyReleased = 7;

State ranged(float value, float minimum, float maximum, const char* format) {
  return NormalizedFloatTranslator::createInitialState(value, value, minimum, maximum, 0.0f, format);
}
/// The normalized position of value between a and b (either may be the larger); 0 when they are equal.
float normalizeInRange(float value, float a, float b) {
  if (a == b)
    return 0.0f;
  return (std::min(std::max(value, std::min(a, b)), std::max(a, b)) - a) / (b - a);
}

}  // namespace

// ---- states, in their places of the creation order -------------------------------------------------

void MasterControl::_createDisplayConstants() {
  // name, initial state, observed, saved, restored
  _create("VelkRunning", ranged(1.0f, 1.0f, 1.0f, "%.2f %%"), true, false, false);
  // -99999: the value a controller display shows as blank.
  _create("BlankNumber", ranged(0.0f, -99999.0f, 0.0f, "%.2f"), false, false, false);
  _create("BlankText", Velk::initialText(""), false, false, false);
  _create("BlankTime", TimeTranslator::createInitialState(false), false, false, false);
  _create("NoOperation", Velk::initialSwitch(false, "-", "-"), false, false, false);
}

void MasterControl::_createTuningSettings() {
  // Read through their paths by the deck engines, the signal paths and the effects. The deck
  // engines take the power cut's values as they stand (seconds and a speed), so their range is 0..1.
  _create("PowerCutDecreaseTime", ranged(0.1f, 0.0f, 1.0f, "%.2f %%"), true, true, true);
  _create("PowerCutIncreaseTime", ranged(0.01f, 0.0f, 1.0f, "%.2f %%"), true, true, true);
  _create("PowerCutSpeedThreshold", ranged(0.05f, 0.0f, 1.0f, "%.2f %%"), true, true, true);
  // On means that a deck may start a doubling; the texts say the opposite, as the skins expect.
  _create("InstantDoublingAvailable", Velk::initialSwitch(true, "Enabled", "Disabled"), false, false, false);
  _create("HighEqFrequency", ranged(normalizeInRange(5000.0f, 1000.0f, 10000.0f), 1000.0f, 10000.0f, "%.1f Hz"), true,
          true, true);
  // Kill depths in dB of attenuation: the range runs downwards.
  const float killDepth = normalizeInRange(54.0f, 70.0f, 20.0f);
  _create("HighKillAttenuation", ranged(killDepth, 70.0f, 20.0f, "%.2f %%"), true, true, true);
  _create("LowKillAttenuation", ranged(killDepth, 70.0f, 20.0f, "%.2f %%"), true, true, true);
  _create("MediumKillAttenuation", ranged(killDepth, 70.0f, 20.0f, "%.2f %%"), true, true, true);
  _create("LowEqFrequency", ranged(normalizeInRange(250.0f, 20.0f, 500.0f), 20.0f, 500.0f, "%.1f Hz"), true, true,
          true);
  _create("PhaserDepth", Velk::initialPercent(0.5f), true, true, true);
  _create("PhaserResonance", Velk::initialPercent(0.0f), true, true, true);
  _create("PhaserStereoDepth", Velk::initialPercent(0.4f), true, true, true);
  _create("PhaserSweep", Velk::initialPercent(1.0f), true, true, true);
  _create("ReverbRoomSize", Velk::initialPercent(0.5f), true, true, true);
  _create("ReverbWidth", Velk::initialPercent(0.5f), true, true, true);
  _create("DistortionBassEmphasis", Velk::initialSwitch(), true, true, true);
  _create("FlangerLowFeedbackLimit", Velk::initialPercent(0.2f), true, true, true);
  _create("FlangerHighFeedbackLimit", Velk::initialPercent(0.9f), true, true, true);
  _create("DualFilterBandWidthRatio", Velk::initialPercent(0.2f), true, true, true);
  _create("DualFilterResonanceRatio", Velk::initialPercent(0.4f), true, true, true);
}

void MasterControl::_createRecordingStates() {
  _record = _create("Record", Velk::initialSwitch(), true, false, false);
  // Nothing to record into until "RecordFile" names a file.
  Velk::setEditable(_record.get(), false);
  _recordFile = _create("RecordFile", Velk::initialText("SAVE..."), true, true, false);
  _recordName = _create("RecordName", Velk::initialText("SAVE..."), false, true, false);
  _recordTime = _create("RecordTime", Velk::initialText("00:00:00"), false, false, false);
}

void MasterControl::_createPreviewStates() {
  _trackPreviewPath = _create("TrackPreviewPath", Velk::initialText(""), true, true, false);
  _trackPreviewPosition =
      _create("TrackPreviewPosition", DoubleTranslator::createInitialState(0.0), false, true, false);
  _setTrackPreviewPosition = _create("SetTrackPreviewPosition", Velk::initialPercent(0.0f), true, false, false);
  _trackPreviewToCue = _create("TrackPreviewToCue", Velk::initialSwitch(), true, true, false);
}

void MasterControl::_linkSettingsPeers() {
  _capsLock = stateMap()->getProperty("/GUI/CapsLock");
  _mixerMode = _observe("/Engine/MixerMode");
  // Written by the audio sources when a track's metadata changed; read by the speed nodes and the panel.
  _create("ChangedMetaDataFile", Velk::initialText(""), false, false, false);
}

void MasterControl::setControllerDeviceHandler(ControllerDeviceHandlerInterface* handler) {
  _controllerDeviceHandler = handler;
}

// ---- the handlers ----------------------------------------------------------------------------------

bool MasterControl::_deckSettingsChanged(Property* property, int deck) {
  if (property != _trackPreviewToChannel[deck].get())
    return false;
  if (MasterSectionWrapper* master = _master())
    master->setTrackPreviewToChannel(deck, Velk::switchState(property));
  return true;
}

bool MasterControl::_settingsChanged(Property* property) {
  MasterSectionWrapper* master = _master();
  if (!master)
    return false;
  const bool on = Velk::switchState(property);
  if (property == _record.get()) {
    _recordChanged(*master, on);
  } else if (property == _recordFile.get()) {
    _recordFileChanged(*master);
  } else if (property == _trackPreviewPath.get()) {
    // The new file starts on no route and at its beginning.
    _previewRoutesOff();
    Velk::setControllerValue(_setTrackPreviewPosition.get(), 0.0f);
    master->setTrackPreviewPath(Velk::textOf(property).toUtf8().constData());
  } else if (property == _trackPreviewToCue.get()) {
    master->setTrackPreviewToChannel(0, on);
  } else if (property == _setTrackPreviewPosition.get()) {
    // The engine's own report of the position is not sent back to it.
    if (!_previewPositionEcho)
      master->setTrackPreviewPosition(Velk::controllerValue(property));
  } else if (property == _velkMode.get()) {
    // An external mixer's channels are the decks' outputs: with two decks, decks 3 and 4 have none
    // for the preview to go to.
    if (!on && _mixerMode->translator() && !Velk::switchState(_mixerMode.get()))
      for (int deck = 2; deck < kDeckCount; ++deck)
        if (Velk::switchState(_trackPreviewToChannel[deck].get()))
          Velk::setSwitch(_trackPreviewToChannel[deck].get(), false);
  } else if (property == _mixerMode.get()) {
    if (!property->translator())
      return true;  // the engine has not created it yet
    _previewRoutesOff();
    // An external mixer owns the deck channels: no automatic master deck then.
    if (!on)
      Velk::setSwitch(_autoMasterDeck.get(), false);
    Velk::setEditable(_autoMasterDeck.get(), on);
  } else {
    return false;
  }
  return true;
}

void MasterControl::_previewRoutesOff() {
  for (const ilx::RefPtr<Property>& route : _trackPreviewToChannel)
    if (Velk::switchState(route.get()))
      Velk::setSwitch(route.get(), false);
  if (Velk::switchState(_trackPreviewToCue.get()))
    Velk::setSwitch(_trackPreviewToCue.get(), false);
}

void MasterControl::_recordChanged(MasterSectionWrapper& master, bool on) {
  if (on == _lastRecordState)
    return;
  if (on && _recordPath.isEmpty()) {
    // No file named yet: the switch goes back off, and nothing records.
    Velk::setSwitch(_record.get(), false);
    return;
  }
  _lastRecordState = on;
  if (on) {
    const QString file = _nextTakeFile();
    Velk::setText(_recordName.get(), file);
    master.setRecordFile(file.toUtf8().constData());
  }
  master.setRecording(on);
}

QString MasterControl::_nextTakeFile() {
  // The first take after naming goes into the named file, which the user chose to replace; a later
  // take never replaces anything. A name is taken when anything has its bytes: the recorder writes a
  // name that is no valid UTF-8 under them.
  if (_firstTakePending || !Velk::pathExists(_recordPath)) {
    _firstTakePending = false;
    return _recordPath;
  }
  const int suffix = _recordPath.lastIndexOf(kRecordSuffix, -1, Qt::CaseInsensitive);
  const QString base = suffix < 0 ? _recordPath : _recordPath.left(suffix);
  for (int n = 1;; ++n) {
    const QString candidate = base + QString("%1").arg(n, 3, 10, QChar('0')) + kRecordSuffix;
    if (!Velk::pathExists(candidate))
      return candidate;
  }
}

void MasterControl::_recordFileChanged(MasterSectionWrapper& master) {
  const QString path = Velk::textOf(_recordFile.get());
  if (path.endsWith(kRecordSuffix, Qt::CaseInsensitive)) {
    // Naming a file deletes nothing: a file of that name is only replaced by the take recorded into it.
    _recordPath = path;
    _firstTakePending = true;
    Velk::setText(_recordName.get(), path);
    master.setRecordFile(path.toUtf8().constData());
    Velk::setEditable(_record.get(), true);
  } else {
    if (path != kNoRecordFile)
      Velk::setText(_recordFile.get(), kNoRecordFile);
    Velk::setEditable(_record.get(), false);
  }
  Velk::setText(_recordTime.get(), kZeroTime);
}

void MasterControl::_takeRecordingAbort(VelkTimer* timer) {
  if (!_recordingAborted.exchange(false))
    return;
  Velk::setSwitch(_record.get(), false);
  if (timer && !_incrementRepeat.held && !_decrementRepeat.held)
    timer->removeTimeReceiver(this);
}

// ---- notifications -----------------------------------------------------------------------------------

void MasterControl::recordingAborted() {
  _recordingAborted.store(true);
  if (VelkTimer* timer = _timer.get())
    timer->addTimeReceiver(this);
}

void MasterControl::recordingTimeChanged(unsigned frames) {
  MasterSectionWrapper* master = _master();
  const unsigned rate = master ? static_cast<unsigned>(master->sampleRate()) : 0;
  if (rate == 0)
    return;
  const unsigned seconds = frames / rate;
  const QString time = QString("%1:%2:%3")
                           .arg(seconds / 3600 % 24, 2, 10, QChar('0'))
                           .arg(seconds / 60 % 60, 2, 10, QChar('0'))
                           .arg(seconds % 60, 2, 10, QChar('0'));
  if (Velk::textOf(_recordTime.get()) != time)
    Velk::setText(_recordTime.get(), time);
}

void MasterControl::trackPreviewPositionChanged(double, double fraction) {
  if (ilx::RefPtr<DoubleTranslator> position =
          _trackPreviewPosition ? _trackPreviewPosition->translatorAs<DoubleTranslator>() : nullptr)
    position->setValue(fraction);
  _previewPositionEcho = true;
  Velk::setControllerValue(_setTrackPreviewPosition.get(), static_cast<float>(fraction));
  _previewPositionEcho = false;
}

void MasterControl::vstCapsLockTriggered(int on) {
  if (_capsLock && _capsLock->translator() && Velk::switchState(_capsLock.get()) != (on != 0))
    Velk::setSwitch(_capsLock.get(), on != 0);
}

void MasterControl::vstKeyTriggered(int pressed, int key, int code, int, int flag) {
  if (!_controllerDeviceHandler)
    return;
  const int32_t fields[] = {pressed != 0 ? kKeyPressed : kKeyReleased, key, code, 0, flag};
  char record[ControllerDeviceHandlerInterface::kKeyEventRecordSize];
  static_assert(sizeof fields == sizeof record, "five 32-bit fields");
  for (size_t i = 0; i < std::size(fields); ++i)
    qToLittleEndian<int32_t>(fields[i], record + i * sizeof(int32_t));
  _controllerDeviceHandler->processKeyEvent(record);
}
