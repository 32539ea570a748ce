/*
 * Remembers the values of a fixed set of mixer, deck and effect states, puts them on the live
 * states on demand and later brings the former values back. A Snapshot node owns one Module per
 * kind of control; each module holds groups of units, one group per deck or a single shared one,
 * and each unit wraps one state. Pressing Active drives ActiveState, which calls the
 * SnapshotControl, while the module state lists make each module apply or restore. Two sets of
 * values are kept apart: the module's _values are applied, saved and loaded, and the units' stored
 * values are what a release puts back. createModules has to run first, because capturing, copying,
 * saving and loading work on the modules it builds.
 */
#include "engine/controls/Snapshot.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cmath>

#include "common/state/StateMap.h"
#include "common/state/files/ConstantsReader.h"
#include "common/state/files/StateXmlDocument.h"
#include "common/state/translators/ExternalControllerTranslator.h"
#include "common/state/translators/NormalizedFloatTranslator.h"
#include "common/state/translators/StringListTranslator.h"
#include "common/state/translators/StringTranslator.h"
#include "common/state/translators/TwoStateTranslator.h"
#include "engine/controls/ControlStates.h"
#include "engine/controls/SnapshotControl.h"
#include "engine/effects/EffectsRack.h"
#include "engine/nodes/ControlValues.h"
#include "engine/nodes/InitialStates.h"

namespace {

// The change kind of values a snapshot sets: handled as values by every observer.
constexpr int kSetBySnapshot = 4;
// Module::stateChanged compares the selected index with Off, On, Active and Over, so the order
// here has to match those enumerators.
constexpr const char* kModuleEntries = "Off,On,Active,Over";
// Entry 0 switches the deck out of the snapshot and entry n stands for group n - 1, so "Deck C" is
// entry 3 and group 2.
constexpr const char* kDeckSourceEntries = "No Deck,Deck A,Deck B,Deck C,Deck D";
constexpr const char* kDeckNames[Snapshot::kDecks] = {"DeckA", "DeckB", "DeckC", "DeckD"};
// The module toggles and states, in ModuleStates order.
constexpr const char* kModuleNames[Snapshot::kModules] = {"Key",        "FX",     "EqKills", "EqKnobs",
                                                          "Crossfader", "Volume", "Gain"};
// Where each module of the modules list (Crossfader, Key, EqKills, EqKnobs, FX, Gain, Volume) sits in
// ModuleStates order.
constexpr int kListToRecord[Snapshot::kModules] = {4, 0, 2, 3, 1, 6, 5};

State snapshotList(int index, const char* entries) {
  return StringListTranslator::createInitialStateFromString(index, index, QByteArray(entries));
}

// Gives null for a null translator and for one of another kind, so callers test the result before
// they use it.
ExternalControllerTranslator* controllerOf(Translator* translator) {
  return dynamic_cast<ExternalControllerTranslator*>(translator);
}

// What a snapshot file may hold: one "snap" element per captured state (139 with four effect
// places), so a file far beyond that is damaged or hostile and is refused before it is read.
constexpr StateXmlLimits kFileLimits = {1024 * 1024, 8, 4096, 8, 1024};

/// The document element of a snapshot file, parsed within kFileLimits; null (reason in error) when
/// the file cannot be opened or read.
std::unique_ptr<StateXmlElement> parseSnapshotFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.errorString();
    return nullptr;
  }
  // The file is read in full here, so the returned tree does not depend on the local QFile.
  return parseStateXml(&file, kFileLimits, error);
}

/// The value a snapshot file gives: what is no finite number reads 0, anything else is limited to
/// the normalized range every captured state uses.
float fileValue(const QString& text) {
  // Text that is no number converts to 0. "1.7" is limited to 1 and "-0.2" to 0, while an infinite
  // value fails the finite test and gives 0 instead of 1.
  const float value = text.toFloat();
  return std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
}

}  // namespace

// ---- units -----------------------------------------------------------------------------------------

template <class T>
class Snapshot::Module::ModuleUnit : public Snapshot::Module::IModuleUnit, public Property::Observer {
public:
  ModuleUnit(Module* module, Property* property) : _module(module), _property(property) {}

