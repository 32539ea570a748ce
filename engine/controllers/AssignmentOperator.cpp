/*
 * Turns writes to a set of panel states into edits on the selected controller device, and
 * publishes that device's assignments as a grouped list for display. A write arrives in
 * stateChanged, which picks the device through _selected, lets the device or the handler do the
 * work, and then in most branches calls updateAssignmentInfo to rebuild the list from what the
 * device now holds. Registered devices and the published device list share one order, so the index
 * in "ControllerDevices" is also the index into _devices. New and copied assignments end in
 * _published, which names the latest one before refreshing the list. The public entries that
 * change anything assert the thread that constructed the object.
 */
#include "engine/controllers/AssignmentOperator.h"

#include <QRegularExpression>
#include <QStringList>
#include <string>

#include "common/assert/EngineAssert.h"
#include "common/state/StateMap.h"
#include "common/state/translators/AssignmentInfoTranslator.h"
#include "common/state/translators/ChildListTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controllers/ControllerDeviceHandler.h"
#include "engine/controllers/DeckSwitches.h"
#include "engine/controllers/KeyboardDevice.h"
#include "engine/controllers/MIDIDevice.h"

namespace {

constexpr const char* kNoOperation = "/Engine/Master/NoOperation";
// The bits of a headline's flags sit side by side: 12 marks a headline, 13 to 17 tell which decks
// have inputs below it, 18 to 22 the same for outputs, and 23 marks the two headlines for new
// assignments. Moving one of these constants without the others makes the ranges overlap.
constexpr int kHeadlineBit = 1 << 12;
constexpr int kNewHeadlineBit = 1 << 23;
constexpr int kFirstInputGroupBit = 13;
constexpr int kFirstOutputGroupBit = 18;
constexpr uint8_t kNoEntry = 255;

// A null property reads as an empty text, which the callers treat as "no request".
QString textOf(const Property* property) {
  return property ? StringTranslator::stringOf(property->state()) : QString();
}

void setText(Property* property, const QString& text) {
  if (ilx::RefPtr<StringTranslator> string = property ? property->translatorAs<StringTranslator>() : nullptr)
    string->setString(text);
}

// The trigger states report switching off as well as on; the commands act only when this returns
// true, so one press does not run a command twice.
bool isOn(Property* property) {
  ilx::RefPtr<TwoStateTranslator> twoState = property ? property->translatorAs<TwoStateTranslator>() : nullptr;
  return twoState && twoState->state();
}

/// The bit an entry adds to its headline's group flags; 0 for an unassigned one.
int groupBit(int flags) {
  // Five bits per direction, in the order of decks: an input on Deck2 gives 1 << 14, an output on
  // Deck2 gives 1 << 19, and an output without a deck gives 1 << 22. The order of the array
  // therefore fixes the meaning of the bits.
  const int first = (flags & AssignmentOperator::Input) ? kFirstInputGroupBit : kFirstOutputGroupBit;
  const int decks[] = {AssignmentOperator::Deck1, AssignmentOperator::Deck2, AssignmentOperator::Deck3,
                       AssignmentOperator::Deck4, AssignmentOperator::NoDeck};
  for (int i = 0; i < 5; ++i)
    if (flags & decks[i])
      return 1 << (first + i);
  return 0;
}

/// The path an assignment controls or shows, and whether it is an input; false for none.
bool controlledPath(const Assignment* assignment, QString* path, bool* input) {
  // The direction comes from the object's dynamic type, not from its path. When neither cast fits,
  // path and input are left untouched, so the caller must test the result before using them.
  if (const auto* in = dynamic_cast<const InputAssignment*>(assignment)) {
    *path = in->targetPath();
    *input = true;
    return true;
  }
  if (const auto* out = dynamic_cast<const OutputAssignment*>(assignment)) {
    *path = out->sourcePath();
    *input = false;
    return true;
  }
  return false;
}

}  // namespace

