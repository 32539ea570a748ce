/*
 * Ties a tree node to the map's properties below its path and records its children in the
 * "/children" property. Adding or removing a child changes that list first and the node tree
 * second. Restoring is handed to the state file reader registered with the map, and without a map
 * or reader it reports false.
 */
#include "common/state/StateNode.h"

#include "common/state/StateMap.h"
#include "common/state/translators/ChildListTranslator.h"

StateNode::StateNode(Node* parent, std::string name, StateMap* stateMap) : Node(parent, std::move(name)) {
  setStateMap(stateMap);
}

StateNode::~StateNode() {
  // The property goes before the map it was created with.
  _childrenProperty.reset();
  _stateMap.reset();
}

void StateNode::setStateMap(StateMap* stateMap) {
  _stateMap = stateMap;
  if (!stateMap)
    return;
  _childrenProperty = stateMap->getProperty(getPath() + "/children");
  // A translator here means the property already has a value, for example from the peer; only one
  // without gets the empty list, so existing entries survive.
  if (!_childrenProperty->translator())
    _childrenProperty->setState(ChildListTranslator::createInitialState(), true);
}

Property* StateNode::createProperty(const std::string& name, const State& initial, bool observe, bool force,
                                    bool listAsChild) {
  const std::string path = name.empty() ? getPath() : getPath() + "/" + name;
  if (!_stateMap)
    return nullptr;
  Property* property = _stateMap->createProperty(path, initial, force || !listAsChild);
  if (observe)
    property->addObserver(this);
  if (listAsChild)
    if (ilx::RefPtr<ChildListTranslator> list = _childrenProperty->childListTranslator())
      list->addChild(name.c_str(), nullptr);
  return property;
}

void StateNode::addChildWithValue(Node* child, const std::string& value) {
  if (!child)
    return;
  ilx::RefPtr<Node> keep(child);
  if (_childrenProperty)
    if (ilx::RefPtr<ChildListTranslator> list = _childrenProperty->childListTranslator())
      list->addChild(child->getName().c_str(), value.c_str());
  Node::addChild(child);
}

void StateNode::removeChild(Node* child) {
  if (!child)
    return;
  // Node::removeChild may drop the last other reference, so this one keeps the child alive until
  // the method returns.
  ilx::RefPtr<Node> keep(child);
  if (_childrenProperty)
    if (ilx::RefPtr<ChildListTranslator> list = _childrenProperty->childListTranslator())
      list->removeChild(child->getName().c_str());
  Node::removeChild(child);
}

bool StateNode::restoreNode(bool recursive) {
  StateDeSerializer* deserializer = _stateMap ? _stateMap->deSerializer() : nullptr;
  if (!deserializer)
    return false;
  // Keeps the reader alive if the map's registration changes during the restore.
  ilx::RefPtr<StateDeSerializer> keep(deserializer);
  // Lets code called during the restore recognise it through isRestoring().
  _restoring = true;
  const bool restored = deserializer->restoreNode(this, recursive);
  _restoring = false;
  return restored;
}

bool StateNode::restoreProperty(const std::string& path) {
  return _stateMap ? _stateMap->restoreState(path) : false;
}
