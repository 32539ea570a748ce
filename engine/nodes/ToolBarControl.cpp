#include "engine/nodes/ToolBarControl.h"

#include "engine/core/EngineListener.h"

ToolBarControl::ToolBarControl(Node* parent, EngineListener* listener, StateMap* stateMap)
    : VelkNode(parent, "ToolBar", stateMap, listener) {
  if (listener)
    listener->addObserver(this);
}

// The node stays in the listener's list; the engine mutes the listener before it tears the tree down.
ToolBarControl::~ToolBarControl() = default;
