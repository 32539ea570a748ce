/*
 * Turns incoming MIDI messages into changes of one target value in the state. Each handler checks
 * the message against the type, channel, index and conditions, scales its data to 0..1 and hands
 * it to _process(), which finds the target and acts by controller type. The MIDI settings live in
 * a state record: the setters and readXml() write to it, and _followRecord() copies it into the
 * members the handlers read. Auto-repeat and the jog's return to its earlier value depend on time,
 * so they run in updateTime(), and only while this object is registered with the timer.
 */
#include "engine/controllers/MIDIInputAssignment.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/state/translators/ControllerStateHeader.h"
#include "engine/controllers/AssignmentXml.h"
#include "engine/controllers/ControllerDevice.h"
#include "engine/controllers/MIDIDevice.h"

namespace {

using Record = MIDIInputAssignmentTranslator;

/// A button value above this is a press, anything else a release.
constexpr float kPressThreshold = 0.993f;
/// A countdown at or below this is stopped.
constexpr double kStopped = -100.0;
/// The time the first auto-repeat step waits after the press, in seconds.
constexpr double kFirstRepeatDelay = 0.2;
/// The time a used jog's target waits before it returns to its earlier value, in seconds.
constexpr double kJogResetDelay = 1.0;
/// The longest time between the two halves of a 14-bit control change, in seconds.
constexpr double kFineHalfWindow = 0.01;
/// 1/63 as a single-precision value: the step count's weight in a jog step.
constexpr float kJogCountUnit = 0.01587301678955555f;
/// 1/16383 as stored: the pitch wheel's scale.
constexpr float kPitchScale = 0.00006103888f;

// The words of the assignment file, indexed by the record's codes.
constexpr const char* kControllerTypeWords[] = {"Button",      "Fader",         "Relative",
                                                "MultiButton", "KeyboardRange", "OnOffSwitch"};
// The interaction counts only for a type D jog; _jog() ignores it for types A to C.
constexpr const char* kJogInteractionWords[] = {"RelativeChange", "SetDeckSpeed"};
constexpr const char* kInputTypeWords[] = {"Note",       "NoteRange",     "ControlChange",  "PitchWheel",
                                           "Aftertouch", "ProgramChange", "ChannelPressure"};
// The codes are ordered as well as named: _updateJogUnit() and _jog() compare them with <, so a
// new type placed between these would change which branch the others take.
constexpr const char* kJogTypeWords[] = {"A", "B", "C", "D"};

using AssignmentXml::codeOf;
using AssignmentXml::integerOf;
using AssignmentXml::numberOf;
using AssignmentXml::numberText;
using AssignmentXml::wordOf;

// The defaults let one call test one, two or three values, as zero is finite.
bool finite(float a, float b = 0.0f, float c = 0.0f) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

/// Sets v directly (source 1 skips soft takeover) or on behalf of source; never a value that is
/// not finite.
void setTo(const ControllerFace& target, float v, int source = 1) {
  if (std::isfinite(v))
    target->setValue(v, source, 0);
}

}  // namespace

// For a device that is not a MIDIDevice the dynamic_cast gives null. The assignment still handles
// messages, but _feedsBack() stays false and _absoluteSource() then uses the source id for every
// absolute control with soft takeover on.
MIDIInputAssignment::MIDIInputAssignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                                         ControllerDevice* device, VelkTimer* timer)
    : InputAssignment(deviceId, assignmentId, deviceName, stateMap, device),
      _timer(timer),
      _midiDevice(dynamic_cast<MIDIDevice*>(device)) {
  _updateJogUnit();
  if (!nodeProperty())
    return;
  // The initial state goes in before the observer is added, so this observer registration does not
  // report that change.
  nodeProperty()->setState(Record::createInitialState(), true);
  nodeProperty()->addObserver(this);
}

// The order matters: the timer lets go first, so that no tick reaches a half-destroyed object, and
// the observer is removed before the record is emptied, so that the emptying does not come back
// through stateChanged().
MIDIInputAssignment::~MIDIInputAssignment() {
  checkThread();
  if (_registeredWithTimer && _timer)
    _timer->removeTimeReceiver(this);
  // The panel shows that the control that drove the target has gone.
  if (_tellExpressionCopy)
    markTargetLabelGone();
  if (Property* node = nodeProperty()) {
    node->removeObserver(this);
    node->setState(State(), true);
  }
  if (ControllerFace current = currentTranslator(false))
    current->setShowSoft(false);
}

