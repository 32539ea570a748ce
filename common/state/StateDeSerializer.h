#pragma once
// The reader of a stored state file as the state map and the nodes see it: it restores single
// properties and whole nodes from the stored values.

#include <string>

#include "common/state/RefCounted.h"

class StateNode;

class StateDeSerializer : public virtual ilx::refcounted {
public:
  /// Applies the stored value of one path; false when none is stored.
  virtual bool restoreProperty(const std::string& path) = 0;
  /// Restores a node's child list and stored states (and its child nodes when recursive).
  virtual bool restoreNode(StateNode* node, bool recursive) = 0;
};