AssignmentOperator::AssignmentOperator(Node* parent, StateMap* stateMap, ControllerDeviceHandler* handler)
    : StateNode(parent, "AssignmentOperator", stateMap), _handler(handler), _thread(std::this_thread::get_id()) {
  // Without a state map the state pointers stay null. The other methods therefore test stateMap()
  // before they touch one of them.
  if (!stateMap)
    return;
  auto trigger = [] { return ActionTriggerTranslator::createInitialState(false, false, "NOP", "Action"); };
  auto string = [] { return StringTranslator::createInitialState(QByteArray()); };
  _controllerDevices = _create("ControllerDevices", StringListTranslator::createInitialState(0, 0, {"Empty"}), true);
  _assignments = _create("Assignments", ChildListTranslator::createInitialState(), true);
  _latestAssignment = _create("LatestAssignment", string(), true);
  _newInput = _create("NewInputAssignment", trigger(), true);
  _newOutput = _create("NewOutputAssignment", trigger(), true);
  _delete = _create("DeleteAssignment", string(), true);
  _duplicate = _create("DuplicateAssignment", string(), true);
  _load = _create("LoadAssignment", string(), true);
  _save = _create("SaveAssignment", string(), true);
  _reset = _create("ResetAssignment", trigger(), true);
  _clear = _create("ClearAssignment", trigger(), true);
  _outputClearNames = _create("OutputClearNames", StringListTranslator::createInitialState(0, 0, {"Empty"}), false);
  _clearNameSelection = _create("MIDIOutputClearNameSelection", string(), true);
}

AssignmentOperator::~AssignmentOperator() {
  // These are the states created with observed set to true; _outputClearNames is absent because it
  // was created without an observer. A state that becomes observed in the constructor has to be
  // added here too, or it would keep a pointer to the destroyed operator.
  for (Property* observed : {_controllerDevices.get(), _assignments.get(), _latestAssignment.get(), _newInput.get(),
                             _newOutput.get(), _delete.get(), _duplicate.get(), _load.get(), _save.get(), _reset.get(),
                             _clear.get(), _clearNameSelection.get()})
    if (observed)
      observed->removeObserver(this);
}

Property* AssignmentOperator::_create(const char* name, const State& initial, bool observed) {
  // Forced to the initial value and not listed: the state file neither saves nor restores it.
  Property* property = createProperty(name, initial, false, true, false);
  if (observed)
    property->addObserver(this);
  return property;
}

void AssignmentOperator::_checkThread() const {
  VELK_ASSERT(std::this_thread::get_id() == _thread);
}

void AssignmentOperator::detachHandler() {
  // From here on the commands that need the handler (load, save, reset, applying output defaults)
  // do nothing, while creating, duplicating, deleting and clearing go on working, as they speak to
  // the device directly.
  _checkThread();
  _handler = nullptr;
}

// ---- the devices ---------------------------------------------------------------------------------

void AssignmentOperator::addDevice(ControllerDevice* device, int kind, const QString& name) {
  _checkThread();
  if (!stateMap() || !device)
    return;
  // A device that registers again is updated in place, so it keeps its position and an index
  // already chosen still means the same device.
  for (Entry& entry : _devices) {
    if (entry.device == device) {
      entry.kind = kind;
      entry.name = name;
      return;
    }
  }
  _devices.push_back({device, kind, name});
  _rebuildDeviceList();
  updateAssignmentInfo();
}

void AssignmentOperator::removeDevice(ControllerDevice* device) {
  _checkThread();
  if (!stateMap())
    return;
  _devices.erase(std::remove_if(_devices.begin(), _devices.end(), [&](const Entry& e) { return e.device == device; }),
                 _devices.end());
  _rebuildDeviceList();
  updateAssignmentInfo();
}