  // Asks the property for its translator on every call, so a unit made before its state was typed
  // starts to work once the state has a translator of kind T. Until then it reads 0.
  float currentValue() override {
    ilx::RefPtr<Translator> translator = _translator();
    ExternalControllerTranslator* controller = controllerOf(translator.get());
    return controller ? controller->value() : 0.0f;
  }
  // Used both to apply a snapshot and to restore the former value, so appliedValue() is the last
  // value written in either direction. The change carries kSetBySnapshot as its kind.
  void applyValue(float value) override {
    ilx::RefPtr<Translator> translator = _translator();
    if (ExternalControllerTranslator* controller = controllerOf(translator.get()))
      controller->setValue(value, 0, kSetBySnapshot);
    _applied = value;
  }
  float appliedValue() override { return _applied; }
  float storedValue() override { return _stored; }
  // Moves only the value to restore; the value the snapshot applies is in the module's _values and
  // stays as it is.
  void capture() override { _stored = currentValue(); }
  void setStoredValue(float value) override { _stored = value; }
  std::string path() override { return _property ? _property->path() : std::string(); }

private:
  /// The state's translator when it is of the unit's kind; null before the state is typed.
  ilx::RefPtr<Translator> _translator() const {
    ilx::RefPtr<Translator> translator = _property ? _property->translator() : nullptr;
    // A state whose translator is not a T is treated like an untyped one: it reads 0 and writes
    // are dropped. The returned reference keeps the translator alive while the caller uses its raw
    // pointer.
    return dynamic_cast<T*>(translator.get()) ? translator : nullptr;
  }

  Module* const _module;  // the owner; kept as the unit's back link
  ilx::RefPtr<Property> _property;
  // The value a release puts back; it stays 0 until capture() or setStoredValue() is called.
  float _stored = 0.0f;
  // Compared with the live value when the module goes to Over, to find out whether something else
  // has moved the state since.
  float _applied = 0.0f;
};

namespace {

/// A unit of kind T for the state at path (created on demand).
template <class T>
std::unique_ptr<Snapshot::Module::IModuleUnit> makeUnit(Snapshot::Module& module, StateMap* map,
                                                        const std::string& path) {
  // getProperty may hand out a state that has no type yet; the unit copes by checking the kind T
  // at each access.
  return std::make_unique<Snapshot::Module::ModuleUnit<T>>(&module, map->getProperty(path));
}

}  // namespace

// ---- modules ---------------------------------------------------------------------------------------

Snapshot::Module::Module(Property* apply, Property* restore, Property* toggle, Property* moduleState)
    : _apply(apply), _restore(restore), _toggle(toggle), _moduleState(moduleState) {
  // Observing the toggle last: its handler runs at once and sets the module state.
  if (_moduleState)
    _moduleState->addObserver(this);
  if (_toggle)
    _toggle->addObserver(this);
}

Snapshot::Module::~Module() = default;

int Snapshot::Module::unitCount() const {
  int count = 0;
  for (const auto& group : _units)
    count += static_cast<int>(group.size());
  return count;
}

// Grows the four group arrays together so that one index is valid in all of them. Adding to group
// 2 of an empty module also creates groups 0 and 1, each with itself as source, because the size
// is read before the push. A negative group or a null unit is ignored.
void Snapshot::Module::addUnit(std::unique_ptr<IModuleUnit> unit, int group) {
  if (group < 0 || !unit)
    return;
  while (static_cast<int>(_units.size()) <= group) {
    _units.emplace_back();
    _values.emplace_back();
    _deckEnabled.push_back(false);
    _deckSource.push_back(static_cast<int>(_deckSource.size()));
  }
  // Each added unit puts its group back to its own deck and switched off, so deck toggles and
  // sources have to be set after the last unit of the group.
  _deckSource[group] = group;
  _deckEnabled[group] = false;
  // The live value at this moment is the first captured value, so a module that was neither
  // captured nor loaded applies what the states held when it was built.
  _values[group].push_back(unit->currentValue());
  _units[group].push_back(std::move(unit));
}