// The cast gives null when the property's translator is gone or of another kind. The setters and
// stateChanged() test for that, so the members then keep the last values copied.
void MIDIInputAssignment::translatorChanged(Property* property, Translator* translator) {
  InputAssignment::translatorChanged(property, translator);
  if (property == nodeProperty())
    _recordTranslator = dynamic_cast<Record*>(translator);
}

void MIDIInputAssignment::stateChanged(Property* property) {
  InputAssignment::stateChanged(property);
  if (property == nodeProperty() && _recordTranslator)
    _followRecord();
}

// Copies the record into the members, then brings everything derived from them up to date: the
// timer registration, the device's index, the jog unit and the target's label. The old match
// fields are saved first, because the comparison further down needs both sets.
void MIDIInputAssignment::_followRecord() {
  Record* record = _recordTranslator.get();
  const int oldType = _msgType, oldChannel = _msgChannel, oldIndex = _msgIndex, oldFine = _msgIndexFine,
            oldRange = _noteRange, oldControllerType = _controllerType;
  _controllerType = record->controllerType();
  _msgType = record->msgType();
  _msgIndex = record->msgIndex();
  _msgIndexFine = record->msgIndexFine();
  _msgChannel = record->msgChannel();
  _value1 = record->value1();
  _value2 = record->value2();
  _buttonInteractionType = record->buttonInteractionType();
  _jogInteractionType = record->jogInteractionType();
  _resolution = record->resolution();
  _fineResolution = record->fineResolution();
  _autoRepeat = record->autoRepeat();
  _invert = record->invert();
  _softTakeOver = record->softTakeOver();
  _jogAcceleration = record->jogAcceleration();
  _jogSensivity = record->jogSensivity();
  // With a sensitivity of zero every step in _jog() would come out as zero, so the copy has a
  // floor; the record itself keeps the value it was given.
  if (_jogSensivity < 0.01f)
    _jogSensivity = 0.01f;
  _jogType = record->jogType();
  _resetJogAfterUse = record->resetJogAfterUse();
  _noteRange = record->noteRange();
  _directFeedbackIndex = record->directFeedbackIndex();
  copyResetOnDeckSwitch(record->resetOnDeckSwitch());

  const bool needsTimer = (_resetJogAfterUse && _controllerType == Record::JogEncoder) ||
                          (_autoRepeat && _controllerType == Record::Button);
  // Acts only on a change of need, so each add is paired with one remove however often the record
  // changes. The destructor relies on the same flag.
  if (_timer && needsTimer != _registeredWithTimer) {
    if (needsTimer)
      _timer->addTimeReceiver(this);
    else
      _timer->removeTimeReceiver(this);
    _registeredWithTimer = needsTimer;
  }

  // The controller type decides whether the device merges the messages (relative steps never).
  const bool matchChanged = oldType != _msgType || oldChannel != _msgChannel || oldIndex != _msgIndex ||
                            oldFine != _msgIndexFine || oldRange != _noteRange || oldControllerType != _controllerType;
  // During setMessage() and readXml() the record changes field by field, and a rebuild here would
  // run for each of them on a half-written match.
  if (!_loading && matchChanged && device())
    device()->rebuildIndex();
  _updateJogUnit();

  _tellExpressionCopy = tellExpression();
  if (_tellExpressionCopy)
    labelTarget(tellExpressionLabel());
}

// Sets the base step that _jog() multiplies by the sensitivity. Types A and B count steps out of
// 63, so the unit is about 1/63; the later types use one step of a 7-bit position, or of a 14-bit
// one when a fine index is set. It depends on the controller type, the jog type and the fine
// index, so it must run after all three are copied.
void MIDIInputAssignment::_updateJogUnit() {
  if (_controllerType != Record::JogEncoder)
    _jogUnit = 0.01f;
  else if (_jogType < Record::TypeC)
    _jogUnit = 0.015873f;
  else
    _jogUnit = _msgIndexFine == -1 ? 1.0f / 128.0f : 1.0f / 16384.0f;
}

// ---- tell expression --------------------------------------------------------------------------

QString MIDIInputAssignment::noteName(int note) {
  // Note 60 gives "C3": 60 % 12 is 0 and 60 / 12 - 2 is 3. In C++ the remainder of a negative
  // number is negative, so 12 is added before the second remainder to keep the index inside the
  // table: -1 gives 11, not -1.
  static const char* const kNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  return QString(kNames[((note % 12) + 12) % 12]) + QString::number(note / 12 - 2);
}

