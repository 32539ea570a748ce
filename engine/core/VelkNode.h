#pragma once
// The base of every control node of the engine: a StateNode that also knows how to reach the
// engine, through weak links to the EngineListener and to the EngineWrapper the listener held when
// the node was built. A control node that wants engine notifications also derives from
// EngineObserver and registers itself; VelkNode registers nothing.
//
// Threads: built on the engine thread; the links are set once in the constructor and only read
// afterwards.

#include <string>

#include "common/state/RefCounted.h"
#include "common/state/StateNode.h"

class EngineListener;
class EngineWrapper;

class VelkNode : public StateNode {
public:
  VelkNode(Node* parent, std::string name, StateMap* stateMap, EngineListener* listener);
  ~VelkNode() override;

  /// The listener, or null when none was given or it is gone.
  EngineListener* lockEngineListener() const;
  /// The facade, or null when the listener had none at construction or it is gone.
  EngineWrapper* lockEngineWrapper() const;

private:
  ilx::WeakPtr<EngineListener> _engineListener;
  ilx::WeakPtr<EngineWrapper> _engineWrapper;
};
