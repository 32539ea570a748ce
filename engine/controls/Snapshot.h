#pragma once
// One snapshot as a node of the state tree (/Engine/Snapshots/List/<file name>, or the initial
// state /Engine/Snapshots/InitialState): its settings and buttons as states (name, latch, the
// momentary or latched "Active" button and "ActiveState", seven module toggles with their module
// states, four deck toggles, swap with four deck sources, learn, file name and a file-missing
// mark), the seven modules that capture, apply and restore a fixed list of mixer, equaliser, key,
// effect and crossfader states, and its file. Applying and releasing go through SnapshotControl,
// which layers the applied snapshots.
//
// A module (Snapshot::Module) holds one unit per captured state, grouped per deck (the Crossfader
// module has one group), the values captured for them, which decks take part and which deck's
// values serve each deck. Its module state ("Off", "On", "Active", "Over") drives it: "Active"
// applies the values to the enabled decks and remembers the units it set, "Active" to "On" puts
// back what was there before, and "Over" (a later snapshot holds the module too) falls back to
// "Active" at once when nothing it set was changed since.
//
// Threads: engine thread only; handlers re-enter (a module's own state changes come back into its
// handler before the call returns).

#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/state/RefCounted.h"
#include "common/state/StateNode.h"
#include "common/state/translators/ChildListTranslator.h"

class QXmlStreamWriter;
class SnapshotControl;

class Snapshot : public StateNode {
public:
  static constexpr int kModules = 7;
  static constexpr int kDecks = 4;
  /// The file revision this program reads and writes.
  static constexpr const char* kRevision = "2.0.0";
  /// Module state indices, in the order Key, FX, EqKills, EqKnobs, Crossfader, Volume, Gain; each
  /// 0 "Off", 1 "On", 2 "Active" or 3 "Over".
  using ModuleStates = std::array<int, kModules>;
  enum ModuleState : int { Off = 0, On = 1, Active = 2, Over = 3 };

  class Module : public Property::Observer {
  public:
    /// One captured state.
    class IModuleUnit {
    public:
      virtual ~IModuleUnit() = default;
      /// The state's normalised value now; 0 when it has no state of the unit's kind.
      virtual float currentValue() = 0;
      /// Sets the state to value (nothing without a state of the unit's kind); value becomes the
      /// applied value.
      virtual void applyValue(float value) = 0;
      virtual float appliedValue() = 0;
      /// The value to put back on restore.
      virtual float storedValue() = 0;
      /// Stored value := the current value.
      virtual void capture() = 0;
      virtual void setStoredValue(float value) = 0;
      virtual std::string path() = 0;
    };
    /// A unit whose state carries a translator of class T with the external-controller face.
    template <class T>
    class ModuleUnit;

    Module(Property* apply, Property* restore, Property* toggle, Property* moduleState);
    ~Module() override;

    void addUnit(std::unique_ptr<IModuleUnit> unit, int group);
    /// Every value and stored value := the unit's current value.
    void captureAll();
    /// The "snap" elements of the snapshot file.
    void write(QXmlStreamWriter& writer) const;
    /// Takes the value of every unit whose state path the file names (values by path).
    void read(const QHash<QString, float>& values);
    void setDeckEnabled(int group, bool on);
    void setSourceDeck(int group, int source);
    /// Every unit takes the stored value of the unit at the same place of other.
    void copyStoredValuesFrom(const Module& other);
    void stateChanged(Property* property) override;

    int groupCount() const { return static_cast<int>(_units.size()); }
    int unitCount() const;

  private:
    std::vector<int> _consideredGroups() const;
    int _sourceGroup(int group) const;

    ilx::RefPtr<Property> _apply, _restore, _toggle, _moduleState;
    std::vector<std::vector<std::unique_ptr<IModuleUnit>>> _units;
    std::vector<std::vector<float>> _values;
    std::vector<bool> _deckEnabled;
    std::vector<int> _deckSource;
    std::vector<IModuleUnit*> _appliedUnits;
    bool _enabled = false;
    int _lastIndex = Off;
    bool _suppressNext = false;
  };

  /// Brings back the snapshots the engine state file lists under the list node: every new child
  /// name that arrives with the value "UNKNOWN" becomes a Snapshot. Names that would leave the
  /// list's path ("/", "." or "..") are refused with a warning.
  class SnapShotFactory : public ChildListTranslator::ChildFactory {
  public:
    SnapShotFactory(StateNode* list, StateMap* stateMap, SnapshotControl* control);
    bool filter(int kind, const State& state) override;
    State createChildState(const char* name, const char* value) override;

  private:
    ilx::WeakPtr<StateNode> _list;
    ilx::RefPtr<StateMap> _stateMap;
    ilx::WeakPtr<SnapshotControl> _control;
  };

  /// deckOn: the initial state of the deck and module toggles; control may be null.
  Snapshot(Node* parent, const std::string& name, StateMap* stateMap, bool deckOn, SnapshotControl* control);
  ~Snapshot() override;

  /// Builds the seven modules and their units (once).
  void createModules();
  void captureAll();
  /// Module by module and unit by unit, the stored values of other's.
  void copyStoredValuesFrom(const Snapshot& other);
  /// Writes the snapshot file; false (after a warning) when it could not be written.
  bool save(const QString& path);
  /// Reads the values of a snapshot file; another revision marks the file missing. A file larger
  /// than a snapshot can be, or not well-formed, is refused with a warning and changes nothing.
  void load(const QString& path);
  ModuleStates moduleStates() const { return _moduleStateIndices; }
  void setModuleStates(const ModuleStates& states, bool force);
  void stateChanged(Property* property) override;

  const std::vector<std::unique_ptr<Module>>& modules() const { return _modules; }

private:
  Property* _create(const std::string& name, const State& initial, bool listed, bool force, bool observe);
  void _routeDecks(Property* property);
  void _setFileMissing(bool on);

  ilx::WeakPtr<SnapshotControl> _control;
  ilx::RefPtr<Property> _swap, _fileName, _fileMissing, _activeState, _name, _latch, _active, _learn, _test, _testState,
      _applyState, _restoreState;
  std::array<ilx::RefPtr<Property>, kDecks> _deckToggles, _deckSources;
  std::array<ilx::RefPtr<Property>, kModules> _moduleToggles, _moduleStateLists;  // in ModuleStates order
  ilx::RefPtr<Property> _learnSnapShot, _quit;
  ModuleStates _moduleStateIndices{};
  std::vector<std::unique_ptr<Module>> _modules;  // Crossfader, Key, EqKills, EqKnobs, FX, Gain, Volume
  bool _swapOn = false;
  bool _constructing = true;
};

/// Whether the file opens, parses and has the root "Snapshot" with rev "2.0.0".
bool isSnapshotFile(const QString& path);
