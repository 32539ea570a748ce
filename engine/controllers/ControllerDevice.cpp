/*
 * Registers each device with the learner for its lifetime and supplies learning entries that do
 * nothing, so a derived device overrides just what it supports.
 */
#include "engine/controllers/ControllerDevice.h"

#include "engine/controllers/AssignmentLearner.h"

ControllerDevice::ControllerDevice(int id, const QString& name, StateMap* stateMap,
                                   AssignmentOperatorInterface* assignmentOperator, AssignmentLearner* learner)
    : _stateMap(stateMap), _learner(learner), _operator(assignmentOperator), _id(id), _name(name) {
  // The derived part does not exist yet, so the learner must not call the device's virtual methods
  // from addDevice.
  if (_learner)
    _learner->addDevice(this);
}

ControllerDevice::~ControllerDevice() {
  // The derived part is already destroyed here, so the same limit holds for removeDevice.
  if (_learner)
    _learner->removeDevice(this);
}

AssignmentLearner* ControllerDevice::learner() const {
  return _learner.get();
}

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