// The prefix test is case-sensitive, but the removal that follows ignores case and takes out every
// occurrence of the text, not just the leading one.
QString MIDIInputAssignment::tellExpressionLabel() const {
  QString name = deviceName();
  if (name.startsWith("USB "))
    name.remove("USB ", Qt::CaseInsensitive);
  if (name.length() > 14)
    name = name.right(name.length() - 4) + "..";
  QString label = name + ": Ch " + QString::number(_msgChannel) + " ";
  if (_msgType == Record::Note)
    label += "- " + noteName(_msgIndex);
  else if (_msgType == Record::ControlChange)
    label += "- CC " + QString::number(_msgIndex);
  else
    label += "Idx " + QString::number(_msgIndex);
  return label;
}

void MIDIInputAssignment::markUnassigned() {
  checkThread();
  if (_tellExpressionCopy)
    labelTarget("Unassigned");
}

bool MIDIInputAssignment::hasTranslator(const Translator* translator) const {
  return _recordTranslator && translator && _recordTranslator.get() == translator;
}

// ---- messages ---------------------------------------------------------------------------------

bool MIDIInputAssignment::_channelMatches(int channel) const {
  // A channel of -1 accepts messages on every channel.
  return _msgChannel == -1 || _msgChannel == channel;
}

// The index must be a valid 7-bit data value; -1, which writeXml() leaves out of the file, turns
// feedback off.
bool MIDIInputAssignment::_feedsBack() const {
  return _midiDevice && _directFeedbackIndex >= 0 && _directFeedbackIndex <= 127;
}

// Returns true when the message was used. A single note counts as a full press, 1.0, whatever its
// velocity; a note range gives the note's place in the range. _lastNote is set only once the note
// is accepted, and handleNoteOff() uses it to recognise the matching release.
bool MIDIInputAssignment::handleNoteOn(int channel, int note, int velocity, double) {
  checkThread();
  _lastNote = -1;
  if (!_channelMatches(channel))
    return false;
  float x;
  if (_msgType == Record::Note) {
    if (note != _msgIndex || !conditionsMet())
      return false;
    x = 1.0f;
  } else if (_msgType == Record::NoteRange) {
    // In 64 bits: a range read from a file may reach the end of the int range.
    const int64_t offset = int64_t(note) - _msgIndex;
    // With a first note of 48 and a range of 25, notes 48 to 72 match: note 60 has offset 12 and
    // gives 12 / 24 = 0.5, and note 72 gives 1.
    if (offset < 0 || offset >= _noteRange || !conditionsMet())
      return false;
    // A range of one note gives its only note the top of the range, not 0/0.
    x = _noteRange > 1 ? float(double(offset) / double(int64_t(_noteRange) - 1)) : 1.0f;
  } else {
    return false;
  }
  _lastNote = note;
  _process(x);
  if (_feedsBack())
    _midiDevice->sendNoteOn(channel, _directFeedbackIndex, velocity);
  return true;
}

// Only a single-note assignment has a release; a note range ignores it and keeps the value set by
// the last note.
bool MIDIInputAssignment::handleNoteOff(int channel, int note, int, double) {
  checkThread();
  if (_msgType != Record::Note || !_channelMatches(channel) || note != _msgIndex)
    return false;
  // The release of a note whose press was accepted goes through even if the conditions have
  // changed since. Otherwise a button held across such a change would never be let go.
  if (!conditionsMet() && note != _lastNote)
    return false;
  if (note == _lastNote)
    _lastNote = -1;
  _process(0.0f);
  if (_feedsBack())
    _midiDevice->sendNoteOff(channel, _directFeedbackIndex);
  return true;
}

