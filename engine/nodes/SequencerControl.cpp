#include "engine/nodes/SequencerControl.h"

#include "engine/core/EngineListener.h"

SequencerControl::SequencerControl(Node* parent, EngineListener* listener, StateMap* stateMap)
    : VelkNode(parent, "Sequencer", stateMap, listener) {
  if (listener)
    listener->addObserver(this);
}

// The node stays in the listener's list; the engine mutes the listener before it tears the tree down.
SequencerControl::~SequencerControl() = default;
