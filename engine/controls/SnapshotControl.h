#pragma once
// The node /Engine/Snapshots: the user's snapshots as children of its "List" node (each named after
// its file in the snapshot folder), the initial state /Engine/Snapshots/InitialState that holds the
// values from before the first snapshot was applied, the buttons "AddSnapshot", "DeleteSnapshot"
// and "DuplicateSnapshot" acting on the selection "CurrentSnapshot", the folder scan at start-up, and
// the layering of applied snapshots: per module, the most recently applied snapshot holds it
// ("Active"), earlier ones that hold it too are covered ("Over"), and releasing the last one puts
// back the initial state's values.
//
// Threads: engine thread only (start-up and state handlers). Applying and releasing re-enter the
// snapshots' and modules' handlers before they return.

#include <QDir>
#include <QStringList>
#include <memory>
#include <vector>

#include "common/state/RefCounted.h"
#include "common/state/StateNode.h"
#include "engine/controls/Snapshot.h"

class SnapshotControl : public StateNode {
public:
  /// The node "Snapshots" under parent; the caller enters it in the parent's child list.
  SnapshotControl(Node* parent, StateMap* stateMap);
  ~SnapshotControl() override;

  /// Keeps folder as the snapshot folder and creates it when missing.
  void ensureFolderExists(const QDir& folder);
  /// Gives the listed snapshots their modules and files, and turns unlisted snapshot files of the
  /// folder into new snapshots (start-up only).
  void scanFolder();
  /// The folder's path and the first free name "snapN".
  QString nextSnapshotFilePath() const;

  /// A snapshot's "ActiveState" went on: it takes its modules over the ones applied before.
  void apply(Snapshot* snapshot);
  /// A snapshot's "ActiveState" went off: earlier snapshots or the initial state take back its modules.
  void release(Snapshot* snapshot);

  void stateChanged(Property* property) override;

  Snapshot* initialState() const { return _initialState.get(); }
  StateNode* listNode() const { return _list.get(); }

private:
  QString _childName(int index) const;
  int _childCount() const;
  Snapshot* _snapshot(const QString& name) const;
  QString _stateText(const QString& name, const char* state) const;
  void _setButtonsEditable(bool on);
  Snapshot* _newSnapshot(const QString& name);
  void _addSnapshot();
  void _deleteSnapshot();
  void _duplicateSnapshot();
  void _removeSnapshot(int index);

  ilx::RefPtr<Property> _addSnapshotState, _deleteSnapshotState, _duplicateSnapshotState, _currentSnapshot;
  ilx::RefPtr<Property> _deletedProperty;
  ilx::RefPtr<StateNode> _list;
  ilx::RefPtr<Property> _listChildren;
  ilx::RefPtr<Snapshot::SnapShotFactory> _factory;
  ilx::RefPtr<Snapshot> _initialState;
  QDir _folder;
  bool _hasFolder = false;
  QStringList _missingFileNames;
  std::vector<ilx::RefPtr<Snapshot>> _addedSnapshots;
  std::vector<ilx::RefPtr<Snapshot>> _appliedSnapshots;  // oldest first
};