// Handles plain 7-bit controllers and 14-bit pairs. With a fine index set, the coarse half is only
// stored and nothing moves until the fine half arrives; the two are then joined into one value.
// Feedback is sent only for 7-bit messages.
bool MIDIInputAssignment::handleControlChange(int channel, int controller, int value, double time) {
  checkThread();
  // A value outside the 7 bits of MIDI data is no message of this kind.
  if (_msgType != Record::ControlChange || !_channelMatches(channel) || value < 0 || value > 127)
    return false;
  const bool fader = _controllerType == Record::FaderKnob;
  if (_msgIndexFine >= 0 && controller == _msgIndexFine) {
    if (!conditionsMet())
      return false;
    // A fine half without a coarse one, or more than 10 ms away from it, is dropped together with
    // the stored half, so that two unrelated messages are not joined.
    if (_pendingCoarse < 0 || std::abs(time - _pendingTime) > kFineHalfWindow) {
      _pendingCoarse = -1;
      _pendingTime = -1.0;
      return false;
    }
    // Coarse 64 and fine 0 give 8192. A fader maps both 8191 and 8192 to exactly 0.5, while 0
    // still gives 0 and 16383 gives 1; plain division would put 8192 slightly above the centre.
    const int v = _pendingCoarse * 128 + value;
    _pendingCoarse = -1;
    float x = float(v) / 16383.0f;
    if (fader)
      x = v < 8192 ? float(v - 8191) / 16382.0f + 0.5f : float(v - 8192) / 16382.0f + 0.5f;
    _process(x);
    return true;
  }
  if (controller != _msgIndex || !conditionsMet())
    return false;
  // True is returned although the target has not moved yet: the message belongs to this assignment
  // and waits for its other half.
  if (_msgIndexFine >= 0) {
    _pendingCoarse = value;
    _pendingTime = time;
    return true;
  }
  // A fader's 63 and 64 both give the centre.
  float x = float(value) / 127.0f;
  // Each half has 63 steps: 0 gives -63 / 126 + 0.5 = 0, and 127 gives 63 / 126 + 0.5 = 1. Other
  // controller types keep value / 127, which _jog() relies on to get the data value back.
  if (fader)
    x = value < 64 ? float(value - 63) / 126.0f + 0.5f : float(value - 64) / 126.0f + 0.5f;
  if (_feedsBack())
    _midiDevice->sendControlChange(channel, _directFeedbackIndex, value);
  _process(x);
  return true;
}

// A pitch wheel message has no index, so none is compared. For feedback the index only switches
// sending on; the wheel's value goes back on the same channel.
bool MIDIInputAssignment::handlePitchWheel(int channel, int value, double) {
  checkThread();
  if (_msgType != Record::PitchWheel || !_channelMatches(channel) || value < 0 || value > 16383 || !conditionsMet())
    return false;
  if (_feedsBack())
    _midiDevice->sendPitchWheel(channel, value);
  _process(float(value) * kPitchScale);
  return true;
}

// ---- processing -------------------------------------------------------------------------------

void MIDIInputAssignment::_process(float x) {
  // The release of a held button ends on the target its press chose, whatever deck the switch
  // selects now: choosing again would leave the first deck held.
  const bool endsHold =
      _controllerType == Record::Button && x <= kPressThreshold &&
      (_buttonInteractionType == AssignmentRecord::HoldAction || _buttonInteractionType == AssignmentRecord::HoldValue);
  ControllerFace target = currentTranslator(endsHold);
  // Without a target, or with one that cannot be edited, the value is dropped, but the handler
  // still reports the message as used.
  if (!target || !target->editable())
    return;
  switch (_controllerType) {
    case Record::Button:
      _button(target, x);
      break;
    case Record::FaderKnob:
    case Record::RadioButtons:
    case Record::KeyboardRange:
      _absolute(target, x);
      break;
    case Record::JogEncoder:
      _jog(target, x);
      break;
    case Record::OnOffSwitch:
      // The switch writes 0 or 1 directly and ignores the range limits. Exactly 0.5 counts as off,
      // and inverting swaps the two results.
      setTo(target, (x > 0.5f) != _invert ? 1.0f : 0.0f);
      break;
    default:
      break;
  }
}

float MIDIInputAssignment::_stepSize() const {
  return altActive() ? _fineResolution : _resolution;
}

// Steps a button's target once. The bound that the step moves towards comes first in the call, so
// incValue() and decValue() take the range limits in opposite order.
void MIDIInputAssignment::_step(const ControllerFace& target, bool up) {
  const float step = _stepSize();
  if (!finite(step, rangeMax(), rangeMin()))
    return;
  if (up)
    target->incValue(step, rangeMax(), rangeMin(), true);
  else
    target->decValue(step, rangeMin(), rangeMax(), true);
}

