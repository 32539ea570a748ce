#pragma once
// The node "Browser" below the engine node. The music browser runs in the panel; the engine keeps
// its command and status properties so that controller assignments (which run in the engine) can
// move the selection, load, create and jump between views and show progress, and so that a few
// layout properties ("HeaderState", "SplitterState", "LastCurrentLocationItem") are saved with the
// engine's state file. The node reacts to none of its properties; the panel observes them.
//
// "Busy" carries a filter that accepts everything: it makes the engine the owner of that property,
// so a change made in the panel comes back from the engine as the accepted state.
//
// Threads: engine thread only.

#include <vector>

#include "common/state/RefCounted.h"
#include "engine/core/VelkNode.h"

class BrowserControl : public VelkNode {
public:
  BrowserControl(Node* parent, StateMap* stateMap);
  ~BrowserControl() override;

private:
  /// A two-state property, off, texts "Off" and "On"; observed, forced, listed.
  Property* _createTwoState(const char* name);
  /// An action-trigger property, off, empty texts; observed, forced, listed.
  Property* _createAction(const char* name);
  /// A delta-action property; observed, forced, listed.
  Property* _createDeltaAction(const char* name);

  std::vector<ilx::RefPtr<Property>> _properties;  // in creation order
  std::vector<ilx::RefPtr<Property>> _loadTrackToDeck;
};
