/*
 * Turns changes of a source into MIDI messages to a controller. A change reaches _sourceChanged
 * directly or, from the real-time thread, by way of the _marked fields and sendMarked; _handle
 * then picks by mode between showing the value (_show, _sendValue) and a short pulse
 * (_startPulse). updateTime ends pulses and sends the on and off phases of a blink. _lock guards
 * the settings, the shown source and the blink and pulse state these steps share. The settings are
 * a copy of the node's record: setters write the record, and _followRecord brings the change back.
 */
#include "engine/controllers/MIDIOutputAssignment.h"

#include <algorithm>
#include <cmath>

#include "engine/controllers/AssignmentXml.h"
#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/TranslatorAbi.h"

namespace {

using OutputRecord = MIDIOutputAssignmentTranslator;

constexpr const char* kModeWords[] = {"ShowValue", "ShowActionTriggered", "ShowValueIncremented",
                                      "ShowValueDecremented", "ShowValueReset"};
constexpr const char* kTypeWords[] = {"NoteVelocity", "NoteOnNoteOff", "NoteOnRange",    "ControlChange",
                                      "PitchWheel",   "Text",          "Number",         "Time",
                                      "Aftertouch",   "ProgramChange", "ChannelPressure"};
/// A set value above this fires the action pulse.
constexpr float kTriggerThreshold = 0.99f;

/// x truncated into 0..maximum; 0 for a value that is not a number.
int dataByte(double x, int maximum) {
  if (!(x >= 0.0))
    return 0;
  return x >= maximum ? maximum : int(x);
}

/// x rounded (0.5 added before truncation) into 0..127.
int rounded(double x) {
  // 0.5 gives 63.5 + 0.5 = 64, where dataByte(0.5 * 127) alone would give 63.
  return dataByte(x * 127.0 + 0.5, 127);
}

/// What a source change carries, read from its value face.
struct Change {
  Property* source = nullptr;
  int kind = -1;  // -1: the source has no value face
  float value = 0.0f;
  bool flashing = false;
};

Change changeOf(Property* source) {
  Change change;
  change.source = source;
  if (OutputAssignment::ControllerSource face = OutputAssignment::ControllerSource::of(source)) {
    change.kind = face->changeKind();
    change.value = face->value();
    change.flashing = face->flashing();
  }
  return change;
}

}  // namespace

MIDIOutputAssignment::MIDIOutputAssignment(int deviceId, int assignmentId, const QString& deviceName,
                                           StateMap* stateMap, MIDIDevice* device, VelkTimer* timer)
    : OutputAssignment(deviceId, assignmentId, deviceName, stateMap, device, timer), _device(device), _timer(timer) {
  if (Property* node = nodeProperty()) {
    node->setState(OutputRecord::createInitialState(), true);
    node->addObserver(this);
  }
}

MIDIOutputAssignment::~MIDIOutputAssignment() {
  checkThread();
  // Sources may be set on other threads: their notifications end before the members they use go.
  stopObservingSources();
  if (_timer)
    _timer->removeTimeReceiver(this);
  if (Property* node = nodeProperty()) {
    node->removeObserver(this);
    node->setState(State(), true);
  }
}

void MIDIOutputAssignment::translatorChanged(Property* property, Translator* translator) {
  OutputAssignment::translatorChanged(property, translator);
  if (property == nodeProperty())
    _recordTranslator = dynamic_cast<OutputRecord*>(translator);
}

void MIDIOutputAssignment::stateChanged(Property* property) {
  if (!isSourceNotification(property)) {
    OutputAssignment::stateChanged(property);
    if (property == nodeProperty() && _recordTranslator)
      _followRecord();
    return;
  }
  StateMap* map = stateMap();
  if (map && std::this_thread::get_id() == map->realTimeThread()) {
    // No lock, no allocation: the worker sends what is stored here.
    const Change change = changeOf(property);
    _markedSource.store(change.source, std::memory_order_relaxed);
    _markedKind.store(change.kind, std::memory_order_relaxed);
    _markedValue.store(change.value, std::memory_order_relaxed);
    _markedFlashing.store(change.flashing, std::memory_order_relaxed);
    // Stored last with release: it pairs with the acquire in sendMarked, so a worker that sees the
    // mark also sees the four fields. A second change before the worker runs overwrites the first.
    _marked.store(true, std::memory_order_release);
    return;
  }
  // readXml sets the source before it has read the message settings, so a notification during that
  // step would go out with the old type and number.
  if (_attachingSource)
    return;
  const Change change = changeOf(property);
  std::lock_guard<std::mutex> guard(_lock);
  _sourceChanged(change.source, change.kind, change.value, change.flashing);
}