// applyInteraction() gets the first say and returns true when it has dealt with the button. What
// remains is stepping: IncValue steps up and anything else steps down, on the press only.
void MIDIInputAssignment::_button(const ControllerFace& target, float x) {
  // With a 7-bit control change only 127 is a press: 126 / 127 is about 0.992, just under the
  // threshold, and counts as a release.
  const bool press = x > kPressThreshold;
  if (applyInteraction(target, _buttonInteractionType, press, _value1, _value2, &_toggledToValue1))
    return;
  if (press) {
    _step(target, _buttonInteractionType == AssignmentRecord::IncValue);
    // The press has already stepped once; the countdown sets the delay before updateTime() adds
    // further steps.
    if (_autoRepeat)
      _repeatCountdown = kFirstRepeatDelay;
  } else if (_autoRepeat) {
    _repeatCountdown = kStopped;
  }
}

// While shift is active, any movement of the control resets the target and its position is
// ignored.
void MIDIInputAssignment::_absolute(const ControllerFace& target, float x) {
  if (shiftActive()) {
    target->resetToDefault();
    return;
  }
  const float v = _invert ? 1.0f - x : x;
  // The position is inverted before it is scaled, so the result stays within the range limits.
  // With limits 0.2 and 0.8, an inverted x of 0.25 becomes 0.75 and gives 0.2 + 0.75 * 0.6 = 0.65.
  const float y = rangeMin() + v * (rangeMax() - rangeMin());
  setTo(target, y, _absoluteSource());
}

// Picks the source that setTo() passes on. Source 1 applies the value at once, while the
// assignment's own id lets soft takeover work.
int MIDIInputAssignment::_absoluteSource() const {
  if (!_softTakeOver)
    return 1;
  if (!_midiDevice)
    return sourceId();
  // Of a controller's absolute controls only a fader takes over softly; while the controller sends
  // where its controls stand, those positions apply at once.
  if (_controllerType != Record::FaderKnob)
    return 1;
  return _midiDevice->isSynchronizing() ? sourceId() + ControllerState::ForceSourceBit : sourceId();
}

// Moves the target by a fraction of its own scale, so the same turn of a jog has a comparable
// effect on targets with different ranges: an amount of 0.25 on a range of 2 is a step of 0.5.
// Invert swaps the direction here, so the callers in _jog() need not look at it.
void MIDIInputAssignment::_jogMove(const ControllerFace& target, bool up, float amount) {
  float minimum, range;
  targetScale(target, &minimum, &range);
  const float step = amount * range;
  if (!finite(step, rangeMax(), rangeMin()))
    return;
  if (up != _invert)
    target->incValue(step, rangeMax(), rangeMin(), true);
  else
    target->decValue(step, rangeMin(), rangeMax(), true);
}

// Types A and B read a direction and a step count from the data value, type C compares positions,
// and type D reads the distance from the centre. Except for type D, the step is mixed from a fixed
// part and a part that grows with speed.
void MIDIInputAssignment::_jog(const ControllerFace& target, float x) {
  // Recovers the 7-bit data value from x. The added 0.5 rounds to the nearest integer; a plain
  // cast could turn 64.99999 into 64.
  const int c = int(x * 127.0f + 0.5f);
  const float h = _jogUnit * _jogSensivity;
  // Acceleration blends between a fixed step at 0 and one proportional to the count at 1. For type
  // A or B with sensitivity 1 and a count of 3, acceleration 0 gives 0.0159, 1 gives 0.0476 and
  // 0.5 gives 0.0317.
  auto g = [&](int n) { return h + (float(n) * _jogSensivity * kJogCountUnit - h) * _jogAcceleration; };
  if (_jogType < Record::TypeD && _resetJogAfterUse) {
    // The target's value is stored only at the start of a movement, when no countdown runs. Later
    // messages just restart the countdown; storing again would overwrite the value to return to
    // with one the jog has already changed.
    if (_jogResetCountdown <= kStopped)
      target->storeValue();
    _jogResetCountdown = kJogResetDelay;
  }
  switch (_jogType) {
    case Record::TypeA:
      if (c < 64)
        _jogMove(target, true, g(c));
      else
        _jogMove(target, false, g(127 - c));
      break;
    case Record::TypeB:
      if (c > 64)
        _jogMove(target, true, g(c - 64));
      else
        _jogMove(target, false, g(64 - c));
      break;
    case Record::TypeC: {
      // An absolute position that wraps around: the shorter way round is the move.
      if (_lastJogPosition < 0.0f) {
        // A negative last position means that none is known yet, so the first message only records
        // where the control stands. Moving on it would make the target jump.
        _lastJogPosition = x;
        return;
      }
      // Going from 0.98 to 0.02 gives -96, which is beyond half a turn, so 100 is added and the
      // move is 4 upwards.
      float u = (x - _lastJogPosition) * 100.0f;
      if (u > 50.0f)
        u -= 100.0f;
      else if (u < -50.0f)
        u += 100.0f;
      // An unchanged position gives u = 0 and must move nothing; the blend would otherwise still
      // add its fixed part.
      if (u > 0.0f)
        _jogMove(target, true, h + (u * _jogSensivity - h) * _jogAcceleration);
      else if (u < 0.0f)
        _jogMove(target, false, h + (-u * _jogSensivity - h) * _jogAcceleration);
      _lastJogPosition = x;
      break;
    }
    default:
      // Type D, a spring-loaded control centred at 0.5.
      if (_jogInteractionType == Record::Standard) {
        // The distance from the centre is doubled, so full deflection gives a step equal to the
        // sensitivity. With sensitivity 1, x = 0.75 moves the target up by half its range for each
        // message.
        const float step = 2.0f * (x - 0.5f) * _jogSensivity;
        if (step >= 0.0f)
          _jogMove(target, true, step);
        else
          _jogMove(target, false, -step);
      } else if (_jogInteractionType == Record::SetDeckSpeed) {
        // The position itself becomes the value, without the range limits, sensitivity or invert.
        setTo(target, x);
      }
      break;
  }
}