void AssignmentOperator::_rebuildDeviceList() {
  ilx::RefPtr<StringListTranslator> list = _controllerDevices->translatorAs<StringListTranslator>();
  // The old selection has to be read before the list is overwritten, and it is remembered by name
  // because positions shift when a device goes.
  const QStringList old = list ? list->entries() : QStringList();
  const int oldIndex = list ? list->index() : -1;
  const QString selectedName = oldIndex >= 0 && oldIndex < old.size() ? old[oldIndex] : QString();
  // A comma would split a name into two entries, and the index would land on another device.
  QStringList names;
  for (const Entry& entry : _devices)
    names << QString(entry.name).replace(',', ';');
  // With "A" and "B" listed and "B" selected, removing "A" leaves "B" at index 0 and it stays
  // selected. If the selected name is gone, lastIndexOf gives -1 and the first entry is taken.
  // Among equal names the last one wins. The old name already has its commas replaced, so it
  // compares equal to the new spelling.
  const int index = std::max(0, int(names.lastIndexOf(selectedName)));
  // Only the published index is set here; _selectedIndex follows in stateChanged, which observes
  // this state.
  _controllerDevices->setState(StringListTranslator::createInitialState(index, 0, names), true);
}

const AssignmentOperator::Entry* AssignmentOperator::_selected() const {
  // The index comes from a state the panel can write, so it is checked against the present size.
  // The result points into _devices and must not be kept across adding or removing a device.
  if (_selectedIndex < 0 || _selectedIndex >= int(_devices.size()) || !_devices[_selectedIndex].device)
    return nullptr;
  return &_devices[_selectedIndex];
}

// ---- the published list --------------------------------------------------------------------------

int AssignmentOperator::classifyTarget(const QString& path) {
  // Tested before the deck, so that an assignment with no real target gets no deck group.
  if (path.contains("NoOperation"))
    return Unassigned;
  static const QRegularExpression deck("/Deck\\d");
  const QRegularExpressionMatch match = deck.match(path);
  if (!match.hasMatch())
    return NoDeck;
  // The match ends with the digit, so the character before capturedEnd is the deck number:
  // "/Engine/Deck3/Play" gives '3'. Only the first match counts, and a digit outside 1 to 4 is
  // treated as no deck.
  switch (path.at(match.capturedEnd() - 1).unicode()) {
    case '1':
      return Deck1;
    case '2':
      return Deck2;
    case '3':
      return Deck3;
    case '4':
      return Deck4;
    default:
      return NoDeck;
  }
}

QString AssignmentOperator::displayText(const QString& path, int* category) {
  // The category tests ignore case, whereas strip removes only the exact spelling, so a path in
  // another case is still categorised but keeps its prefix in the shown text.
  const auto has = [&](const char* word) { return path.contains(QLatin1String(word), Qt::CaseInsensitive); };
  const auto startsWith = [&](const char* word) { return path.startsWith(QLatin1String(word), Qt::CaseInsensitive); };
  QString text = path;
  const auto strip = [&](std::initializer_list<const char*> words) {
    for (const char* word : words)
      text.remove(QLatin1String(word));
  };
  if (has(kNoOperation)) {
    *category = NewCategory;
    return "Unassigned";
  }
  // The order of the tests matters, since the special paths also begin with "/Engine/": the deck
  // switches must come before the rest of "ControllerDevicesControl", and the plain "/Engine/"
  // test must come last among them, or it would swallow the others.
  if (has("LoadTrackToDeck")) {
    *category = BrowserCategory;
    strip({"/Engine/", "Deck/", "Mixer/"});
  } else if (has("/Engine/Browser/")) {
    *category = BrowserCategory;
    strip({"/Engine/Browser/"});
  } else if (has("/Engine/ControllerDevicesControl/") && has("DeckSwitch")) {
    *category = DeckSwitchCategory;
    strip({"/Engine/ControllerDevicesControl/"});
  } else if (has("/Engine/ControlStates/")) {
    *category = ControlStatesCategory;
    strip({"/Engine/ControlStates/"});
  } else if (has("/Engine/ControllerDevicesControl/")) {
    *category = OtherCategory;
    strip({"/Engine/"});
  } else if (startsWith("/GUI/")) {
    *category = GuiCategory;
    strip({"/GUI/"});
  } else if (startsWith("/Engine/")) {
    *category = EngineCategory;
    // "/Engine/Deck1/Play" becomes "Deck1/Play" and is finally shown as "Deck1 - Play"; "Deck/"
    // does not match inside "Deck1/". Each word is removed wherever it occurs, not only at the
    // start.
    strip({"/Engine/", "Deck/", "Mixer/"});
  } else {
    *category = OtherCategory;
    // A path of unknown origin is returned as it stands, with its slashes.
    return text;
  }
  return text.replace('/', " - ");
}