// Detaches in the same order as the destructor but leaves the record in the node, which the
// destructor empties.
void MIDIOutputAssignment::abandon() {
  checkThread();
  stopObservingSources();
  if (_timer)
    _timer->removeTimeReceiver(this);
  if (Property* node = nodeProperty())
    node->removeObserver(this);
}

void MIDIOutputAssignment::sendMarked() {
  // The mark is taken before the fields are read, so a change stored in between sets it again and
  // is handled by the next call.
  if (!_marked.exchange(false, std::memory_order_acquire))
    return;
  std::lock_guard<std::mutex> guard(_lock);
  _sourceChanged(_markedSource.load(std::memory_order_relaxed), _markedKind.load(std::memory_order_relaxed),
                 _markedValue.load(std::memory_order_relaxed), _markedFlashing.load(std::memory_order_relaxed));
}

// Needs _lock held. A Time output ignores the change kind and sends what the time face shows now;
// a text source without a value face goes through as value 1, since _sendValue fetches the text
// from _shownSource itself.
void MIDIOutputAssignment::_sourceChanged(Property* source, int changeKind, float value, bool flashing) {
  auto seenFlashing = [&](bool on) {
    if (!on)
      return;
    _sourceSeenFlashing = true;
    // The later on and off phases of a blink are sent by updateTime alone, so a flashing change
    // has to bring the timer in.
    _registerWithTimer();
  };
  _shownSource = source;
  if (changeKind >= 0 && _settings.msgType != Time) {
    seenFlashing(flashing);
    switch (changeKind) {
      case 0:
        _handle(Step::Set, value, flashing);
        break;
      case 1:
        _handle(Step::Up, value, flashing);
        break;
      case 2:
        _handle(Step::Down, value, flashing);
        break;
      case 3:
        _handle(Step::Reset, value, flashing);
        break;
      default:  // a change of the flashing flag alone shows from the next change on
        break;
    }
  } else if (_settings.msgType == Time) {
    if (TimeSource time = TimeSource::of(source)) {
      const bool timeFlashing = time->flashing();
      seenFlashing(timeFlashing);
      _handle(Step::Set, 1.0f, timeFlashing);
    }
  } else if (_settings.msgType == Text && StringSource::of(source)) {
    _handle(Step::Set, 1.0f, false);
  }
}

void MIDIOutputAssignment::refresh() {
  checkThread();
  // Conditions, flash entry and shown source are brought up to date before the base class call, so
  // whatever that call sends uses them. The lock is let go first because sourceValueChanged,
  // sourceValueStepped and sourceValueReset take the same non-recursive mutex.
  _conditionsHold.store(conditionsMet(), std::memory_order_relaxed);
  _updateFlashEntry();
  {
    std::lock_guard<std::mutex> guard(_lock);
    _shownSource = selectedSource();
  }
  OutputAssignment::refresh();
}

void MIDIOutputAssignment::sourceValueChanged(float value, bool flashing) {
  checkThread();
  std::lock_guard<std::mutex> guard(_lock);
  _handle(Step::Set, value, flashing);
}

void MIDIOutputAssignment::sourceValueStepped(bool up, float value, bool flashing) {
  checkThread();
  std::lock_guard<std::mutex> guard(_lock);
  _handle(up ? Step::Up : Step::Down, value, flashing);
}

void MIDIOutputAssignment::sourceValueReset(float value, bool flashing) {
  checkThread();
  std::lock_guard<std::mutex> guard(_lock);
  _handle(Step::Reset, value, flashing);
}

// Needs _lock held. Decides by mode whether a change is shown as a value or fires a pulse; while
// the conditions fail it sends nothing and leaves a running blink to updateTime.
void MIDIOutputAssignment::_handle(Step step, float value, bool flashing) {
  if (!_conditionsHold.load(std::memory_order_relaxed))
    return;
  // With invert, 0.2 is shown as 0.8, and ShowActionTriggered then fires for source values below
  // about 0.01.
  const float v = _settings.invert ? 1.0f - value : value;
  const int mode = _settings.mode;
  switch (step) {
    case Step::Set:
      if (mode == ShowValue) {
        _show(v, flashing, _sourceSeenFlashing);
      } else if (mode == ShowActionTriggered && v > kTriggerThreshold) {
        _flashActive = false;
        _startPulse();
      }
      break;
    case Step::Up:
    case Step::Down:
      if (mode == ShowValue) {
        _show(v, flashing, true);
      } else {
        _flashActive = false;
        if ((mode == ShowValueIncremented && step == Step::Up) || (mode == ShowValueDecremented && step == Step::Down))
          _startPulse();
      }
      break;
    case Step::Reset:
      if (mode == ShowValue) {
        _show(v, flashing, true);
      } else {
        _flashActive = false;
        if (mode == ShowValueReset)
          _startPulse();
      }
      break;
  }
}