// Runs the two countdowns. Each lies above kStopped while it is active, so a value of zero or just
// below means expired, not stopped.
void MIDIInputAssignment::updateTime(double, double elapsed, VelkTimer*) {
  checkThread();
  if (_jogResetCountdown > kStopped) {
    _jogResetCountdown -= elapsed;
    if (_jogResetCountdown <= 0.0) {
      // Stopped before the recall, so the value is recalled once and the next jog move counts as
      // the start of a new movement.
      _jogResetCountdown = kStopped;
      if (ControllerFace current = currentTranslator(false))
        current->recallValue();
    }
  }
  if (_repeatCountdown > kStopped) {
    // Not restarted: after the first step every tick steps, until the release stops it.
    _repeatCountdown -= elapsed;
    // The interaction type is read again at each tick, as the record may have changed since the
    // press that started the countdown.
    const bool stepper =
        _buttonInteractionType == AssignmentRecord::IncValue || _buttonInteractionType == AssignmentRecord::DecValue;
    if (_repeatCountdown <= 0.0 && stepper) {
      if (ControllerFace current = currentTranslator(false))
        _step(current, _buttonInteractionType == AssignmentRecord::IncValue);
    }
  }
}

// ---- record setters ---------------------------------------------------------------------------

void MIDIInputAssignment::setMessage(int type, int index, int indexFine, int channel) {
  // The four fields are written as a group with _loading set, so _followRecord() does not rebuild
  // the device's index in between. Unlike readXml(), this method does not rebuild it at the end
  // either.
  checkThread();
  _loading = true;
  if (_recordTranslator) {
    _recordTranslator->setMsgType(type);
    _recordTranslator->setMsgIndex(index);
    _recordTranslator->setMsgChannel(channel);
    _recordTranslator->setMsgIndexFine(indexFine);
  }
  _updateJogUnit();
  _loading = false;
}

// A pitch wheel has no index, so 0 stands in for whatever the record holds; writeXml() and the
// index shift in readXml() follow the same rule.
int MIDIInputAssignment::matchIndex() const {
  return _msgType == Record::PitchWheel ? 0 : _msgIndex;
}

// Like the setters below, this writes to the record and leaves the member alone, which changes
// when the record reports back through stateChanged(). Without a record the call does nothing.
void MIDIInputAssignment::setControllerType(int type) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setControllerType(type);
}

void MIDIInputAssignment::setButtonInteractionType(int type) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setButtonInteractionType(type);
}

void MIDIInputAssignment::setDirectFeedbackIndex(int index) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setDirectFeedbackIndex(index);
}

void MIDIInputAssignment::setResolution(float resolution) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setResolution(resolution);
}

void MIDIInputAssignment::setAutoRepeat(bool on) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setAutoRepeat(on);
}

