/*
 * Coordinates learning across the controller devices. The panel writes paths into the properties
 * created here, and stateChanged turns them into calls on the registered devices. A normal learn
 * and a snapshot learn keep separate flags and paths but draw their numbers from one counter.
 * Ending a learn uses the same route: the stop methods clear the properties, and the empty text
 * comes back through stateChanged. The last two methods serve a learned assignment, choosing its
 * feedback output and its deck switch.
 */
#include "engine/controllers/AssignmentLearner.h"

#include <algorithm>

#include "common/assert/EngineAssert.h"
#include "common/state/StateMap.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "common/state/translators/IntegerTranslator.h"
#include "common/state/translators/MIDIInputAssignmentTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "engine/controllers/ControllerDevice.h"
#include "engine/controllers/DeckSwitches.h"
#include "engine/controllers/MIDIInputAssignment.h"
#include "engine/controllers/MIDIOutputAssignment.h"

namespace {

// stateChanged passes the position in this list to the devices as the button type, and stopLearn
// selects Normal by index, so the order carries meaning.
const QStringList kButtonTypes{"Normal", "Inc", "Dec", "IncDecViaShift", "DecIncViaShift"};
// The position is the learn mode given to the devices; position 1 has to stay equal to
// kContinuousOnly.
constexpr const char* kLearnPathNames[] = {"LearnPath", "LearnPathOnlyContValue", "LearnPathOnlyOnOffValue"};
constexpr const char* kDedicatedNames[] = {"LearnToDedicatedAssignment", "LearnKeyToDedicatedAssignment",
                                           "LearnCodeToDedicatedAssignment"};
constexpr int kContinuousOnly = 1;

QString learnerTextOf(const Property* property) {
  return property ? StringTranslator::stringOf(property->state()) : QString();
}

void learnerSetText(Property* property, const QString& text) {
  // A null property, or one without a string translator, is passed over without a report.
  if (ilx::RefPtr<StringTranslator> string = property ? property->translatorAs<StringTranslator>() : nullptr)
    string->setString(text);
}

/// Whether text holds word after its first character.
bool containsAfterStart(const QString& text, const QString& word) {
  // The search begins at index 1, so "/Deck1" is found in "/Engine/Deck1/Volume" but not at the
  // very start of "/Deck1/Volume".
  return text.indexOf(word, 1) >= 1;
}

}  // namespace

// Makes paths that differ only in their deck compare equal: "/Engine/Deck3/Volume" becomes
// "/Engine/Deck/Volume". The path comes by value, so the caller's string stays as it was.
QString deckGenericPath(QString path) {
  for (const char* deck : {"Deck1", "Deck2", "Deck3", "Deck4"})
    path.replace(QLatin1String(deck), QLatin1String("Deck"));
  return path;
}

AssignmentLearner::AssignmentLearner(Node* parent, StateMap* stateMap)
    : StateNode(parent, "AssignmentLearner", stateMap), _thread(std::this_thread::get_id()) {
  // Without a state map the property pointers stay null, which is why the methods below test them
  // before use.
  if (!stateMap)
    return;
  // Every state starts from its initial value (forced) and stays out of the state file (not
  // listed); the observed ones are watched once all of them exist.
  for (int mode = 0; mode < 3; ++mode)
    _learnPath[mode] = _string(kLearnPathNames[mode]);
  _learnPathShift = _string("LearnPathShift");
  _learnPathShiftOnlyContValue = _string("LearnPathShiftOnlyContValue");
  _learnPathOutput = _string("LearnPathOutput");
  _learnButtonType = createProperty("LearnButtonType", StringListTranslator::createInitialState(0, 0, kButtonTypes),
                                    false, true, false);
  _clearNames =
      createProperty("TestDaClearNames", StringTranslator::createInitialState("Clear Name"), false, true, false);
  _learnActionCurrentId =
      createProperty("LearnActionCurrentId", IntegerTranslator::createInitialState(-1), false, true, false);
  for (int kind = 0; kind < 3; ++kind)
    _dedicated[kind] = _string(kDedicatedNames[kind]);
  _learnSnapShot = _string("LearnSnapShot");
  _deckSwitchLeft = stateMap->getProperty("/Engine/ControllerDevicesControl/DeckSwitchLeft");
  _deckSwitchRight = stateMap->getProperty("/Engine/ControllerDevicesControl/DeckSwitchRight");
  for (Property* observed :
       {_learnPath[0].get(), _learnPath[1].get(), _learnPath[2].get(), _dedicated[0].get(), _dedicated[1].get(),
        _dedicated[2].get(), _learnSnapShot.get(), _deckSwitchLeft.get(), _deckSwitchRight.get()})
    observed->addObserver(this);
}

