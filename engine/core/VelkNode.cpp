/*
 * Takes the node's weak links to the listener and, through it, the facade once in the constructor;
 * the lock functions only read them, so callers must check for null.
 */
#include "engine/core/VelkNode.h"

#include "engine/core/EngineListener.h"
#include "engine/facade/EngineWrapper.h"

VelkNode::VelkNode(Node* parent, std::string name, StateMap* stateMap, EngineListener* listener)
    : StateNode(parent, std::move(name), stateMap), _engineListener(listener) {
  if (EngineListener* current = _engineListener.get())
    _engineWrapper = current->engineWrapper();
}

VelkNode::~VelkNode() = default;

EngineListener* VelkNode::lockEngineListener() const {
  return _engineListener.get();
}

EngineWrapper* VelkNode::lockEngineWrapper() const {
  return _engineWrapper.get();
}