void MIDIInputAssignment::setLearn(bool on) {
  checkThread();
  if (_recordTranslator)
    _recordTranslator->setLearn(on);
}

// ---- the assignment file's element ------------------------------------------------------------

void MIDIInputAssignment::readXml(const StateXmlElement& element) {
  // Loads the element on top of the present settings: an absent attribute leaves its setting as it
  // was. _loading holds back the index rebuilds, and a single one follows at the end when all
  // match fields are in place.
  checkThread();
  _loading = true;
  Record* record = _recordTranslator.get();
  // Each attribute is applied only when present and not empty; every value passes through the
  // record, whose change comes back into the copies at once.
  auto apply = [&](const char* name, auto&& use) {
    const QString text = element.attribute(name);
    if (!text.isEmpty())
      use(text);
  };
  auto applyCode = [&](const char* name, const auto& words, void (Record::*set)(int)) {
    apply(name, [&](const QString& text) {
      // A negative code stands for a word that is not in the table; the setting then keeps its
      // value.
      const int code = codeOf(text, words);
      if (code >= 0 && record)
        (record->*set)(code);
    });
  };
  auto applyInteger = [&](const char* name, void (Record::*set)(int)) {
    apply(name, [&](const QString& text) {
      if (record)
        (record->*set)(integerOf(text));
    });
  };
  auto applyNumber = [&](const char* name, void (Record::*set)(float)) {
    apply(name, [&](const QString& text) {
      if (record)
        (record->*set)(numberOf(text));
    });
  };
  auto applyFlag = [&](const char* name, void (Record::*set)(bool), std::initializer_list<const char*> onWords) {
    apply(name, [&](const QString& text) {
      // Any other text that is not empty switches the flag off, so an unknown word is not the same
      // as a missing attribute.
      bool on = false;
      for (const char* word : onWords)
        on = on || text == QLatin1String(word);
      if (record)
        (record->*set)(on);
    });
  };
  // Several spellings are accepted, among them both that writeXml() uses: "On" for AutoRepeat and
  // "True" for Invert.
  const std::initializer_list<const char*> kOnWords = {"On", "true", "True"};

  apply("DestinationPath", [&](const QString& text) { setTargetPath(text); });
  apply("RangeMax", [&](const QString& text) { setRangeMax(numberOf(text)); });
  apply("RangeMin", [&](const QString& text) { setRangeMin(numberOf(text)); });
  applyCode("ControllerType", kControllerTypeWords, &Record::setControllerType);
  applyCode("ButtonInteraction", AssignmentXml::kInteractionWords, &Record::setButtonInteractionType);
  applyCode("JogInteraction", kJogInteractionWords, &Record::setJogInteractionType);
  applyCode("InputType", kInputTypeWords, &Record::setMsgType);
  applyInteger("InputIndex1", &Record::setMsgIndex);
  applyInteger("InputIndex2", &Record::setMsgIndexFine);
  applyInteger("InputChannel", &Record::setMsgChannel);
  applyInteger("DirectFeedbackIndex", &Record::setDirectFeedbackIndex);
  applyInteger("NoteRange", &Record::setNoteRange);
  applyCode("JogType", kJogTypeWords, &Record::setJogType);
  applyFlag("ResetAfterJogUse", &Record::setResetJogAfterUse, {"On"});
  applyFlag("AutoRepeat", &Record::setAutoRepeat, kOnWords);
  applyNumber("JogAcceleration", &Record::setJogAcceleration);
  applyNumber("JogSensivity", &Record::setJogSensivity);
  applyNumber("ButtonValue1", &Record::setValue1);
  applyNumber("ButtonValue2", &Record::setValue2);
  applyNumber("IncDecResolution", &Record::setResolution);
  applyNumber("IncDecFineResolution", &Record::setFineResolution);
  applyFlag("Invert", &Record::setInvert, kOnWords);
  // Tested the other way round from the other flags: everything except "Off" switches soft
  // takeover on.
  apply("SoftTakeOver", [&](const QString& text) {
    if (record)
      record->setSoftTakeOver(text != QLatin1String("Off"));
  });
  apply("ResetOnDeckSwitch", [&](const QString& text) { setResetOnDeckSwitch(text == QLatin1String("On")); });
  apply("TellExpression", [&](const QString& text) { setTellExpression(text == QLatin1String("True")); });
  apply("ConditionOperator", [&](const QString& text) { setOrCondition(text == QLatin1String("Or")); });
  apply("DeckSwitch", [&](const QString& text) {
    setDeckSwitch(text == QLatin1String("Left") ? 1 : text == QLatin1String("Right") ? 2 : 0);
  });

  AssignmentXml::readConditions(element, *this);

  // Shifts the index of a template assignment; a sum beyond the int range changes nothing.
  apply("ChangeIndex", [&](const QString& text) {
    // This must come after InputType and InputIndex1, since it reads the copies that those have
    // just updated. An index of 36 and a shift of 8 give 44; for a pitch wheel the sum starts from
    // 0. The addition is done in 64 bits, so it cannot overflow before the range check.
    const int64_t sum = int64_t(integerOf(text)) + (_msgType == Record::PitchWheel ? 0 : _msgIndex);
    if (record && sum >= std::numeric_limits<int>::min() && sum <= std::numeric_limits<int>::max())
      record->setMsgIndex(int(sum));
  });
  _loading = false;
  if (device())
    device()->rebuildIndex();
}