AssignmentLearner::~AssignmentLearner() = default;

Property* AssignmentLearner::_string(const char* name) {
  return createProperty(name, StringTranslator::createInitialState(QByteArray()), false, true, false);
}

void AssignmentLearner::_checkThread() const {
  VELK_ASSERT(std::this_thread::get_id() == _thread);
}

// ---- the states ------------------------------------------------------------------------------------

void AssignmentLearner::stateChanged(Property* property) {
  _checkThread();
  for (int mode = 0; mode < 3; ++mode) {
    if (property != _learnPath[mode].get())
      continue;
    // The shift, output and button states are read only now: the panel writes them first.
    const QString path = learnerTextOf(property);
    // Only the continuous mode has a shift path of its own; modes 0 and 2 share the other one.
    const QString shift =
        learnerTextOf(mode == kContinuousOnly ? _learnPathShiftOnlyContValue.get() : _learnPathShift.get());
    const QString output = learnerTextOf(_learnPathOutput.get());
    // A negative index, meaning no selection, is taken as 0, the Normal button.
    const int buttonType = std::max(0, DeckSwitches::selectedIndex(_learnButtonType.get()));
    // Kept as members because _notifyUnlearn needs the paths of the running learn later.
    _learnPathText = path;
    _shiftPath = shift;
    _outputPath = output;
    if (path.isEmpty())
      cancelLearning();
    else
      _startLearn(path, shift, output, mode, buttonType);
    return;
  }
  for (int kind = 0; kind < 3; ++kind) {
    if (property == _dedicated[kind].get()) {
      _learnToDedicatedAssignment(learnerTextOf(property), kind);
      return;
    }
  }
  if (property == _learnSnapShot.get()) {
    _snapshotPath = learnerTextOf(property);
    // Loops over a copy, so that a device may be added or removed during the calls. One removed
    // midway is still called and must live until the loop ends.
    for (ControllerDevice* device : std::vector<ControllerDevice*>(_devices))
      device->learnForPath(_snapshotPath, _nextNumber);
    // All devices got the same number, and the counter moves on by 2 once for the whole snapshot,
    // from 10 to 12 for instance. An empty path is passed on as well but uses up no numbers.
    _snapshotLearning = !_snapshotPath.isEmpty();
    if (_snapshotLearning)
      _nextNumber += 2;
    return;
  }
  if (property == _deckSwitchLeft.get() || property == _deckSwitchRight.get()) {
    const int index = DeckSwitches::selectedIndex(property);
    // Without a valid selection the last known deck stays in force.
    if (index >= 0)
      (property == _deckSwitchLeft.get() ? _leftDeck : _rightDeck) = index;
  }
}

void AssignmentLearner::_startLearn(const QString& path, const QString& shiftPath, const QString& outputPath, int mode,
                                    int buttonType) {
  // Set before the devices are called, so that a cancel arriving during these calls finds the
  // learn running.
  _learning = true;
  for (ControllerDevice* device : std::vector<ControllerDevice*>(_devices)) {
    device->startLearn(path, shiftPath, outputPath, _nextNumber, mode, buttonType);
    // Each device gets its own range: starting at n, the first receives n and the second n +
    // kNumbersPerDevice.
    _nextNumber += kNumbersPerDevice;
  }
}

