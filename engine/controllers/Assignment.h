#pragma once
// The base of every controller assignment: one control of one controller device bound to one
// property of the state tree. Its settings live only in the record of its own node
// "/Engine/Device<d>/Assignment<a>", so that the panel shows and edits them; the assignment follows
// that record as an observer and keeps copies of what it needs while it runs. This base follows the
// part every record shares: up to four conditions on control states, their or-operator, the deck
// switch mode and the tell-expression flag. Every change goes as a command into the record and
// takes effect when the changed record comes back.
//
// Threads: an assignment is made, changed, dispatched to and destroyed on one thread, the engine
// thread; each public entry checks that it runs there.

#include <QObject>
#include <QString>
#include <memory>
#include <thread>
#include <vector>

#include "common/state/Property.h"
#include "common/state/RefCounted.h"
#include "common/state/StateMap.h"
#include "common/state/files/StateXmlDocument.h"
#include "common/state/translators/AssignmentTranslator.h"
#include "engine/controllers/AssignmentCondition.h"

class ControllerDevice;

/// The conditions of an assignment, in the order of the record's condition fields.
using AssignmentConditions = std::vector<std::unique_ptr<AssignmentCondition>>;

class Assignment : public QObject, public Property::Observer {
  Q_OBJECT
public:
  /// Without a state map the assignment has no node, no record and no conditions.
  Assignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap, ControllerDevice* device);
  ~Assignment() override;

  /// Takes the node's translator when it is an assignment record's.
  void translatorChanged(Property* property, Translator* translator) override;
  /// Follows the node's record: the or-operator, deck switch mode, tell-expression flag and, when
  /// their texts changed, the conditions.
  void stateChanged(Property* property) override;

  /// "/Engine/Device<d>/Assignment<a>"; empty without a state map.
  virtual QString assignmentPath() const;
  /// Called when one of the conditions' control states changes.
  virtual void refresh();
  /// Applies the attributes of the assignment's element of an assignment file.
  virtual void readXml(const StateXmlElement& element);
  /// Writes the assignment's attributes into element.
  virtual void writeXml(StateXmlElement& element);
  /// Stores the device and assignment numbers when both pointers are given.
  virtual void ids(int* deviceId, int* assignmentId) const;
  virtual bool hasTellExpression() const;
  /// Names a new condition in the first empty name field of the record, unless a condition of that
  /// name exists; the condition appears when the record comes back.
  virtual void addCondition(const QString& name);
  virtual bool orCondition() const;
  virtual void setOrCondition(bool on);
  /// Writes value into the value field next to the name field that holds name.
  virtual void setConditionValue(const QString& name, const QString& value);
  /// The value of the condition of that name; empty when there is none.
  virtual QString conditionValue(const QString& name) const;
  virtual const AssignmentConditions& conditions() const;
  /// 0 none, 1 follows the left deck switch, 2 the right one.
  virtual int deckSwitch() const;
  virtual void setDeckSwitch(int mode);
  virtual bool tellExpression() const;
  virtual void setTellExpression(bool on);

  /// With the or-operator, whether any condition holds (none: false); otherwise whether all hold
  /// (none: true).
  bool conditionsMet();
  /// Whether a condition with exactly this name and value exists.
  bool hasCondition(const QString& name, const QString& value) const;

protected:
  /// Reports through VELK_ASSERT a call from another thread than the one that made the assignment.
  void checkThread() const;
  StateMap* stateMap() const { return _stateMap.get(); }
  Property* nodeProperty() const { return _nodeProperty.get(); }
  AssignmentTranslator* assignmentTranslator() const { return _assignmentTranslator.get(); }
  ControllerDevice* device() const { return _device; }
  const QString& deviceName() const { return _deviceName; }
  int assignmentId() const { return _assignmentId; }

private:
  void _rebuildConditions();

  ilx::RefPtr<StateMap> _stateMap;                          // may be null
  ilx::RefPtr<Property> _nodeProperty;                      // the assignment's own node
  ilx::RefPtr<AssignmentTranslator> _assignmentTranslator;  // the node's, null until its record arrives
  ControllerDevice* const _device;                          // owns the assignment
  AssignmentConditions _conditions;
  bool _orCondition = false;
  int _deckSwitch = 0;
  bool _tellExpression = false;
  const int _deviceId;
  const int _assignmentId;
  uint _conditionsHash = ~0u;  // of the condition texts last turned into _conditions
  const QString _deviceName;
  const QString _nodePath;
  const std::thread::id _thread;  // the thread that made the assignment
};

/// Whether every condition of a has a condition in b with the same name and value (a empty: true).
bool conditionsContained(const AssignmentConditions& a, const AssignmentConditions& b);