// Takes the live value twice: into _values as what to apply, and into the unit as what to restore.
// Each slot of _values belongs to the unit at the same group and position.
void Snapshot::Module::captureAll() {
  for (size_t g = 0; g < _units.size(); ++g)
    for (size_t j = 0; j < _units[g].size(); ++j) {
      _values[g][j] = _units[g][j]->currentValue();
      _units[g][j]->capture();
    }
}

// Writes the captured values, not the live ones, under the full state path that read() uses as its
// key. Six significant digits are kept, so 0.123456789 comes back as 0.123457.
void Snapshot::Module::write(QXmlStreamWriter& writer) const {
  for (size_t g = 0; g < _units.size(); ++g)
    for (size_t j = 0; j < _units[g].size(); ++j) {
      writer.writeEmptyElement(QStringLiteral("snap"));
      writer.writeAttribute(QStringLiteral("name"), QString::fromStdString(_units[g][j]->path()));
      writer.writeAttribute(QStringLiteral("value"), QString::number(double(_values[g][j]), 'g', 6));
    }
}

// A state the file does not name keeps the value it had, and names that belong to no unit are
// ignored. The live states and the values to restore are not touched.
void Snapshot::Module::read(const QHash<QString, float>& values) {
  for (size_t g = 0; g < _units.size(); ++g)
    for (size_t j = 0; j < _units[g].size(); ++j) {
      const auto found = values.constFind(QString::fromStdString(_units[g][j]->path()));
      if (found != values.constEnd())
        _values[g][j] = found.value();
    }
}

// Out-of-range groups are ignored, which lets the snapshot call this for all four decks on every
// module although the crossfader module has group 0 only.
void Snapshot::Module::setDeckEnabled(int group, bool on) {
  if (group >= 0 && group < static_cast<int>(_deckEnabled.size()) && group < static_cast<int>(_deckSource.size()) &&
      group < static_cast<int>(_units.size()))
    _deckEnabled[group] = on;
}

// Only the group is checked here; the source is checked against the captured groups when the
// module is applied.
void Snapshot::Module::setSourceDeck(int group, int source) {
  if (group >= 0 && group < static_cast<int>(_deckSource.size()))
    _deckSource[group] = source;
}

// Pairs units by position, so both modules need the same groups and sizes. Only the values to
// restore are copied, not the captured ones. When a group's size differs, the copy stops there and
// the groups before it keep what was already copied.
void Snapshot::Module::copyStoredValuesFrom(const Module& other) {
  if (_units.size() != other._units.size()) {
    qWarning() << "SOMETHINGS WRONG WITH THE SNAPSSHOT INTERAL ARRAY";
    return;
  }
  for (size_t g = 0; g < _units.size(); ++g) {
    if (_units[g].size() != other._units[g].size()) {
      qWarning() << "SOMETHINGS WRONG WITH THE SNAPSSHOT INTERAL SUB ARRAY";
      return;
    }
    for (size_t j = 0; j < _units[g].size(); ++j)
      _units[g][j]->setStoredValue(other._units[g][j]->storedValue());
  }
}

// With fewer than two groups the deck flags do not count: the crossfader belongs to no deck and
// takes part whichever decks are on.
std::vector<int> Snapshot::Module::_consideredGroups() const {
  std::vector<int> groups;
  for (size_t g = 0; g < _units.size(); ++g)
    if (_deckEnabled.size() < 2 || _deckEnabled[g])
      groups.push_back(static_cast<int>(g));
  return groups;
}

// The group whose captured values go onto the given group. A single-group module always reads from
// itself, whatever source was set. The group must be a valid index.
int Snapshot::Module::_sourceGroup(int group) const {
  return _deckSource.size() >= 2 ? _deckSource[group] : 0;
}

