/*
 * Owns the keyboard device and drives the MIDI devices through states that the panel and the state
 * file share. The constructor builds the states, then the assignment operator, then the keyboard,
 * which needs the operator. Afterwards work arrives through stateChanged, which finds the property
 * that changed and opens, closes, refreshes or detects devices. The position of a switch in
 * _deviceSwitches is the device index passed to the open and close calls, so that list and the
 * port lists have to stay in step. The periodic updateTime finishes what was left for later:
 * activity pulses and switches to be made editable again.
 */
#include "engine/controllers/ControllerDeviceHandler.h"

#include <QElapsedTimer>
#include <QtGlobal>

#include "common/state/StateMap.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"

namespace {

struct ControlState {
  const char* name;
  const char* entries;
};

// Modifiers and modes shared by the assignments' conditions, the keyboard and the panel.
const ControlState kControlStates[] = {
    {"Shift", "Released,Pressed"},
    {"Alt", "Released,Pressed"},
    {"Control", "Released,Pressed"},
    {"CapsLock", "Unlocked,Locked"},
    {"QuickCueModeDeck1", "Jump,Set"},
    {"QuickCueModeDeck2", "Jump,Set"},
    {"QuickCueModeDeck3", "Jump,Set"},
    {"QuickCueModeDeck4", "Jump,Set"},
    {"GlobalQuickCueMode", "Jump,Set"},
    {"TimeModeDeck1", "Elapsed,Remaining"},
    {"TimeModeDeck2", "Elapsed,Remaining"},
    {"TimeModeDeck3", "Elapsed,Remaining"},
    {"TimeModeDeck4", "Elapsed,Remaining"},
    {"GlobalTimeMode", "Elapsed,Remaining"},
    {"User1--2States", "State A,State B"},
    {"User2--2States", "State A,State B"},
    {"User3--2States", "State A,State B"},
    {"User4--2States", "State A,State B"},
    {"User5--3States", "State A,State B,State C"},
    {"User6--4States", "State A,State B,State C,State D"},
};
// An entry added to or taken from the table needs the same change to the count in the header, or
// the build stops here.
static_assert(sizeof(kControlStates) / sizeof(kControlStates[0]) == ControllerDeviceHandler::kControlStateCount);

// The position is the zero-based deck index: index 1 means "Deck 2".
const QStringList kDecks{"Deck 1", "Deck 2", "Deck 3", "Deck 4"};

// Changes of flashing, editable, soft display or learned expression, not of the value.
constexpr int kFirstFlagChangeKind = 5;

// Gives null for a null property as well as for a translator of another type, so the helpers below
// accept states that were never created.
ExternalControllerTranslator* controllerFace(Property* property) {
  return property ? dynamic_cast<ExternalControllerTranslator*>(property->translator().get()) : nullptr;
}

// A missing property, or one that is not a two-state, counts as off.
bool isSwitchOn(Property* property) {
  ilx::RefPtr<TwoStateTranslator> twoState = property ? property->translatorAs<TwoStateTranslator>() : nullptr;
  return twoState && twoState->state();
}

void setOn(Property* property, bool on) {
  if (ilx::RefPtr<TwoStateTranslator> twoState = property ? property->translatorAs<TwoStateTranslator>() : nullptr)
    twoState->setState(on);
}

void setEditable(Property* property, bool editable) {
  if (ExternalControllerTranslator* face = controllerFace(property))
    face->setEditable(editable);
}

// The -1 for a missing list matches no deck and no entry; callers rely on that instead of checking
// for null.
int selectedIndex(Property* property) {
  ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr;
  return list ? list->index() : -1;
}

void select(Property* property, int index) {
  if (ilx::RefPtr<StringListTranslator> list = property ? property->translatorAs<StringListTranslator>() : nullptr)
    list->setIndex(index);
}

// Milliseconds since this call. The timer is shared through the pointer, so copies of the returned
// clock count from the same start.
ControllerDeviceHandler::Clock steadyClock() {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  return [timer] { return int64_t(timer->elapsed()); };
}

}  // namespace

