/*
 * Builds paths by climbing the weak parent links, and keeps children alive through a map of strong
 * links keyed by getName.
 */
#include "common/state/Node.h"

Node::Node(Node* parent, std::string name) : _name(std::move(name)), _parent(parent) {}

std::string Node::getPath() const {
  Node* up = parent();
  std::string path = up ? up->getPath() : std::string();
  // An empty name adds no segment: "b" under "a" under a nameless root gives "/a/b".
  if (!_name.empty())
    path += "/" + _name;
  return path;
}

std::string Node::getName() const {
  if (!_name.empty())
    return _name;
  Node* up = parent();
  return up ? up->getPath() : std::string();
}

Node* Node::getChild(const std::string& name) const {
  auto it = _children.find(name);
  return it == _children.end() ? nullptr : it->second.get();
}

void Node::addChild(Node* child) {
  if (!child)
    return;
  ilx::RefPtr<Node> keep(child);  // replacing an entry may release the same child
  _children[child->getName()] = keep;
  child->_parent = this;
}

void Node::removeChild(Node* child) {
  if (!child)
    return;
  _children.erase(child->getName());
}