// Runs the module's state machine: to Active applies the captured values, from Active to On
// restores the stored ones, and to Over checks whether this snapshot's values still stand.
void Snapshot::Module::stateChanged(Property* property) {
  if (Velk::changeKindOf(property) == ChangeKind::EditableChanged)
    return;
  if (property == _toggle.get()) {
    // The toggle only selects On or Off in the module state list; the change of that list is what
    // this handler then acts on.
    _enabled = Velk::switchState(property);
    Velk::setSelectedEntry(_moduleState.get(), _enabled ? On : Off);
    return;
  }
  if (property != _moduleState.get())
    return;
  const int index = Velk::selectedEntry(property);
  const int old = _lastIndex;
  // Updated before any early return, so the next change is judged against the entry that was
  // really selected last, even when this one is ignored.
  _lastIndex = index;
  // The flag is set by the Over branch just before it selects Active again. That echo must not
  // apply the values a second time or capture them as the values to restore.
  if (index == old || _suppressNext) {
    _suppressNext = false;
    return;
  }
  if (index == Active) {
    if (!_enabled)
      return;
    // Coming from Over without the flag means the values had been overwritten and the module
    // stayed in Over. The live values are then captured first, for all considered groups, before
    // any is changed.
    const std::vector<int> groups = _consideredGroups();
    if (old == Over)
      for (int g : groups)
        for (auto& unit : _units[g])
          unit->capture();  // what is live now is what to restore
    for (int g : groups) {
      // With a swap the values come from another deck: if group 0 has source 2, the units of Deck
      // A get what was captured for Deck C. A source without captured values leaves the group as
      // it is.
      const int source = _sourceGroup(g);
      if (source < 0 || source >= static_cast<int>(_values.size()))
        continue;
      for (size_t j = 0; j < _units[g].size(); ++j) {
        // A value that is already there is not sent again, but the unit is listed all the same, so
        // the release restores it if it moves in the meantime. Going from Over to Active can list
        // a unit twice, which only writes the same stored value twice.
        IModuleUnit* unit = _units[g][j].get();
        if (j < _values[source].size() && unit->currentValue() != _values[source][j])
          unit->applyValue(_values[source][j]);
        _appliedUnits.push_back(unit);
      }
    }
  } else if (index == On && old == Active) {
    // Every listed unit gets its stored value back, also one that was moved by hand while the
    // snapshot was active. The list holds raw pointers into _units, which never drops a unit while
    // the module lives.
    for (IModuleUnit* unit : _appliedUnits)
      unit->applyValue(unit->storedValue());
    _appliedUnits.clear();
  } else if (index == Over) {
    // One unit whose live value differs from the last written one is enough to leave the module in
    // Over, with the list kept. If all still match, the module goes back to Active.
    for (IModuleUnit* unit : _appliedUnits)
      if (unit->currentValue() != unit->appliedValue())
        return;  // a later snapshot overwrote this one's values
    // Has to be set before the entry is selected, because the handler reads it when that change is
    // reported.
    _suppressNext = true;
    Velk::setSelectedEntry(_moduleState.get(), Active);
  }
}

// ---- the child factory -----------------------------------------------------------------------------

Snapshot::SnapShotFactory::SnapShotFactory(StateNode* list, StateMap* stateMap, SnapshotControl* control)
    : ChildFactory(list ? list->childrenProperty() : nullptr, false),
      _list(list),
      _stateMap(stateMap),
      _control(control) {}

// Checks only the command that adds a child; anything else goes straight to the base class. "a/b"
// and ".." are refused, while "My..Mix" passes because only a slash or the exact dot names are
// tested.
bool Snapshot::SnapShotFactory::filter(int kind, const State& state) {
  QByteArray name, value;
  if (kind == CommandSet && state.type() == TranslatorCommand::ChildListAdd &&
      ChildListTranslator::parseAddCommand(state, &name, &value) &&
      (name.isEmpty() || name.contains('/') || name == "." || name == "..")) {
    // The name becomes part of file and state paths: one that leaves the list is refused.
    qWarning() << "SnapshotControl: ignored the snapshot name" << QString::fromUtf8(name);
    return false;
  }
  return ChildFactory::filter(kind, state);
}

// Makes a snapshot only for the value "UNKNOWN" and a name the list does not have yet. The result
// is an empty State in every case: the new node is attached through addChild, not through the
// return value.
State Snapshot::SnapShotFactory::createChildState(const char* name, const char* value) {
  StateNode* list = _list.get();
  ilx::RefPtr<ChildListTranslator> children =
      list && list->childrenProperty() ? list->childrenProperty()->childListTranslator() : nullptr;
  if (children && children->children().contains(QString::fromUtf8(name)))
    return State();
  if (qstrcmp(value, "UNKNOWN") != 0 || !list)
    return State();
  ilx::RefPtr<Snapshot> snapshot(new Snapshot(list, name, _stateMap.get(), false, _control.get()));
  list->Node::addChild(snapshot.get());
  return State();
}

