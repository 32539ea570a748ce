#pragma once
// Stand-ins for the controller devices and the assignment operator while they are not built: a
// device that counts the rebuilds of its message lookup that its assignments ask for, and an
// operator that counts the rebuilds of its assignment list that the device passes on.

#include <QString>

#include "common/state/StateMap.h"
#include "engine/controllers/AssignmentOperatorInterface.h"
#include "engine/controllers/ControllerDevice.h"

class RecordingAssignmentOperator : public AssignmentOperatorInterface {
public:
  void updateAssignmentInfo() override { ++updates; }
  int updates = 0;
};

class RecordingControllerDevice : public ControllerDevice {
public:
  RecordingControllerDevice(int id, const QString& name, StateMap* map, AssignmentOperatorInterface* assignmentOperator)
      : ControllerDevice(id, name, map, assignmentOperator) {}
  void rebuildIndex() override { ++rebuilds; }
  bool deleteAssignment(QString) override { return false; }
  void clearAssignments(bool) override {}
  int rebuilds = 0;
};
