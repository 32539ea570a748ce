#pragma once
// A named element of the tree of control objects: a weak link to its parent and strong links to
// its children. Its path is its parent's path plus "/" and its own name.
//
// Threads: nodes are built and changed on the thread that owns the process's tree.

#include <map>
#include <string>

#include "common/state/RefCounted.h"

class Node : public virtual ilx::refcounted {
public:
  Node(Node* parent, std::string name);

  /// Enters the child under its key (replacing any child of that key) and becomes its parent.
  virtual void addChild(Node* child);
  /// Removes the child's entry; its parent link stays.
  virtual void removeChild(Node* child);

  std::string getPath() const;
  /// The key under which the node is entered in its parent: its name, or the parent's path when
  /// the name is empty.
  std::string getName() const;
  Node* getChild(const std::string& name) const;
  /// The parent, null once it is gone.
  Node* parent() const { return _parent.get(); }
  const std::string& name() const { return _name; }
  const std::map<std::string, ilx::RefPtr<Node>>& children() const { return _children; }

private:
  std::string _name;
  ilx::WeakPtr<Node> _parent;
  std::map<std::string, ilx::RefPtr<Node>> _children;
};
