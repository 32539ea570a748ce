/*
 * Mirrors one record of the state tree in plain members and sends changes back through the
 * record's translator. translatorChanged has to deliver a matching translator before stateChanged
 * or the setters have any effect. The setters change no member here, so the getters and
 * conditionsMet give the old answer until stateChanged has copied the new record.
 */
#include "engine/controllers/Assignment.h"

#include "common/assert/EngineAssert.h"
#include "common/state/translators/AssignmentRecords.h"
#include "engine/controllers/ControllerDevice.h"

namespace {

// Device 2 and assignment 7 give "/Engine/Device2/Assignment7". A null map gives an empty path,
// which the constructor then does not look up.
QString nodePathFor(int deviceId, int assignmentId, const StateMap* stateMap) {
  return stateMap ? QString("/Engine/Device%1/Assignment%2").arg(deviceId).arg(assignmentId) : QString();
}

}  // namespace

Assignment::Assignment(int deviceId, int assignmentId, const QString& deviceName, StateMap* stateMap,
                       ControllerDevice* device)
    : _stateMap(stateMap),
      _device(device),
      _deviceId(deviceId),
      _assignmentId(assignmentId),
      _deviceName(deviceName),
      _nodePath(nodePathFor(deviceId, assignmentId, stateMap)),
      _thread(std::this_thread::get_id()) {
  if (_stateMap)
    _nodeProperty = _stateMap->getProperty(_nodePath.toUtf8().constData());
}

Assignment::~Assignment() {
  checkThread();
  // The conditions hold a plain pointer to this object and observe control states, so they go
  // first, while all members still exist.
  _conditions.clear();
}

void Assignment::checkThread() const {
  VELK_ASSERT(std::this_thread::get_id() == _thread);
}

void Assignment::translatorChanged(Property* property, Translator* translator) {
  checkThread();
  // The cast gives null for another kind of translator, which drops the one held before and makes
  // stateChanged and the setters do nothing until a matching one arrives.
  if (property == _nodeProperty.get())
    _assignmentTranslator = dynamic_cast<AssignmentTranslator*>(translator);
}

void Assignment::stateChanged(Property* property) {
  checkThread();
  if (property != _nodeProperty.get() || !_assignmentTranslator)
    return;
  // These three are copied before the hash test because the hash stands for the condition texts
  // alone. A change of just the or-operator leaves the hash equal and must still get through.
  _orCondition = _assignmentTranslator->orCondition();
  _deckSwitch = _assignmentTranslator->autoDeckSwitch();
  _tellExpression = _assignmentTranslator->conditionOption() != 0;
  const uint hash = _assignmentTranslator->conditionsHash();
  // Equal texts keep the present condition objects, with their bindings and observer
  // registrations.
  if (hash == _conditionsHash)
    return;
  _conditionsHash = hash;
  _rebuildConditions();
}

void Assignment::_rebuildConditions() {
  _conditions.clear();
  // Fields without a name are skipped, so a list position is not a field number: with field 0
  // empty and field 1 named, the condition at position 0 comes from field 1.
  for (int k = 0; k < AssignmentRecord::kConditionCount; ++k) {
    const QString name = _assignmentTranslator->condName(k);
    if (name.isEmpty())
      continue;
    auto condition = std::make_unique<AssignmentCondition>(_stateMap.get(), this);
    condition->setName(name);
    condition->setValue(_assignmentTranslator->condState(k));
    _conditions.push_back(std::move(condition));
  }
}

QString Assignment::assignmentPath() const {
  return _nodePath;
}

void Assignment::refresh() {}

void Assignment::readXml(const StateXmlElement&) {}

void Assignment::writeXml(StateXmlElement&) {}

void Assignment::ids(int* deviceId, int* assignmentId) const {
  if (!deviceId || !assignmentId)
    return;
  *deviceId = _deviceId;
  *assignmentId = _assignmentId;
}

bool Assignment::hasTellExpression() const {
  return _tellExpression;
}

void Assignment::addCondition(const QString& name) {
  checkThread();
  // A name already in the list is left alone. When all name fields are taken, the loop below ends
  // and the request is dropped without a report.
  for (const auto& condition : _conditions)
    if (condition->name() == name)
      return;
  if (!_assignmentTranslator)
    return;
  // The first empty name field, not the field after the last condition: a record with a gap
  // (condition 1 empty, condition 2 named) would otherwise lose its named condition.
  for (int k = 0; k < AssignmentRecord::kConditionCount; ++k) {
    if (_assignmentTranslator->condName(k).isEmpty()) {
      _assignmentTranslator->setCondName(k, name);
      return;
    }
  }
}

bool Assignment::orCondition() const {
  return _orCondition;
}

void Assignment::setOrCondition(bool on) {
  checkThread();
  if (_assignmentTranslator)
    _assignmentTranslator->setOrCondition(on);
}

void Assignment::setConditionValue(const QString& name, const QString& value) {
  checkThread();
  // An empty name would match the first unused name field and put a value beside no condition.
  if (!_assignmentTranslator || name.isEmpty())
    return;
  // The value field beside the name field that holds the name, which is not the condition's list
  // position when the record has a gap.
  for (int k = 0; k < AssignmentRecord::kConditionCount; ++k) {
    if (_assignmentTranslator->condName(k) == name) {
      _assignmentTranslator->setCondState(k, value);
      return;
    }
  }
}

QString Assignment::conditionValue(const QString& name) const {
  for (const auto& condition : _conditions)
    if (condition->name() == name)
      return condition->value();
  return QString();
}

const AssignmentConditions& Assignment::conditions() const {
  return _conditions;
}

int Assignment::deckSwitch() const {
  return _deckSwitch;
}

void Assignment::setDeckSwitch(int mode) {
  checkThread();
  if (_assignmentTranslator)
    _assignmentTranslator->setAutoDeckSwitch(mode);
}

bool Assignment::tellExpression() const {
  return _tellExpression;
}

void Assignment::setTellExpression(bool on) {
  checkThread();
  // Written as 1 or 0, while stateChanged reads any nonzero option as on.
  if (_assignmentTranslator)
    _assignmentTranslator->setConditionOption(on ? 1 : 0);
}

bool Assignment::conditionsMet() {
  checkThread();
  // isMet is true for a condition that cannot be judged. With the or-operator one such condition
  // is enough to make the result true; without it, it simply does not hold the assignment back.
  if (_orCondition) {
    for (const auto& condition : _conditions)
      if (condition->isMet())
        return true;
    return false;
  }
  for (const auto& condition : _conditions)
    if (!condition->isMet())
      return false;
  return true;
}

bool Assignment::hasCondition(const QString& name, const QString& value) const {
  for (const auto& condition : _conditions)
    if (condition->name() == name && condition->value() == value)
      return true;
  return false;
}

// Works in one direction only and ignores order and size: a with Shift=On is contained in b with
// Shift=On and Mode=Off, but not the other way round. Testing for equal sets takes a call each
// way.
bool conditionsContained(const AssignmentConditions& a, const AssignmentConditions& b) {
  for (const auto& wanted : a) {
    bool found = false;
    for (const auto& candidate : b)
      found = found || (candidate->name() == wanted->name() && candidate->value() == wanted->value());
    if (!found)
      return false;
  }
  return true;
}