// ---- the snapshot node -----------------------------------------------------------------------------

Snapshot::Snapshot(Node* parent, const std::string& name, StateMap* stateMap, bool deckOn, SnapshotControl* control)
    : StateNode(parent, name, stateMap), _control(control) {
  qDebug() << "Created snapshot with path:" << QString::fromStdString(getPath());
  // name, initial state, listed, forced, observed
  _swap = _create("Swap", Velk::initialSwitch(false, "Latch Off", "Latch On"), true, false, true);
  for (int k = 0; k < kDecks; ++k)
    _deckToggles[k] = _create(kDeckNames[k], Velk::initialSwitch(deckOn, "Off", "On"), true, false, true);
  // DeckSource1 starts on entry 1, "Deck A", and so on, so switching Swap on with untouched
  // sources leaves every deck on its own values.
  for (int k = 0; k < kDecks; ++k)
    _deckSources[k] =
        _create("DeckSource" + std::to_string(k + 1), snapshotList(k + 1, kDeckSourceEntries), true, false, true);
  _fileName =
      _create("FileName", StringTranslator::createInitialState(QByteArray::fromStdString(name)), true, true, false);
  _fileMissing = _create("FileMissing", Velk::initialSwitch(false, "File Found", "File Missing"), false, true, true);
  _activeState = _create("ActiveState", Velk::initialSwitch(), false, true, true);
  _name = _create("Name", StringTranslator::createInitialState("New Snapshot"), true, false, false);
  _latch = _create("Latch", Velk::initialSwitch(false, "Latch Off", "Latch On"), true, false, false);
  _active = _create("Active", ActionHoldTranslator::createInitialState(false, false, "Off", "On"), true, true, true);
  _learn = _create("Learn", Velk::initialSwitch(false, "Idle", "Learn"), true, true, true);
  for (int k = 0; k < kModules; ++k)
    _moduleToggles[k] =
        _create(kModuleNames[k], Velk::initialSwitch(deckOn, "Latch Off", "Latch On"), true, false, true);
  for (int k = 0; k < kModules; ++k)
    _moduleStateLists[k] =
        _create(std::string(kModuleNames[k]) + "State", snapshotList(0, kModuleEntries), false, true, true);
  _test = _create("Test", Velk::initialSwitch(deckOn, "Latch Off", "Latch On"), true, false, true);
  _testState = _create("TestState", snapshotList(0, kModuleEntries), false, true, false);
  _applyState = _create("Apply", ActionTriggerTranslator::createInitialState(false, false, "", ""), false, true, false);
  _restoreState =
      _create("Restore", ActionTriggerTranslator::createInitialState(false, false, "", ""), false, true, false);
  // Without a state map these two stay null and the node neither learns nor reacts to the quit.
  if (stateMap) {
    _learnSnapShot = Velk::observeState(stateMap, "/Engine/AssignmentLearner/LearnSnapShot", this);
    _quit = Velk::observeState(stateMap, "/Engine/Quit", this);
  }
  // Creating an observed state can already call stateChanged. Until this point a report of
  // ActiveState must not reach the control with a node that is only partly built.
  _constructing = false;
}

Snapshot::~Snapshot() {
  // The modules stop observing before the states they observe are released.
  _modules.clear();
}

Property* Snapshot::_create(const std::string& name, const State& initial, bool listed, bool force, bool observe) {
  return createProperty(name, initial, observe, force, listed);
}