// Needs _lock held. Sends a steady value at once; a flashing one follows the beat and stays in
// _heldValue for the next lit phase.
void MIDIOutputAssignment::_show(float v, bool flashing, bool holdApplies) {
  if (!flashing || !_flashEntry) {
    _sendValue(v, false);
    _flashActive = false;
    return;
  }
  // In the dark phase of a running blink the new value waits: sending it now would light the
  // output early.
  if (holdApplies && _flashActive && !_lit) {
    _heldValue = v;
    return;
  }
  // A blink joins the current beat phase: with the beat off, zero goes out now and v waits until a
  // tick lights it.
  const bool on = _flashEntry->isBeatFlashOn();
  _sendValue(on ? v : 0.0f, !on);
  _heldValue = v;
  _flashActive = true;
  _lit = true;
}

// Needs _lock held. For Text, Number and Time, 0 would be a real reading rather than darkness, so
// they go by blank and ignore v.
void MIDIOutputAssignment::_sendValue(float v, bool blank) {
  if (!_device)
    return;
  const Settings& s = _settings;
  switch (s.msgType) {
    case NoteVelocity:
      _device->sendNoteOn(s.msgChannel, s.msgIndex, rounded(v));
      break;
    case NoteOnNoteOff:
      if (v > 0.5f)
        _device->sendNoteOn(s.msgChannel, s.msgIndex, 127);
      else
        _device->sendNoteOff(s.msgChannel, s.msgIndex);
      break;
    case NoteOnRange: {
      // Index 36 with range 12 and v 0.5 gives 36 + 5 = note 41, and v 1 gives note 47. A range of
      // at least 1 keeps the largest offset from going negative.
      const int range = std::max(1, s.noteRange);
      _device->sendNoteOn(s.msgChannel, s.msgIndex + dataByte(double(range - 1) * v, range - 1), 127);
      break;
    }
    case ControlChange:
      // Limits of 0.2 and 0.6 turn v 0.5 into 0.4, sent as 51. A minValue above maxValue reverses
      // the direction.
      _device->sendControlChange(s.msgChannel, s.msgIndex, rounded(s.minValue + v * (s.maxValue - s.minValue)));
      break;
    case PitchWheel:
      _device->sendPitchWheel(s.msgChannel, dataByte(double(v) * 16383.0, 16383));
      break;
    case Aftertouch:
      _device->sendAftertouch(s.msgChannel, s.msgIndex, dataByte(double(v) * 127.0, 127));
      break;
    case ProgramChange:
      _device->sendProgramChange(s.msgChannel, dataByte(double(v) * 127.0, 127));
      break;
    case ChannelPressure:
      _device->sendChannelPressure(s.msgChannel, dataByte(double(v) * 127.0, 127));
      break;
    case Text:
      _device->setText(s.msgChannel, s.msgIndex, _shownText(blank).toUtf8().constData());
      break;
    case Number:
      if (blank) {
        _device->setNumber(s.msgChannel, s.msgIndex, float(Velk::kTranslatorBlank));
      } else if (ControllerSource face = ControllerSource::of(_shownSource.get())) {
        // Taken from the face rather than from v, so neither invert nor the value limits affect
        // the number.
        _device->setNumber(s.msgChannel, s.msgIndex, face->unnormalizedValue());
      }
      break;
    case Time:
      if (blank) {
        _device->setTime(s.msgChannel, s.msgIndex, Velk::kTranslatorBlank, 0, 0, 0);
      } else if (TimeSource face = TimeSource::of(_shownSource.get())) {
        uint8_t fields[4] = {};
        face->time(fields[0], fields[1], fields[2], fields[3]);
        _device->setTime(s.msgChannel, s.msgIndex, fields[0], fields[1], fields[2], fields[3]);
      }
      break;
    default:
      break;
  }
}