void AssignmentOperator::updateAssignmentInfo() {
  _checkThread();
  const Entry* selected = _selected();
  if (!stateMap() || !selected)
    return;
  std::vector<const Assignment*> listed;
  if (selected->kind == MidiKind) {
    if (auto* midi = dynamic_cast<MIDIDevice*>(selected->device)) {
      for (const auto& input : midi->inputAssignments())
        listed.push_back(input.get());
      for (const auto& output : midi->outputAssignments())
        listed.push_back(output.get());
    }
  } else if (selected->kind == KeyboardKind) {
    if (auto* keyboard = dynamic_cast<KeyboardDevice*>(selected->device))
      for (KeyInputAssignment* key : keyboard->keyAssignments())
        listed.push_back(key);
  }

  // The paths of each list, and the group flags of its headline: new inputs, new outputs, then by
  // category.
  enum { NewInputs = NewCategory, NewOutputs, ListCount };
  // The category serves directly as the index, with the new inputs taking the place of NewCategory
  // and the new outputs the one after it. The other categories must therefore stay below
  // NewCategory, which the headline test further down relies on as well.
  QStringList lists[ListCount];
  int groups[ListCount] = {};
  int n = 0;
  for (const Assignment* assignment : listed) {
    QString path;
    bool input = false;
    // Skipped assignments do not advance n, so the info paths stay numbered without gaps.
    if (assignment->hasTellExpression() || !controlledPath(assignment, &path, &input))
      continue;
    const int flags = classifyTarget(path) | (input ? Input : Output);
    int category = OtherCategory;
    const QString text = displayText(path, &category);
    int deviceId = 0, number = 0;
    assignment->ids(&deviceId, &number);
    // The published type is 0 for a MIDI input, 1 for an output and 2 for a key.
    const uint8_t type = !input ? 1 : selected->kind == KeyboardKind ? 2 : 0;
    // The numbered info states are written again from 0 at each refresh. After a shorter list the
    // higher ones keep their old content, but the ordered list published at the end no longer
    // names them.
    const std::string infoPath = kInfoPath + std::to_string(n++);
    stateMap()->getProperty(infoPath)->setState(
        AssignmentInfoTranslator::makeAssignmentInfoState(text, number, uint8_t(deviceId), type, flags), true);
    const int list = category == NewCategory ? (input ? NewInputs : NewOutputs) : category;
    lists[list] << QString::fromStdString(infoPath);
    // The flags of all entries are merged: an input on Deck1 and an output on Deck2 in the same
    // category give the headline bits 13 and 19.
    groups[list] |= groupBit(flags);
  }

  QStringList ordered;
  if (n > 0) {
    static const struct {
      int list;
      const char* title;
    } kHeadlines[] = {{NewInputs, "New Input Assignments"},
                      {NewOutputs, "New Output Assignments"},
                      {EngineCategory, "Engine"},
                      {ControlStatesCategory, "Control States"},
                      {BrowserCategory, "Browser"},
                      {DeckSwitchCategory, "Deck Switch"},
                      {GuiCategory, "GUI"},
                      {OtherCategory, "Other"}};
    // Counts only the headlines in use, as empty categories are passed over; the same category can
    // therefore have another headline path after the next refresh.
    int h = 0;
    for (const auto& headline : kHeadlines) {
      if (lists[headline.list].isEmpty())
        continue;
      // Entries in the two new lists have no target and so no deck group; their headlines carry
      // the fixed bit 23 instead.
      const int flags =
          headline.list >= NewInputs ? kHeadlineBit | kNewHeadlineBit : kHeadlineBit | groups[headline.list];
      const std::string headlinePath = kHeadlinePath + std::to_string(h++);
      stateMap()
          ->getProperty(headlinePath)
          ->setState(AssignmentInfoTranslator::makeAssignmentInfoState(headline.title, -1, kNoEntry, kNoEntry, flags),
                     true);
      // The published list is flat: each headline is followed directly by its entries, and this
      // order alone ties them together.
      ordered << QString::fromStdString(headlinePath) << lists[headline.list];
    }
  }
  _assignments->setState(ChildListTranslator::createInitialStateFromList(ordered), true);
}