ControllerDeviceHandler::ControllerDeviceHandler(Node* parent, StateMap* stateMap,
                                                 std::shared_ptr<Velk::MidiPortSystem> ports, Sequencer* sequencer,
                                                 VelkTimer* timer, Clock clock, AssignmentLearner* learner)
    : StateNode(parent, "ControllerDevicesControl", stateMap),
      _ports(std::move(ports)),
      _sequencer(sequencer),
      _learner(learner),
      _timer(timer),
      _clock(clock ? std::move(clock) : steadyClock()) {
  if (timer)
    timer->addTimeReceiver(this);
  // Without a state map the state members stay null; the device and operator objects below are
  // created all the same.
  if (stateMap)
    _createStates();
  // Created before the keyboard, whose constructor takes the operator, and handed to the learner
  // first for the same reason.
  _assignmentOperator = new AssignmentOperator(parent, stateMap, this);
  if (learner)
    learner->setOperator(_assignmentOperator.get());
  _keyboard =
      std::make_unique<KeyboardDevice>(_nextDeviceId++, "Keyboard", stateMap, learner, _assignmentOperator.get());
  _assignmentOperator->addDevice(_keyboard.get(), KeyboardKind, _keyboard->name());
  // The choices restored from the state file take effect once the analysis sets both lists again.
  _clockInputIndex = _clockOutputIndex = -1;
}

ControllerDeviceHandler::~ControllerDeviceHandler() {
  // Unregistered first, so that no time update is requested while the devices are being taken
  // down.
  if (_timer)
    _timer->removeTimeReceiver(this);
  // No file is written here: the quit saved them. The sequencer, still held, lets go of the clock
  // output before the devices go.
  _assignmentOperator->removeDevice(_keyboard.get());
  // Gone only after the operator has dropped its entry, because the operator keeps a plain pointer
  // to the device.
  _keyboard.reset();
  _deleteReWireMidiDevice();
  closeAllMidiDevices();
  // Comes last: the operator is reference counted and can outlive this handler, so it has to
  // forget the handler, but not before the devices are closed.
  _assignmentOperator->detachHandler();
}

// Needs no null check, as the keyboard exists from the constructor until the destructor.
void ControllerDeviceHandler::processKeyEvent(const char* record) {
  _keyboard->processKeyEvent(record);
}

// ---- states ------------------------------------------------------------------------------------------