// The string face wins when a source has both faces. Blank, or a source with neither, gives an
// empty text.
QString MIDIOutputAssignment::_shownText(bool blank) const {
  if (blank)
    return QString();
  Property* source = _shownSource.get();
  if (StringSource text = StringSource::of(source))
    return text->string();
  if (ControllerSource value = ControllerSource::of(source))
    return value->string();
  return QString();
}

// Needs _lock held. Sends the on message and starts the countdown that updateTime ends through
// _endPulse. Text, Number and Time have no pulse, so for them the countdown is left alone.
void MIDIOutputAssignment::_startPulse() {
  const Settings& s = _settings;
  bool started = _device != nullptr;
  if (_device) {
    switch (s.msgType) {
      case NoteVelocity:
        _device->sendNoteOn(s.msgChannel, s.msgIndex, rounded(s.maxValue));
        break;
      case NoteOnNoteOff:
        _device->sendNoteOn(s.msgChannel, s.msgIndex, 127);
        break;
      case NoteOnRange:
        // The pulse goes to the top note of the range and _endPulse back to its first: with index
        // 36 and range 12, note 47 and then note 36.
        _device->sendNoteOn(s.msgChannel, s.msgIndex + std::max(0, s.noteRange - 1), 127);
        break;
      case ControlChange:
        _device->sendControlChange(s.msgChannel, s.msgIndex, rounded(s.maxValue));
        break;
      case PitchWheel:
        _device->sendPitchWheel(s.msgChannel, 16383);
        break;
      case Aftertouch:
        _device->sendAftertouch(s.msgChannel, s.msgIndex, 127);
        break;
      case ProgramChange:
        _device->sendProgramChange(s.msgChannel, 127);
        break;
      case ChannelPressure:
        _device->sendChannelPressure(s.msgChannel, 127);
        break;
      default:
        started = false;
        break;
    }
  }
  // A pulse fired during another sets the countdown anew, so the output stays on for the full
  // length after the last one.
  if (started)
    _pulseRemaining = s.pulseLength;
}

// Needs _lock held. Notes and control changes get a closing message; for the kinds that fall to
// default nothing more is sent when the pulse ends.
void MIDIOutputAssignment::_endPulse() {
  const Settings& s = _settings;
  if (!_device)
    return;
  switch (s.msgType) {
    case NoteVelocity:
      _device->sendNoteOn(s.msgChannel, s.msgIndex, rounded(s.minValue));
      break;
    case NoteOnNoteOff:
      _device->sendNoteOff(s.msgChannel, s.msgIndex);
      break;
    case NoteOnRange:
      _device->sendNoteOn(s.msgChannel, s.msgIndex, 127);
      break;
    case ControlChange:
      _device->sendControlChange(s.msgChannel, s.msgIndex, rounded(s.minValue));
      break;
    default:
      break;
  }
}

void MIDIOutputAssignment::updateTime(double, double elapsed, VelkTimer*) {
  std::lock_guard<std::mutex> guard(_lock);
  if (_pulseRemaining > kNoPulse) {
    // A length of 0.1 with ticks of 0.04 leaves 0.06, then 0.02, then -0.02, so the pulse ends on
    // the third tick. kNoPulse then keeps the end from being sent twice.
    _pulseRemaining -= elapsed;
    if (_pulseRemaining <= 0.0) {
      _pulseRemaining = kNoPulse;
      _endPulse();
    }
  }
  if (!_flashActive)
    return;
  if (!_flashEntry) {
    _flashActive = false;
    return;
  }
  const bool on = _flashEntry->isBeatFlashOn();
  if (on == _lastBeatOn)
    return;
  // _lit takes the phase that has just ended: from on to off it is true and darkness is sent, from
  // off to on it is false and the held value is sent.
  _lit = _lastBeatOn;
  _lastBeatOn = on;
  // Failed conditions do not cut a lit phase short: the next edge first sends the dark state, and
  // the edge after it ends the blink here.
  if (!_conditionsHold.load(std::memory_order_relaxed) && !_lit) {
    _flashActive = false;  // flashing stops dark
  } else if (_lit) {
    _sendValue(0.0f, true);
    _lit = false;
  } else {
    _sendValue(_heldValue, false);
    _lit = true;
  }
}

void MIDIOutputAssignment::_registerWithTimer() {
  if (_registeredWithTimer || !_timer)
    return;
  _registeredWithTimer = true;
  _timer->addTimeReceiver(this);
}