void AssignmentLearner::_learnToDedicatedAssignment(const QString& path, int kind) {
  AssignmentTranslator* translator = nullptr;
  // Keeps a reference to the translator until the loop is done, as the devices are handed a plain
  // pointer. An empty path leaves that pointer null, and every device is told so.
  ilx::RefPtr<AssignmentTranslator> held;
  if (!path.isEmpty() && stateMap()) {
    held = stateMap()->getProperty(path.toUtf8().constData())->translatorAs<AssignmentTranslator>();
    translator = held.get();
  }
  for (ControllerDevice* device : std::vector<ControllerDevice*>(_devices))
    device->selectAssignment(translator, kind);
}

// ---- devices -------------------------------------------------------------------------------------

void AssignmentLearner::addDevice(ControllerDevice* device) {
  _checkThread();
  // Only a repeat of the device added last is turned away here; removeDevice erases every entry of
  // a device, however often it was added.
  if (!device || (!_devices.empty() && _devices.back() == device))
    return;
  _devices.push_back(device);
}

void AssignmentLearner::removeDevice(ControllerDevice* device) {
  _checkThread();
  if (device)
    _devices.erase(std::remove(_devices.begin(), _devices.end(), device), _devices.end());
}

void AssignmentLearner::setOperator(AssignmentOperatorInterface* assignmentOperator) {
  _checkThread();
  // A plain pointer that is not owned: it has to be replaced or set to null before the operator
  // goes away. Null switches the updates off.
  _operator = assignmentOperator;
}

void AssignmentLearner::removeAssignmentsTo(const QString& path) {
  _checkThread();
  for (ControllerDevice* device : std::vector<ControllerDevice*>(_devices))
    device->removeAssignmentsTo(path);
}

void AssignmentLearner::_refreshOperator() {
  if (_operator)
    _operator->updateAssignmentInfo();
}

// ---- ending learns -------------------------------------------------------------------------------

void AssignmentLearner::_notifyUnlearn() {
  // Reads the learning flags and the stored paths, so it has to run before either is cleared. Both
  // kinds of learn are handled, whichever stop method called.
  for (ControllerDevice* device : std::vector<ControllerDevice*>(_devices)) {
    if (_learning)
      device->removeConflictingAssignments(_learnPathText, _shiftPath, _outputPath);
    if (_snapshotLearning)
      device->removeConflictingAssignments(_snapshotPath, QString(), QString());
  }
}

void AssignmentLearner::stopLearn(bool unlearn) {
  _checkThread();
  if (unlearn)
    _notifyUnlearn();
  // Must be false before the paths are cleared below: the empty path leads through stateChanged to
  // cancelLearning, which would otherwise call this method again.
  _learning = false;
  for (ControllerDevice* device : std::vector<ControllerDevice*>(_devices))
    device->cancelLearn();
  // Clearing the path that started the learn comes back here as an empty learn path, which
  // cancels what is still out (a snapshot learn too).
  for (Property* path : {_learnPath[0].get(), _learnPathShift.get(), _learnPathOutput.get(), _learnPath[1].get(),
                         _learnPath[2].get(), _learnPathShiftOnlyContValue.get()})
    learnerSetText(path, QString());
  // The button type is not observed, so this reset starts no further callback.
  if (ilx::RefPtr<StringListTranslator> buttons =
          _learnButtonType ? _learnButtonType->translatorAs<StringListTranslator>() : nullptr)
    buttons->setIndex(Normal);
  _refreshOperator();
}

void AssignmentLearner::stopSnapshotLearn(bool unlearn) {
  _checkThread();
  if (unlearn)
    _notifyUnlearn();
  // This is how the devices hear of the end: stateChanged hands them the empty path through
  // learnForPath. That branch does not call cancelLearning, so nothing comes back here.
  learnerSetText(_learnSnapShot.get(), QString());
  _snapshotLearning = false;
  _refreshOperator();
}

void AssignmentLearner::cancelLearning() {
  _checkThread();
  if (ilx::RefPtr<IntegerTranslator> id =
          _learnActionCurrentId ? _learnActionCurrentId->translatorAs<IntegerTranslator>() : nullptr)
    id->setValue(-1);
  // stopLearn clears the flag and can re-enter this method through the emptied path. The inner
  // call then skips this block and may already end the snapshot learn, in which case the test
  // further down finds nothing left to do.
  if (_learning) {
    stopLearn(false);
    _learnPathText.clear();
    _shiftPath.clear();
    _outputPath.clear();
  }
  if (_snapshotLearning) {
    stopSnapshotLearn(false);
    _snapshotPath.clear();
  }
}