// Writes the settings as attributes and leaves out many that hold their usual value. As readXml()
// does not touch absent attributes, the values left out here must match those a new assignment
// starts with, or a saved file would load differently.
void MIDIInputAssignment::writeXml(StateXmlElement& element) {
  checkThread();
  auto put = [&](const char* name, const QString& value) {
    // Empty text is not written; readXml() would ignore it anyway.
    if (!value.isEmpty())
      element.attributes.emplace_back(name, value);
  };
  const bool button = _controllerType == Record::Button;
  const bool relative = _controllerType == Record::JogEncoder;
  put("DestinationPath", targetPath());
  if (rangeMax() != 1.0f)
    put("RangeMax", numberText(rangeMax()));
  if (rangeMin() != 0.0f)
    put("RangeMin", numberText(rangeMin()));
  put("ControllerType", wordOf(_controllerType, kControllerTypeWords));
  // The values and step sizes are written only for a button, the jog settings only for a relative
  // control, so the settings of another controller type are not kept in the file.
  if (button) {
    put("ButtonInteraction", wordOf(_buttonInteractionType, AssignmentXml::kInteractionWords));
    if (_value1 != 1.0f)
      put("ButtonValue1", numberText(_value1));
    if (_value2 != 0.0f)
      put("ButtonValue2", numberText(_value2));
    if (_resolution != 0.1f)
      put("IncDecResolution", numberText(_resolution));
    if (_fineResolution != 0.01f)
      put("IncDecFineResolution", numberText(_fineResolution));
  } else if (relative) {
    put("JogInteraction", wordOf(_jogInteractionType, kJogInteractionWords));
  }
  put("InputType", wordOf(_msgType, kInputTypeWords));
  put("InputIndex1", QString::number(_msgType == Record::PitchWheel ? 0 : _msgIndex));
  if (_msgIndexFine != -1)
    put("InputIndex2", QString::number(_msgIndexFine));
  put("InputChannel", QString::number(_msgChannel));
  if (_directFeedbackIndex != -1)
    put("DirectFeedbackIndex", QString::number(_directFeedbackIndex));
  if (_msgType == Record::NoteRange)
    put("NoteRange", QString::number(_noteRange));
  if (relative) {
    put("JogType", wordOf(_jogType, kJogTypeWords));
    if (_resetJogAfterUse)
      put("ResetAfterJogUse", "On");
    put("JogSensivity", numberText(_jogSensivity));
    put("JogAcceleration", numberText(_jogAcceleration));
  }
  if (_autoRepeat)
    put("AutoRepeat", "On");
  if (_invert)
    put("Invert", "True");
  // Left out for a button, whose path through _process() does not reach _absoluteSource(), where
  // the setting is read.
  if (!_softTakeOver && !button)
    put("SoftTakeOver", "Off");
  if (resetOnDeckSwitch())
    put("ResetOnDeckSwitch", "On");
  if (orCondition())
    put("ConditionOperator", "Or");
  if (tellExpression())
    put("TellExpression", "True");
  // Any value other than 1 or 2 is left out, matching the 0 that readXml() sets for an unknown
  // word.
  if (deckSwitch() == 1 || deckSwitch() == 2)
    put("DeckSwitch", deckSwitch() == 1 ? "Left" : "Right");
  AssignmentXml::writeConditions(*this, element);
}