void MIDIOutputAssignment::_updateFlashEntry() {
  ilx::RefPtr<VelkTimer::BeatFlash> entry;
  bool beatSpeed = false;
  {
    // The lock is held for the copy and again for the store, not during the timer lookups, so
    // source changes on other threads do not wait for them.
    std::lock_guard<std::mutex> guard(_lock);
    beatSpeed = _settings.flashInBeatSpeed;
  }
  if (!_timer)
    entry = nullptr;
  else if (!beatSpeed)
    entry = _timer->flashSourceForPath(QString(), -1);
  else if (selectedDeck() >= 0 && !_lastSourcePath.isEmpty())
    entry = _timer->flashSourceForPath(_lastSourcePath, selectedDeck());
  else
    entry = beatEntry();
  std::lock_guard<std::mutex> guard(_lock);
  _flashEntry = entry;
}

void MIDIOutputAssignment::_followRecord() {
  OutputRecord* record = _recordTranslator.get();
  Settings next;
  next.msgType = record->msgType();
  next.msgChannel = std::max(1, record->msgChannel());
  next.msgIndex = record->msgIndex();
  next.mode = record->mode();
  // Only the notes from the index up exist: a range from a file may reach far past them, up to the
  // int range, where the sent note would wrap.
  next.noteRange = std::clamp(record->noteRange(), 1, 128 - std::clamp(next.msgIndex, 0, 127));
  next.minValue = record->minValue();
  next.maxValue = record->maxValue();
  next.pulseLength = record->pulseLength();
  next.invert = record->invert();
  next.flashInBeatSpeed = record->flashInBeatSpeed();
  bool messageChanged = false;
  {
    std::lock_guard<std::mutex> guard(_lock);
    // A new type, channel or number addresses another output of the controller, which has to be
    // sent the value; the other settings cause no refresh here.
    messageChanged = next.msgType != _settings.msgType || next.msgChannel != _settings.msgChannel ||
                     next.msgIndex != _settings.msgIndex;
    _settings = next;
    // Pulse modes need ticks even if the source never flashes, since updateTime ends the pulse.
    if (next.mode > 0)
      _registerWithTimer();
    _flashActive = false;
  }
  _conditionsHold.store(conditionsMet(), std::memory_order_relaxed);

  // A new source picks a type that can show it.
  const QString path = sourcePath();
  int wanted = -1;
  if (path != _lastSourcePath && _timer) {
    // Remembered before setMsgType below calls back into this method, which then finds the path
    // unchanged and does not choose again. _updateFlashEntry also reads it.
    _lastSourcePath = path;
    Property* source = selectedSource();
    // A time source keeps Time or Text and otherwise becomes Time; a plain value source set to
    // NoteOnNoteOff becomes ControlChange.
    if (TimeSource::of(source) && next.msgType != Time && next.msgType != Text)
      wanted = Time;
    else if (!TimeSource::of(source) && StringSource::of(source) && next.msgType != Text)
      wanted = Text;
    else if (!TimeSource::of(source) && !StringSource::of(source) && ControllerSource::of(source) &&
             next.msgType != Time && next.msgType != ControlChange)
      wanted = ControlChange;
  }
  _updateFlashEntry();
  if (wanted >= 0) {
    record->setMsgType(wanted);  // comes back at once, and refreshes there
    return;
  }
  if (messageChanged && !_suppressRefresh)
    refresh();
}

// ---- settings ----------------------------------------------------------------------------------

void MIDIOutputAssignment::setMode(int mode) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setMode(mode);
}

void MIDIOutputAssignment::setMessage(int type, int index, int channel) {
  checkThread();
  if (!_recordTranslator)
    return;
  _recordTranslator->setMsgChannel(std::max(1, channel));
  _recordTranslator->setMsgType(type);
  _recordTranslator->setMsgIndex(index);
}

int MIDIOutputAssignment::msgType() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _settings.msgType;
}

int MIDIOutputAssignment::msgChannel() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _settings.msgChannel;
}

int MIDIOutputAssignment::msgIndex() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _settings.msgIndex;
}

int MIDIOutputAssignment::noteRange() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _settings.noteRange;
}

// ---- the assignment file's element ------------------------------------------------------------

