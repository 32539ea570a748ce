#pragma once
// The reader of a stored state file ("VelkStateXML"): it parses the file once, registers itself
// with the state map, and then restores single properties (when a listed property is created) and
// whole nodes (when a node asks) from the stored values. A stored state is applied only when its
// type, size and bytes are what its translator can read; otherwise the property keeps its value.
// Implemented with the other state file classes in files/StateDeSerializer.cpp.
//
// Threads: built and used on the thread that owns the state map; the parsed file is read-only
// after construction.

#include <QString>
#include <memory>
#include <string>

#include "common/state/RefCounted.h"

class StateMap;
class StateNode;
struct StateXmlElement;

class StateDeSerializer : public virtual ilx::refcounted {
public:
  /// Parses the file and registers with the map when it is a state file of this revision; paths
  /// in the file are taken below basePath.
  StateDeSerializer(const QString& fileName, StateMap* map, const QString& basePath);
  /// The same with two choices: the file's top element must carry the name subsetName (any name
  /// when it is empty), so that a file saved from another part of the tree is refused; and the
  /// reader registers with the map only when registerWithMap is set (otherwise it serves only the
  /// calls made on it directly).
  StateDeSerializer(const QString& fileName, StateMap* map, const QString& subsetName, const QString& basePath,
                    bool registerWithMap);
  /// Clears the map's registration when it is this deserializer's own.
  ~StateDeSerializer() override;

  /// Applies the stored value of one path; false when none is stored or it was refused.
  virtual bool restoreProperty(const std::string& path);
  /// Restores a node's child list and stored states (and its child nodes when recursive).
  virtual bool restoreNode(StateNode* node, bool recursive);

  /// Whether a file of this format and revision was read.
  bool isValid() const { return _document != nullptr; }
  /// The element below parent named by the relative path, or null.
  static const StateXmlElement* findElement(const StateXmlElement& parent, const QString& relativePath);

protected:
  /// A source of stored values that is not a file (a subclass supplies them): no map, no document.
  StateDeSerializer();

private:
  QString _relativePath(const std::string& path) const;
  bool _applyState(const StateXmlElement& element, const std::string& path);

  ilx::RefPtr<StateMap> _map;
  std::unique_ptr<StateXmlElement> _document;  // the document element; null unless the file is valid
  QString _basePath;                           // ends in "/" once a file was opened
};
