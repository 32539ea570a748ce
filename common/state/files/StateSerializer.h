#pragma once
// Writes the subtree below one path of a state map to a state XML file ("VelkStateXML"): a node
// becomes an element holding its listed children in child-list order, a property a "state" element
// with its bytes in Base64. The file is replaced only when the whole subtree was written, so a
// failed save keeps the previous file.
//
// Threads: used on the thread that owns the state map; one serializer per save.

#include <QString>
#include <string>

#include "common/state/RefCounted.h"

class QXmlStreamWriter;
class StateMap;

class StateSerializer {
public:
  explicit StateSerializer(StateMap* map);
  virtual ~StateSerializer();

  /// Writes the subtree of path (a node or a property, "/Engine/" for example) to the file; false,
  /// with a warning and the old file kept, when it cannot be written completely.
  bool write(const QString& fileName, const QString& path);

private:
  bool _writeNode(QXmlStreamWriter& writer, const std::string& path, bool top, QString* failure);

  ilx::RefPtr<StateMap> _map;
};