void MIDIOutputAssignment::readXml(const StateXmlElement& element) {
  checkThread();
  using AssignmentXml::codeOf;
  using AssignmentXml::integerOf;
  using AssignmentXml::numberOf;
  OutputRecord* record = _recordTranslator.get();
  if (!record)
    return;
  auto text = [&](const char* name) { return element.attribute(name); };
  auto present = [&](const char* name) { return !element.attribute(name).isEmpty(); };

  // The source comes before the message: a new path can make _followRecord pick a type, and the
  // type from the file has to win.
  if (present("SourcePath")) {
    _attachingSource = true;
    setSourcePath(text("SourcePath"));
    _attachingSource = false;
  }
  if (present("Mode")) {
    const int mode =
        text("Mode") == QLatin1String("ShowValueOn") ? int(ShowActionTriggered) : codeOf(text("Mode"), kModeWords);
    if (mode >= 0)
      record->setMode(mode);
  }
  // Holds back the refresh while type and channel are new but the index is still the old one, so
  // _followRecord sends nothing to a mixed address.
  _suppressRefresh = true;
  const int type = codeOf(text("OutputType"), kTypeWords);
  // An absent or unknown type becomes NoteOnNoteOff, and an absent range becomes 12, so these two
  // do not keep the record's earlier values.
  record->setMsgType(type >= 0 ? type : int(NoteOnNoteOff));
  record->setMsgChannel(std::max(1, integerOf(text("OutputChannel"))));
  record->setNoteRange(present("NoteRange") ? integerOf(text("NoteRange")) : 12);
  _suppressRefresh = false;
  {
    std::lock_guard<std::mutex> guard(_lock);
    _settings.msgIndex = -1;  // the index below always counts as a change and sends the loaded output
  }
  // A set-up element read over an output made from a definition keeps the definition's index
  // unless it names one.
  const int index = element.attribute("OutputIndex").isNull() ? record->msgIndex() : integerOf(text("OutputIndex"));
  record->setMsgIndex(index >= 0 && index <= 127 ? index : 0);
  if (present("Invert"))
    record->setInvert(text("Invert") == QLatin1String("True") || text("Invert") == QLatin1String("On"));
  // Unlike Invert, which needs True or On, words other than Off and false count as on here.
  if (present("FlashInBeatSpeed"))
    record->setFlashInBeatSpeed(text("FlashInBeatSpeed") != QLatin1String("Off") &&
                                text("FlashInBeatSpeed") != QLatin1String("false"));
  if (present("PulseLength"))
    record->setPulseLength(numberOf(text("PulseLength")));
  if (present("MaxValue"))
    record->setMaxValue(numberOf(text("MaxValue")));
  if (present("MinValue"))
    record->setMinValue(numberOf(text("MinValue")));
  // A null attribute is missing and keeps the present setting; an empty one is there and clears
  // the or condition.
  if (!element.attribute("ConditionOperator").isNull())
    setOrCondition(text("ConditionOperator") == QLatin1String("Or"));
  if (!element.attribute("DeckSwitch").isNull()) {
    const QString deck = text("DeckSwitch");
    setDeckSwitch(deck == QLatin1String("Left") ? 1 : deck == QLatin1String("Right") ? 2 : 0);
  }
  AssignmentXml::readConditions(element, *this);
}

void MIDIOutputAssignment::writeXml(StateXmlElement& element) {
  checkThread();
  using AssignmentXml::numberText;
  using AssignmentXml::wordOf;
  Settings s;
  {
    std::lock_guard<std::mutex> guard(_lock);
    s = _settings;
  }
  auto put = [&](const char* name, const QString& value) { element.attributes.emplace_back(name, value); };
  if (!sourcePath().isEmpty())
    put("SourcePath", sourcePath());
  put("Mode", wordOf(s.mode, kModeWords));
  put("OutputType", wordOf(s.msgType, kTypeWords));
  put("OutputIndex", QString::number(s.msgIndex));
  put("OutputChannel", QString::number(s.msgChannel));
  if (s.msgType == NoteOnRange)
    put("NoteRange", QString::number(s.noteRange));
  if (s.invert)
    put("Invert", "True");
  if (!s.flashInBeatSpeed)
    put("FlashInBeatSpeed", "Off");
  // readXml keeps the record's value for an attribute left out here, so the numbers compared with
  // must stay equal to those a new record starts with.
  if ((s.mode != ShowValue || s.flashInBeatSpeed) && s.pulseLength != 0.1f)
    put("PulseLength", numberText(s.pulseLength));
  if (s.maxValue != 1.0f)
    put("MaxValue", numberText(s.maxValue));
  if (s.minValue != 0.0f)
    put("MinValue", numberText(s.minValue));
  if (orCondition())
    put("ConditionOperator", "Or");
  if (deckSwitch() == 1 || deckSwitch() == 2)
    put("DeckSwitch", deckSwitch() == 1 ? "Left" : "Right");
  AssignmentXml::writeConditions(*this, element);
}