void AssignmentOperator::_refreshOutputClearNames() {
  const Entry* selected = _selected();
  if (!stateMap() || !_handler || !selected || selected->kind != MidiKind)
    return;
  const QStringList names = _handler->outputMessageNames(selected->device);
  _outputClearNames->setState(StringListTranslator::createInitialState(0, 0, names), true);
  // With a single name there is nothing to choose from, so the list is locked.
  if (ilx::RefPtr<StringListTranslator> list = _outputClearNames->translatorAs<StringListTranslator>())
    list->setEditable(names.size() > 1);
}

// ---- the commands --------------------------------------------------------------------------------

void AssignmentOperator::stateChanged(Property* property) {
  _checkThread();
  if (!property)
    return;
  // The list and the latest assignment are observed too but match no branch below, so publishing
  // them does not start a command.
  const Entry* selected = _selected();
  if (property == _controllerDevices.get()) {
    _selectedIndex = DeckSwitches::selectedIndex(property);
    updateAssignmentInfo();
    _refreshOutputClearNames();
    // The entry fetched at the top belongs to the previous index and must be looked up again
    // before the reset button is enabled or disabled for the new device.
    selected = _selected();
    if (_handler && selected)
      if (ilx::RefPtr<TwoStateTranslator> reset = _reset->translatorAs<TwoStateTranslator>())
        reset->setEditable(_handler->hasPresetAssignments(selected->device, selected->kind));
  } else if (property == _newInput.get()) {
    if (isOn(property))
      _newInputAssignment();
  } else if (property == _newOutput.get()) {
    if (isOn(property))
      _newOutputAssignment();
  } else if (property == _delete.get()) {
    const QString path = textOf(property);
    if (!path.isEmpty() && selected) {
      selected->device->deleteAssignment(path);
      updateAssignmentInfo();
    }
  } else if (property == _duplicate.get()) {
    const QString path = textOf(property);
    if (!path.isEmpty()) {
      _duplicateAssignment(path);
      // The request is emptied once handled; the test for an empty text above keeps this write
      // from being taken as another request.
      setText(property, QString());
    }
  } else if (property == _load.get() || property == _save.get()) {
    const QString path = textOf(property);
    if (path.isEmpty() || !selected || !_handler)
      return;
    // The reader replaces the assignments only once the file parsed: a bad file keeps them.
    if (property == _load.get())
      _handler->readAssignmentFile(selected->device, selected->kind, path);
    else
      _handler->writeAssignmentFile(selected->device, selected->kind, path);
    updateAssignmentInfo();
    setText(property, QString());
  } else if (property == _reset.get()) {
    if (isOn(property) && selected && _handler) {
      // Without a preset file the device keeps what it has.
      _handler->loadPresetAssignments(selected->device, selected->kind);
      updateAssignmentInfo();
    }
  } else if (property == _clear.get()) {
    if (isOn(property) && selected) {
      selected->device->clearAssignments(false);
      updateAssignmentInfo();
    }
  } else if (property == _clearNameSelection.get()) {
    const QString text = textOf(property);
    if (text.isEmpty() || !selected)
      return;
    // The text is a message name and a default's name joined by a comma: "Play,Blink" applies
    // "Blink" to "Play". A text with another number of parts, an empty part or the "Empty"
    // placeholder applies nothing, yet the selection and the text are still reset below.
    const QStringList parts = text.split(',');
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[0].contains("Empty") && !parts[1].isEmpty() && _handler)
      _handler->applyOutputMessageDefaults(selected->device, parts[0], parts[1]);
    if (ilx::RefPtr<StringListTranslator> names = _outputClearNames->translatorAs<StringListTranslator>())
      names->setIndex(0);
    setText(property, QString());
  }
}