// Builds the modules once; a second call, or one without a state map, does nothing. Until then the
// deck toggles and sources have no module to act on.
void Snapshot::createModules() {
  StateMap* map = stateMap();
  if (!map || !_modules.empty())
    return;
  // The FX module takes the same number of places as the racks: the start-up's clamp, quietly.
  const int numFx = std::clamp(ConstantsReader(map, "/Constants/").readInt("NumFX", EffectsRack::kBuiltInPlaces), 0,
                               EffectsRack::kBuiltInPlaces);
  auto module = [&](int record) {
    return std::make_unique<Module>(_applyState.get(), _restoreState.get(), _moduleToggles[record].get(),
                                    _moduleStateLists[record].get());
  };
  // The argument is the index in ModuleStates order, which picks both the toggle and the state
  // list, so it must agree with kModuleNames.
  auto crossfader = module(4), key = module(0), eqKills = module(2), eqKnobs = module(3), fx = module(1),
       gain = module(6), volume = module(5);
  using Nf = NormalizedFloatTranslator;
  using Ts = TwoStateTranslator;
  using Sl = StringListTranslator;
  using Ec = ExternalControllerTranslator;
  // Each deck adds 10 states and 6 more per effect place. With four places that is 34 per deck and
  // 136 for four decks; the three crossfader states below make it 139.
  for (int deck = 0; deck < kDecks; ++deck) {
    const std::string prefix = "/Engine/Deck" + std::to_string(deck + 1);
    key->addUnit(makeUnit<Nf>(*key, map, prefix + "/Deck/Key"), deck);
    key->addUnit(makeUnit<Ts>(*key, map, prefix + "/Deck/KeyTempoLock"), deck);
    for (const char* kill : {"EqHighKill", "EqMidKill", "EqLowKill"})
      eqKills->addUnit(makeUnit<Ts>(*eqKills, map, prefix + "/Mixer/" + kill), deck);
    for (const char* knob : {"EqHigh", "EqMid", "EqLow"})
      eqKnobs->addUnit(makeUnit<Nf>(*eqKnobs, map, prefix + "/Mixer/" + knob), deck);
    gain->addUnit(makeUnit<Nf>(*gain, map, prefix + "/Mixer/EqGain"), deck);
    volume->addUnit(makeUnit<Nf>(*volume, map, prefix + "/Mixer/Volume"), deck);
    for (int place = 1; place <= numFx; ++place) {
      const std::string fxPrefix = prefix + "/Mixer/FXRack/FX" + std::to_string(place) + "/";
      fx->addUnit(makeUnit<Sl>(*fx, map, fxPrefix + "Effect"), deck);
      fx->addUnit(makeUnit<Ts>(*fx, map, fxPrefix + "Enable"), deck);
      fx->addUnit(makeUnit<Ts>(*fx, map, fxPrefix + "SendMode"), deck);
      fx->addUnit(makeUnit<Nf>(*fx, map, fxPrefix + "Mix"), deck);
      fx->addUnit(makeUnit<Nf>(*fx, map, fxPrefix + "ParamKnob"), deck);
      fx->addUnit(makeUnit<Ts>(*fx, map, fxPrefix + "ParamButtonState"), deck);
    }
  }
  // All three go into group 0, which keeps this module independent of the deck toggles and
  // sources.
  crossfader->addUnit(makeUnit<Nf>(*crossfader, map, "/Engine/Master/Crossfader"), 0);
  crossfader->addUnit(makeUnit<Nf>(*crossfader, map, "/Engine/Master/CrossfaderCurve"), 0);
  // Accepts any controller translator, whatever its concrete kind, whereas the other units insist
  // on one particular kind.
  crossfader->addUnit(makeUnit<Ec>(*crossfader, map, "/Engine/Master/CrossfaderStyleSelect"), 0);
  // This order has to stay in line with kListToRecord. It is also the order of the elements in the
  // file and the one by which copyStoredValuesFrom pairs the modules of two snapshots.
  for (auto* owned : {&crossfader, &key, &eqKills, &eqKnobs, &fx, &gain, &volume})
    _modules.push_back(std::move(*owned));
}

void Snapshot::captureAll() {
  for (const auto& module : _modules)
    module->captureAll();
}

// Stops at the shorter list, so nothing is copied when either snapshot has no modules yet.
void Snapshot::copyStoredValuesFrom(const Snapshot& other) {
  for (size_t i = 0; i < _modules.size() && i < other._modules.size(); ++i)
    _modules[i]->copyStoredValuesFrom(*other._modules[i]);
}

