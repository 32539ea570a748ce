#include "engine/controllers/ControllerDevice.h"

ControllerDevice::ControllerDevice(int id, const QString& name, StateMap* stateMap,
                                   AssignmentOperatorInterface* assignmentOperator)
    : _stateMap(stateMap), _operator(assignmentOperator), _id(id), _name(name) {}

ControllerDevice::~ControllerDevice() = default;

void ControllerDevice::synchronize(bool) {}

void ControllerDevice::rebuildIndex() {}

void ControllerDevice::startLearn(QString, QString, QString, int, int, int) {}

void ControllerDevice::removeConflictingAssignments(QString, QString, QString) {}

void ControllerDevice::selectAssignment(AssignmentTranslator*, int) {}

void ControllerDevice::learnForPath(QString, int) {}

void ControllerDevice::removeAssignmentsTo(QString) {}

void ControllerDevice::cancelLearn() {}

void ControllerDevice::updateAssignmentInfo() {
  if (_operator)
    _operator->updateAssignmentInfo();
}
