#pragma once
// The node "ToolBar" below the engine node: the engine-side anchor of the toolbar's branch of the
// tree, under which properties of the skin's toolbar can be listed, restored from the engine's state
// file and saved again through the child list. It creates no properties of its own and reacts to no
// notification; it registers with the engine listener like every other engine control.
//
// Threads: built on the engine thread; it does nothing afterwards.

#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class EngineListener;

class ToolBarControl : public VelkNode, public EngineObserver {
public:
  ToolBarControl(Node* parent, EngineListener* listener, StateMap* stateMap);
  ~ToolBarControl() override;
};