bool Snapshot::save(const QString& path) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves an earlier file as it was.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Snapshot"));
    writer.writeAttribute(QStringLiteral("rev"), QLatin1String(kRevision));
    for (const auto& module : _modules)
      module->write(writer);
    writer.writeEndElement();
    writer.writeEndDocument();
    // The writer is asked first, so a file with a write error is never committed. Any failure ends
    // below, where FileMissing is set and Active thereby stops being editable.
    if (!writer.hasError() && file.commit())
      return true;
  }
  qWarning() << "Snapshot could not write the file" << path << ":" << file.errorString();
  _setFileMissing(true);
  return false;
}

// Fills the modules' captured values and changes no live state; they take effect when a module
// next goes Active. A path that does not exist is passed over silently, and a file that cannot be
// parsed only gives a warning.
void Snapshot::load(const QString& path) {
  if (!QFile::exists(path))
    return;
  QString error;
  const std::unique_ptr<StateXmlElement> root = parseSnapshotFile(path, &error);
  if (!root) {
    qWarning() << "Snapshot could not read the file" << path << ":" << error;
    return;
  }
  qDebug() << "StateSerializer Init:";
  const QString revision = root->attribute("rev");
  // The revision must match as exact text. No value has been taken over at this point, so a
  // refused file leaves the captured values as they were.
  if (root->tag != QLatin1String("Snapshot") || revision != QLatin1String(kRevision)) {
    qWarning() << "Snapshot denied the File due to version mismatch. FileName: " << path;
    qWarning() << "File Version: " << revision;
    qWarning() << "Application Version: " << kRevision;
    _setFileMissing(true);
    return;
  }
  // One pass over the file: the first element of a name wins, whatever its tag.
  QHash<QString, float> values;
  for (const StateXmlElement& element : root->children) {
    const QString name = element.attribute("name");
    if (!name.isNull() && !values.contains(name))
      values.insert(name, fileValue(element.attribute("value")));
  }
  for (const auto& module : _modules)
    module->read(values);
}

// Uses the same parser, limits and revision test as load(), but reports nothing and changes no
// state, so it can be asked about a file before loading it.
bool isSnapshotFile(const QString& path) {
  QString error;
  const std::unique_ptr<StateXmlElement> root = parseSnapshotFile(path, &error);
  return root && root->tag == QLatin1String("Snapshot") && root->attribute("rev") == QLatin1String(Snapshot::kRevision);
}

// The states are in ModuleStates order. Without force only entries that differ are written; with
// force all are, though a module ignores a report of the entry it already has.
void Snapshot::setModuleStates(const ModuleStates& states, bool force) {
  for (int k = 0; k < kModules; ++k)
    if (force || Velk::selectedEntry(_moduleStateLists[k].get()) != states[k])
      Velk::setSelectedEntry(_moduleStateLists[k].get(), states[k]);
}

void Snapshot::_setFileMissing(bool on) {
  Velk::setSwitch(_fileMissing.get(), on);
}

// ---- the state handler -----------------------------------------------------------------------------