void ControllerDeviceHandler::_createStates() {
  StateMap* map = stateMap();
  _controlStatesChildren = map->getProperty("/Engine/ControlStates/children");
  // The list is set up only when nobody has done so yet; otherwise its present children would be
  // lost.
  if (!_controlStatesChildren->translator())
    _controlStatesChildren->setState(ChildListTranslator::createInitialState(), true);
  for (const ControlState& state : kControlStates)
    _createControlState(state.name, state.entries);

  _midiDevicesNode = new StateNode(this, "MIDIDevices", map);
  addChildWithValue(_midiDevicesNode.get(), "Node");
  _mcInDevices = _create("MCInDevices", StringListTranslator::createInitialState(0, 0, {"None"}), true);
  _mcOutDevices = _create("MCOutDevices", StringListTranslator::createInitialState(0, 0, {"None"}), true);
  _refreshDevices = _create("RefreshControllerDevices",
                            ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"), false);
  _escapeLearning =
      _create("EscapeLearning", ActionTriggerTranslator::createInitialState(false, false, "Idle", "Action"), false);
  _deletedProperty = _create("DeletedProperty", StringTranslator::createInitialState(QByteArray()), false);
  for (int deck = 0; deck < 4; ++deck)
    for (int side = 0; side < 2; ++side) {
      // Deck 2 drives the left half, deck 3 the right half.
      const bool on = side == 0 ? deck == 1 : deck == 2;
      // Side 0 with deck 1 gives "LeftDeckSwitchAtDeck2", which starts as "Yes"; side 1 with deck
      // 2 gives "RightDeckSwitchAtDeck3".
      const QString name = QString(side == 0 ? "LeftDeckSwitchAtDeck%1" : "RightDeckSwitchAtDeck%1").arg(deck + 1);
      _deckFlags[side][deck] =
          _create(qPrintable(name), TwoStateTranslator::createInitialState(on, on, "No", "Yes"), false);
    }
  // The indexes 1 and 2 select "Deck 2" and "Deck 3" and have to agree with the flags set above;
  // stateChanged then finds nothing to correct when the switches first report.
  _deckSwitch[0] = _create("DeckSwitchLeft", StringListTranslator::createInitialState(1, 1, kDecks), false);
  _deckSwitch[1] = _create("DeckSwitchRight", StringListTranslator::createInitialState(2, 2, kDecks), false);
  _autoDetectTrigger =
      _create("AutoDetect", ActionTriggerTranslator::createInitialState(false, false, "Off", "On"), false);
  _activeDeviceList = _create("FormatedActiveDeviceList", StringTranslator::createInitialState(QByteArray()), false);
  _activity[Out] = _create("MIDIOutActivity",
                           ActionTriggerTranslator::createInitialState(false, false, "No Activity", "Activity"), false);
  _activity[In] = _create("MIDIInActivity",
                          ActionTriggerTranslator::createInitialState(false, false, "No Activity", "Activity"), false);
  _writeLogConstant = map->getProperty("/Constants/WriteMIDIDevicesLog");

  // Observed once all exist: each reports its current state at once, in this order.
  Property* observed[] = {_mcInDevices.get(),       _mcOutDevices.get(),    _refreshDevices.get(),
                          _escapeLearning.get(),    _deletedProperty.get(), _deckFlags[0][0].get(),
                          _deckFlags[1][0].get(),   _deckFlags[0][1].get(), _deckFlags[1][1].get(),
                          _deckFlags[0][2].get(),   _deckFlags[1][2].get(), _deckFlags[0][3].get(),
                          _deckFlags[1][3].get(),   _deckSwitch[0].get(),   _deckSwitch[1].get(),
                          _autoDetectTrigger.get(), _writeLogConstant.get()};
  for (Property* property : observed)
    property->addObserver(this);
}

void ControllerDeviceHandler::_createControlState(const QString& name, const QString& entries) {
  Property* property = stateMap()->getProperty(("/Engine/ControlStates/" + name).toStdString());
  // Always the first entry: a modifier or mode left set by the last run would surprise the user.
  property->setState(StringListTranslator::createInitialStateFromString(0, 0, entries.toUtf8()), true);
  ilx::RefPtr<ChildListTranslator> children = _controlStatesChildren->childListTranslator();
  // The list may already hold the name, for instance from an earlier set-up, and must not show it
  // twice.
  if (children && !children->children().contains(name))
    children->addChild(qPrintable(name), nullptr);
}

Property* ControllerDeviceHandler::_create(const char* name, const State& initial, bool saved) {
  // A saved state is a listed child whose stored value wins; every other one starts anew.
  return createProperty(name, initial, false, !saved, saved);
}

// Finds the source by comparing pointers. Device switches are looked up first, then the fixed
// states; a property that matches none, such as a deck flag, has no effect.
void ControllerDeviceHandler::stateChanged(Property* property) {
  ExternalControllerTranslator* face = controllerFace(property);
  if (face && face->changeKind() >= kFirstFlagChangeKind)
    return;  // also the editable changes this handler makes itself
  for (std::size_t i = 0; i < _deviceSwitches.size(); ++i)
    if (_deviceSwitches[i].get() == property) {
      // The index is the position in the list, so the list must not be reordered while devices are
      // open.
      _switchChanged(int(i), property);
      return;
    }
  if (property == _refreshDevices.get()) {
    // A trigger reports its return to idle too; just the change to on starts the work.
    if (isSwitchOn(property))
      _refresh();
  } else if (property == _mcInDevices.get()) {
    _clockInputChosen();
  } else if (property == _mcOutDevices.get()) {
    _clockOutputChosen();
  } else if (property == _autoDetectTrigger.get()) {
    if (isSwitchOn(property))
      _autoDetect();
  } else if (property == _escapeLearning.get()) {
    if (isSwitchOn(property) && _learner)
      _learner->cancelLearning();
  } else if (property == _deletedProperty.get()) {
    // The assignments to the deleted state go; the text is cleared for the next deletion.
    const QString deleted = StringTranslator::stringOf(property->state());
    // Also ends the round that the clearing below may cause, since the empty text is then ignored.
    if (!deleted.isEmpty()) {
      if (_learner)
        _learner->removeAssignmentsTo(deleted);
      property->setState(StringTranslator::createInitialState(QByteArray()), true);
    }
  } else if (property == _writeLogConstant.get()) {
    if (property->state().type() == StateType::String) {
      const QString text = StringTranslator::stringOf(property->state());
      // Exactly these two texts turn the log on; any other string turns it off, and a state of
      // another type leaves the setting as it was.
      _writeDevicesLog = text == QLatin1String("1") || text == QLatin1String("true");
    }
  } else {
    for (int side = 0; side < 2; ++side)
      if (property == _deckSwitch[side].get()) {
        const int deck = selectedIndex(property);
        // Writes just the flags that differ, in ascending order. Going from "Deck 2" to "Deck 4"
        // makes deck 3: flag 1 goes off, then flag 3 goes on. In the other direction flag 1 goes
        // on before flag 3 goes off, so an observer can briefly see both on.
        for (int i = 0; i < 4; ++i)
          if (isSwitchOn(_deckFlags[side][i].get()) != (i == deck))
            setOn(_deckFlags[side][i].get(), i == deck);
      }
  }
}

// Locks the switch against clicks while its device starts; switching off takes effect without such
// a lock.
void ControllerDeviceHandler::_switchChanged(int index, Property* property) {
  if (isSwitchOn(property)) {
    // A controller switched on takes a while to initialise; a second click would cut it short.
    setEditable(property, false);
    // Noted before the device is opened, so the time spent opening counts towards the delay.
    // updateTime lifts the lock at the first call at or after this moment.
    _reactivations.push_back({property, _clock() + kReactivateDelayMs});
    openMidiDevice(index);
  } else {
    closeMidiDevice(index);
  }
}

// Rebuilds the whole device list from the ports present now. The order matters: remember the
// switches, turn them off, empty the lists, close what is left, then analyse again.
void ControllerDeviceHandler::_refresh() {
  // A true result leaves the entire refresh to the function handed over, so nothing may be changed
  // before this test.
  if (_putOffDuringDispatch([this] { _refresh(); }))
    return;
  setEditable(_refreshDevices.get(), false);
  // Entry 0 is "None": both clock choices are given up before the devices behind them are closed.
  select(_mcInDevices.get(), 0);
  select(_mcOutDevices.get(), 0);
  _rememberedSwitches.clear();
  // A copy taken before the child list is emptied below; both loops run over it.
  const QStringList names = _midiDevicesNode->childrenProperty()->childListTranslator()->children();
  const std::string nodePath = _midiDevicesNode->getPath() + "/";
  for (const QString& name : names) {
    const std::string path = nodePath + name.toStdString();
    // All switches are recorded in a loop of their own before the first is turned off, so the
    // record holds the user's choices.
    if (stateMap()->hasProperty(path.c_str()))
      _rememberedSwitches[name] = isSwitchOn(stateMap()->getProperty(path));
  }
  for (const QString& name : names) {
    const std::string path = nodePath + name.toStdString();
    // Turning a switch off reaches _switchChanged, which needs its position, so _deviceSwitches
    // may be cleared only afterwards. A listed name without a property is skipped.
    if (stateMap()->hasProperty(path.c_str()))
      setOn(stateMap()->getProperty(path), false);
  }
  _midiDevicesNode->childrenProperty()->setState(ChildListTranslator::createInitialState(), true);
  _deviceSwitches.clear();
  _listenersByName.clear();
  _inputsByName.clear();
  _outputsByName.clear();
  // Catches devices that the switches did not close.
  closeAllMidiDevices();
  analyzeMidiDevices(false);
  setEditable(_refreshDevices.get(), true);
}

void ControllerDeviceHandler::_autoDetect() {
  // Stays set for the whole loop, so that code reached through the switch changes can tell
  // detection from a user's click.
  _autoDetecting = true;
  // Leaves alone devices that are already on and inputs for which no output port is found,
  // reported as a negative number.
  for (std::size_t i = 0; i < _deviceSwitches.size(); ++i)
    if (!isSwitchOn(_deviceSwitches[i].get()) && pairedOutputPort(int(i)) >= 0)
      setOn(_deviceSwitches[i].get(), true);
  _autoDetecting = false;
}

void ControllerDeviceHandler::updateActiveDeviceList() {
  if (!_activeDeviceList)
    return;
  QString text;
  // Joins the names of the devices switched on, each ended by a line break. With "A", "B" and "C"
  // and the second one off, the text holds "A" and "C"; with none on it is empty. An index beyond
  // the display names is skipped.
  for (std::size_t i = 0; i < _deviceSwitches.size(); ++i)
    if (isSwitchOn(_deviceSwitches[i].get()) && int(i) < _inputDisplayNames.size())
      text += QString("%1\n").arg(_inputDisplayNames[int(i)]);
  _activeDeviceList->setState(StringTranslator::createInitialState(text.toUtf8()), true);
}

// Uses the state map without a check, so the caller has to pass one.
QDir ControllerDeviceHandler::logPathDir(StateMap* stateMap) {
  return QDir(StringTranslator::stringOf(stateMap->getProperty("/Engine/Locations/LogPath")->state()));
}

void ControllerDeviceHandler::_setListEntries(Property* list, const QStringList& entries) {
  // The choice is kept by position, not by name: index 1 stays 1 whatever port is now second,
  // while index 3 in a list of two entries becomes 0.
  int index = selectedIndex(list);
  // A choice restored from the last run that names no port now falls back to "None".
  if (index < 0 || index >= entries.size())
    index = 0;
  list->setState(StringListTranslator::createInitialState(index, 0, entries), true);
}

// ---- folders ---------------------------------------------------------------------------------------

void ControllerDeviceHandler::setAssignmentPath(const QString& folder) {
  // The folder comes without a closing slash; the stored folders end in one, so a file name can be
  // appended directly.
  _presetAssignmentFolder = folder + "/PresetAssignmentFiles/";
  _knownDevicesPath = folder + "/KnownMIDIDevices.xml";
  _deviceInfoFolder = folder + "/DeviceInfoFiles/";
}

void ControllerDeviceHandler::setUserAssignmentPath(const QString& folder) {
  // Kept exactly as given, with no slash added, unlike the other folders.
  _userAssignmentFolder = folder;
}

void ControllerDeviceHandler::setTranslatorPath(const QString& folder) {
  _translatorFolder = folder + "/";
}

// ---- activity ----------------------------------------------------------------------------------------

void ControllerDeviceHandler::reportActivity(bool input) {
  // May be called from several threads, so it touches just atomics and leaves the state itself to
  // updateTime. Messages that arrive while the countdown runs neither pulse again nor prolong it.
  std::atomic<double>& countdown = _activityCountdown[input ? In : Out];
  double current = countdown.load(std::memory_order_relaxed);
  if (current > 0.0)
    return;
  // One of several threads that find the spell over wins the pulse.
  if (countdown.compare_exchange_strong(current, kActivitySeconds, std::memory_order_relaxed))
    _activityPulse[input ? In : Out].store(true, std::memory_order_release);
}

void ControllerDeviceHandler::updateTime(double, double elapsed, VelkTimer*) {
  _warnDroppedReWireEvents();
  for (int direction : {Out, In}) {
    std::atomic<double>& countdown = _activityCountdown[direction];
    double current = countdown.load(std::memory_order_relaxed);
    // A failed exchange reloads current, and the loop then tries again or stops. With 0.01 left
    // and 0.03 elapsed the result is -0.02, which counts as over just as 0 does.
    while (current > 0.0 && !countdown.compare_exchange_weak(current, current - elapsed, std::memory_order_relaxed)) {
    }
    // Reads and clears the pulse in one step, so a pulse is shown once and one stored right
    // afterwards waits for the next call.
    if (_activityPulse[direction].exchange(false, std::memory_order_acquire))
      setOn(_activity[direction].get(), true);
  }
  // Read once, so that all entries are judged against the same moment.
  const int64_t now = _clock();
  for (auto it = _reactivations.begin(); it != _reactivations.end();)
    if (now >= it->dueMs) {
      // The resulting change report is dropped by stateChanged as a flag change, so it adds no
      // entry while this loop runs.
      setEditable(it->property.get(), true);
      it = _reactivations.erase(it);
    } else {
      // Advances only here, because erase already returns the entry that follows.
      ++it;
    }
}
