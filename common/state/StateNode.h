#pragma once
// A node bound to a state map: it creates the properties below its path, keeps the child-list
// property "<path>/children" in step with the children it lists (which is what the state files
// walk), observes properties, and restores itself from a stored state file. Every control node
// derives from it.

#include <string>

#include "common/state/Node.h"
#include "common/state/Property.h"
#include "common/state/State.h"

class StateMap;

class StateNode : public Node, public Property::Observer {
public:
  StateNode(Node* parent, std::string name, StateMap* stateMap);
  ~StateNode() override;

  /// Binds the node to a map and to its children property (an empty list when it has none yet).
  void setStateMap(StateMap* stateMap);
  StateMap* stateMap() const { return _stateMap.get(); }
  Property* childrenProperty() const { return _childrenProperty.get(); }
  bool isRestoring() const { return _restoring; }

  /// Creates (or finds) the property name below this node. A stored value is only taken for a
  /// property listed as a child and not forced; null without a map.
  Property* createProperty(const std::string& name, const State& initial, bool observe, bool force, bool listAsChild);

  void removeChild(Node* child) override;
  virtual bool restoreNode(bool recursive);
  /// Lists the child with a value (handed to a child factory) and enters it.
  virtual void addChildWithValue(Node* child, const std::string& value);
  virtual bool restoreProperty(const std::string& path);

private:
  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<Property> _childrenProperty;
  bool _restoring = false;
};