void AssignmentOperator::_published(const QString& assignmentPath) {
  setText(_latestAssignment.get(), assignmentPath);
  updateAssignmentInfo();
}

void AssignmentOperator::_newInputAssignment() {
  const Entry* selected = _selected();
  if (!stateMap() || !selected)
    return;
  InputAssignment* created = nullptr;
  if (selected->kind == MidiKind) {
    if (auto* midi = dynamic_cast<MIDIDevice*>(selected->device))
      created = midi->createInputAssignment(_nextNumber++);
  } else if (selected->kind == KeyboardKind) {
    if (auto* keyboard = dynamic_cast<KeyboardDevice*>(selected->device))
      created = keyboard->createKeyAssignment(_nextNumber++);
  }
  if (!created)
    return;
  // The placeholder target makes displayText choose NewCategory, which is what puts the assignment
  // under the headline for new inputs until it gets a real target.
  created->setTargetPath(kNoOperation);
  _published(created->assignmentPath());
}

void AssignmentOperator::_newOutputAssignment() {
  const Entry* selected = _selected();
  // Outputs exist here only for MIDI devices; with a keyboard selected the command ends without
  // using up a number.
  auto* midi = selected && selected->kind == MidiKind ? dynamic_cast<MIDIDevice*>(selected->device) : nullptr;
  if (!stateMap() || !midi)
    return;
  MIDIOutputAssignment* created = midi->createOutputAssignment(_nextNumber++);
  created->setSourcePath(kNoOperation);
  _published(created->assignmentPath());
}

void AssignmentOperator::_duplicateAssignment(const QString& path) {
  const Entry* selected = _selected();
  if (!stateMap() || !selected)
    return;
  Property* original = stateMap()->findProperty(path.toStdString());
  if (!original)
    return;
  // A deep copy, so that the duplicate shares no data with the original and later edits to one
  // leave the other alone.
  const State copied = original->state().deepCopy();
  auto* midi = selected->kind == MidiKind ? dynamic_cast<MIDIDevice*>(selected->device) : nullptr;
  auto* keyboard = selected->kind == KeyboardKind ? dynamic_cast<KeyboardDevice*>(selected->device) : nullptr;
  Assignment* created = nullptr;
  // The record's type must suit the selected device: a key record while a MIDI device is selected
  // matches no case, so nothing is created and _nextNumber stays as it is.
  if (copied.type() == StateType::MIDIInputAssignment && midi)
    created = midi->createInputAssignment(_nextNumber++);
  else if (copied.type() == StateType::MIDIOutputAssignment && midi)
    created = midi->createOutputAssignment(_nextNumber++);
  else if (copied.type() == StateType::KeyInputAssignment && keyboard)
    created = keyboard->createKeyAssignment(_nextNumber++);
  if (!created)
    return;
  // The copy's own record: the same path, settings and conditions under a new number.
  stateMap()->getProperty(created->assignmentPath().toStdString())->setState(copied, true);
  _published(created->assignmentPath());
}