void Snapshot::stateChanged(Property* property) {
  if (!property)
    return;
  const int kind = Velk::changeKindOf(property);
  // These kinds carry no new value. Without this return, the editable change made on Active by the
  // FileMissing branch could be taken for a press or a release.
  if (kind == ChangeKind::EditableChanged || kind == ChangeKind::ShowSoftChanged)
    return;

  if (property == _active.get()) {
    // With Latch on, a press flips ActiveState and the release is ignored: press for on, press
    // again for off. With Latch off, ActiveState follows the button and is written only when it
    // differs.
    const bool pressed = Velk::switchState(property);
    if (Velk::switchState(_latch.get())) {
      if (pressed)
        Velk::setSwitch(_activeState.get(), !Velk::switchState(_activeState.get()));
    } else if (Velk::switchState(_activeState.get()) != pressed) {
      Velk::setSwitch(_activeState.get(), pressed);
    }
    return;
  }
  if (property == _activeState.get()) {
    if (_constructing)
      return;
    // Holds a reference for the whole call, so the control cannot go away while it applies or
    // releases this snapshot.
    ilx::RefPtr<SnapshotControl> control(_control.get());
    if (Velk::switchState(property)) {
      qDebug() << "Snapshot applied";
      if (control) {
        qDebug() << "Found a snapshot control;applying it";
        control->apply(this);
      }
    } else {
      qDebug() << "Snapshot released";
      if (control)
        control->release(this);
    }
    _routeDecks(property);
    return;
  }
  for (int k = 0; k < kModules; ++k)
    if (property == _moduleStateLists[k].get()) {
      // Mirrors the selected entry, so the node has the index at hand without asking the list.
      _moduleStateIndices[k] = Velk::selectedEntry(property);
      _routeDecks(property);
      return;
    }
  if (property == _learn.get()) {
    // Learning is announced by writing the path of this node's Active state into the shared text,
    // and ended by clearing that text.
    if (Velk::switchState(property))
      Velk::setText(_learnSnapShot.get(), QString::fromStdString(getPath() + "/Active"));
    else if (!Velk::textOf(_learnSnapShot.get()).isEmpty())
      Velk::setText(_learnSnapShot.get(), QString());
    return;
  }
  if (property == _learnSnapShot.get()) {
    // Once the shared text is empty, Learn goes off here too. Both branches test before they
    // write, so the two states do not keep triggering each other.
    if (Velk::textOf(property).isEmpty() && Velk::switchState(_learn.get()))
      Velk::setSwitch(_learn.get(), false);
    return;
  }
  if (property == _latch.get()) {
    // Changing the latch mode releases a snapshot that is on, so it cannot stay on under the other
    // mode's rules. ActiveState goes first; the change of Active that follows then has nothing
    // left to do in either mode.
    Velk::setSwitch(_activeState.get(), false);
    Velk::setSwitch(_active.get(), false);
    _routeDecks(property);
    return;
  }
  if (property == _fileMissing.get()) {
    Velk::setEditable(_active.get(), !Velk::switchState(property));
    return;
  }
  if (property == _swap.get()) {
    // Changes made to the toggles or sources of the mode that is off never reached the modules, so
    // all decks are set anew here. With Swap on and DeckSource2 on "Deck C", group 1 is enabled
    // with source 2; with Swap off, it follows DeckB and its own values again. "No Deck" only
    // disables the group and leaves its source alone.
    _swapOn = Velk::switchState(property);
    for (int k = 0; k < kDecks; ++k) {
      if (_swapOn) {
        const int source = Velk::selectedEntry(_deckSources[k].get());
        for (const auto& module : _modules) {
          module->setDeckEnabled(k, source > 0);
          if (source > 0)
            module->setSourceDeck(k, source - 1);
        }
      } else {
        const bool on = Velk::switchState(_deckToggles[k].get());
        for (const auto& module : _modules) {
          module->setDeckEnabled(k, on);
          module->setSourceDeck(k, k);
        }
      }
    }
    _routeDecks(property);
    return;
  }
  if (property == _quit.get()) {
    // Only the quit itself: observing the state at construction reports its "off" too.
    if (!Velk::switchState(property))
      return;
    ilx::RefPtr<Translator> translator = _active ? _active->translator() : nullptr;
    if (ExternalControllerTranslator* controller = controllerOf(translator.get())) {
      // Puts "!! " in front of the learned expression. One that already contains "!!" is left
      // alone, so a repeated quit does not add a second mark, and so is one containing
      // "Unassigned".
      const QString learned = controller->learnedExpression();
      if (!learned.contains(QLatin1String("!!")) && !learned.contains(QLatin1String("Unassigned")))
        controller->setLearnedExpression(QStringLiteral("!! ") + learned);
    }
    return;
  }
  _routeDecks(property);
}

// Passes a deck toggle or deck source on to every module, but only in the mode where it counts;
// the other one is picked up when Swap changes. Any other property falls through without effect,
// so callers need not sort them out first.
void Snapshot::_routeDecks(Property* property) {
  for (int k = 0; k < kDecks; ++k) {
    if (!_swapOn && property == _deckToggles[k].get()) {
      for (const auto& module : _modules)
        module->setDeckEnabled(k, Velk::switchState(property));
    } else if (_swapOn && property == _deckSources[k].get()) {
      const int source = Velk::selectedEntry(property);
      for (const auto& module : _modules) {
        module->setDeckEnabled(k, source > 0);
        if (source > 0)
          module->setSourceDeck(k, source - 1);
      }
    }
  }
}
