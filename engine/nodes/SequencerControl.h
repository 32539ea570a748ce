#pragma once
// The node "Sequencer" below the engine node: the anchor of the sequencer's branch of the tree, under
// which properties about the beat clock and the MIDI clock can be listed, restored from the engine's
// state file and saved again through the child list. It creates no properties of its own (the clock
// settings are preferences) and reacts to no notification; it registers with the engine listener so
// that it is an observer like every other engine control.
//
// Threads: built on the engine thread; it does nothing afterwards.

#include "engine/core/EngineObserver.h"
#include "engine/core/VelkNode.h"

class EngineListener;

class SequencerControl : public VelkNode, public EngineObserver {
public:
  SequencerControl(Node* parent, EngineListener* listener, StateMap* stateMap);
  ~SequencerControl() override;
};