void AssignmentLearner::clearDedicatedLearn() {
  _checkThread();
  // Each cleared text returns through stateChanged and gives the devices a null translator for
  // that kind.
  for (const ilx::RefPtr<Property>& dedicated : _dedicated)
    learnerSetText(dedicated.get(), QString());
  _refreshOperator();
}

// ---- finishing a learned MIDI assignment ------------------------------------------------------------

MIDIOutputAssignment* AssignmentLearner::configureLearnedFeedback(MIDIInputAssignment* input,
                                                                  MIDIOutputAssignment* output, int feedbackIndex,
                                                                  bool explicitOutputPath) {
  _checkThread();
  // The result is the given output when it is to be used, and null when it is not. Neither object
  // is freed here, and an output turned down may already have had its message set.
  if (!input || !output)
    return nullptr;
  using In = MIDIInputAssignmentTranslator;
  using Out = MIDIOutputAssignment;
  const int type = input->msgType();
  const int channel = input->msgChannel();
  // The feedback goes out on the input's own channel, but with feedbackIndex as its number.
  auto message = [&](int outputType) { output->setMessage(outputType, feedbackIndex, channel); };
  // With an output path of its own the feedback shows that path's value, so the button's
  // interaction type is not looked at.
  if (explicitOutputPath) {
    output->setMode(Out::ShowValue);
    if (type == In::Note)
      message(Out::NoteOnNoteOff);
    else if (type == In::ControlChange)
      message(Out::ControlChange);
    else
      return nullptr;
    return output;
  }
  if (type == In::ControlChange) {
    message(Out::ControlChange);
    output->setMode(Out::ShowValue);
    return output;
  }
  if (type != In::Note)
    return nullptr;
  message(Out::NoteOnNoteOff);
  if (input->controllerType() == In::OnOffSwitch) {
    output->setMode(Out::ShowValue);
    return output;
  }
  if (input->controllerType() != In::Button)
    return nullptr;
  // The output mode depends on what a press does to the value; an interaction type not listed gets
  // no feedback output.
  switch (input->buttonInteractionType()) {
    case AssignmentRecord::TriggerAction:
    case AssignmentRecord::ToggleDefaultAndLast:
    case AssignmentRecord::HoldValue:
      // The button lights itself; a feedback output would fight it.
      input->setDirectFeedbackIndex(feedbackIndex);
      return nullptr;
    case AssignmentRecord::HoldAction:
    case AssignmentRecord::SetToValue:
    case AssignmentRecord::ToggleValues:
      output->setMode(Out::ShowValue);
      return output;
    case AssignmentRecord::IncValue:
      output->setMode(Out::ShowValueIncremented);
      return output;
    case AssignmentRecord::DecValue:
      output->setMode(Out::ShowValueDecremented);
      return output;
    case AssignmentRecord::ResetValue:
      output->setMode(Out::ShowValueReset);
      return output;
    default:
      return nullptr;
  }
}

int AssignmentLearner::learnedDeckSwitch(int controlSide, const QString& path) const {
  _checkThread();
  // Side 1 is the left and 2 the right; anything lower has no deck switch.
  if (controlSide < 1)
    return 0;
  // The deck members count from 0 while the paths count from 1. For "/Engine/Deck2/Volume" with
  // _leftDeck 1, side 1 gives 1 and side 2 gives 0. The left side can match only decks 1 and 2,
  // the right side only 3 and 4.
  if (containsAfterStart(path, "/Deck1") && _leftDeck == 0 && controlSide == 1)
    return 1;
  if (containsAfterStart(path, "/Deck2") && _leftDeck == 1 && controlSide == 1)
    return 1;
  if (containsAfterStart(path, "/Deck3") && _rightDeck == 2 && controlSide == 2)
    return 2;
  if (containsAfterStart(path, "/Deck4") && _rightDeck == 3 && controlSide == 2)
    return 2;
  return 0;
}
