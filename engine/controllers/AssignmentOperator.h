#pragma once
// The node "/Engine/AssignmentOperator" behind the panel's assignment editor. It lists the
// controller devices ("ControllerDevices", whose index selects one), publishes the selected
// device's assignments as info entries grouped under headlines ("Assignments": the paths of
// "AssignmentInfo<n>" and "AssignmentHeadline<h>", each a type-19 record), and carries out the
// editor's commands: new input or output assignment, duplicate, delete, clear, reset to the
// device's preset, load and save an assignment file, and apply one of the device's output
// messages to an output assignment.
//
// None of its states is listed as a child, so the state file neither saves nor restores them. The
// handler that creates it registers its devices and takes them out before it deletes them; the
// operator keeps them without owning them.
//
// Threads: engine thread only: the panel's commands, the learner's and the devices' refreshes and
// the handler's registrations all run there, one after the other; every public entry checks its
// thread.

#include <QString>
#include <thread>
#include <vector>

#include "common/state/StateNode.h"
#include "engine/controllers/AssignmentOperatorInterface.h"

class ControllerDevice;
class ControllerDeviceHandler;

class AssignmentOperator : public StateNode, public AssignmentOperatorInterface {
public:
  /// The kinds of device it acts on; any other kind is listed but never acted on.
  enum Kind { MidiKind = 0, KeyboardKind = 1 };
  /// The first number of the assignments it creates.
  static constexpr int kFirstNumber = 500000;
  /// Where the info and headline records live, followed by their number.
  static constexpr const char* kInfoPath = "/Engine/AssignmentOperator/AssignmentInfo";
  static constexpr const char* kHeadlinePath = "/Engine/AssignmentOperator/AssignmentHeadline";

  /// Entry flags: the direction, the deck the path names, or none of the four, or unassigned.
  enum TargetFlag {
    Input = 1,
    Output = 2,
    Deck1 = 4,
    Deck2 = 8,
    Deck3 = 16,
    Deck4 = 32,
    NoDeck = 64,
    Unassigned = 128
  };
  /// The categories of the display texts.
  enum Category {
    EngineCategory = 1,
    DeckSwitchCategory,
    GuiCategory,
    BrowserCategory,
    ControlStatesCategory,
    OtherCategory,
    NewCategory
  };

  /// The node "AssignmentOperator" below parent; without a state map it has no states and does
  /// nothing. handler gives the file and definition services until detachHandler.
  AssignmentOperator(Node* parent, StateMap* stateMap, ControllerDeviceHandler* handler);
  ~AssignmentOperator() override;

  void stateChanged(Property* property) override;
  /// The handler is going: the services that need it are skipped from now on.
  void detachHandler();

  /// Lists device under name (a second call for it renames it, without a refresh).
  void addDevice(ControllerDevice* device, int kind, const QString& name);
  /// Takes device out of the list; before the device is deleted.
  void removeDevice(ControllerDevice* device);
  /// Rebuilds "Assignments" from the selected device.
  void updateAssignmentInfo() override;

  /// One of 4, 8, 16, 32, 64 or 128 for a target or source path.
  static int classifyTarget(const QString& path);
  /// The text the editor shows for a path, and its category.
  static QString displayText(const QString& path, int* category);

private:
  struct Entry {
    ControllerDevice* device;
    int kind;
    QString name;
  };

  Property* _create(const char* name, const State& initial, bool observed);
  void _rebuildDeviceList();
  const Entry* _selected() const;
  void _refreshOutputClearNames();
  void _newInputAssignment();
  void _newOutputAssignment();
  void _duplicateAssignment(const QString& path);
  void _published(const QString& assignmentPath);
  void _checkThread() const;

  ControllerDeviceHandler* _handler;  // null once detached
  std::vector<Entry> _devices;        // registration order
  int _selectedIndex = 0;
  int _nextNumber = kFirstNumber;

  // The states; null without a state map.
  ilx::RefPtr<Property> _controllerDevices;
  ilx::RefPtr<Property> _assignments;
  ilx::RefPtr<Property> _latestAssignment;
  ilx::RefPtr<Property> _newInput;
  ilx::RefPtr<Property> _newOutput;
  ilx::RefPtr<Property> _delete;
  ilx::RefPtr<Property> _duplicate;
  ilx::RefPtr<Property> _load;
  ilx::RefPtr<Property> _save;
  ilx::RefPtr<Property> _reset;
  ilx::RefPtr<Property> _clear;
  ilx::RefPtr<Property> _outputClearNames;
  ilx::RefPtr<Property> _clearNameSelection;

  const std::thread::id _thread;  // the thread that made the operator: the engine thread
};
