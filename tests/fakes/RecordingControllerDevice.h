#pragma once
// Stand-ins for the controller devices and the assignment operator while they are not built: a
// device that counts the rebuilds of its message lookup that its assignments ask for and records
// the learn requests the learner hands it, and an operator that counts the rebuilds of its
// assignment list that the device passes on.

#include <QString>
#include <thread>
#include <vector>

#include "common/state/StateMap.h"
#include "engine/controllers/AssignmentOperatorInterface.h"
#include "engine/controllers/ControllerDevice.h"

class RecordingAssignmentOperator : public AssignmentOperatorInterface {
public:
  void updateAssignmentInfo() override {
    ++updates;
    threads.push_back(std::this_thread::get_id());
  }
  int updates = 0;
  std::vector<std::thread::id> threads;  // of each update
};

class RecordingControllerDevice : public ControllerDevice {
public:
  RecordingControllerDevice(int id, const QString& name, StateMap* map, AssignmentOperatorInterface* assignmentOperator,
                            AssignmentLearner* learner = nullptr)
      : ControllerDevice(id, name, map, assignmentOperator, learner) {}
  void rebuildIndex() override { ++rebuilds; }
  bool deleteAssignment(QString) override { return false; }
  void clearAssignments(bool) override {}
  void startLearn(QString learnPath, QString shiftPath, QString, int firstNumber, int learnMode, int) override {
    learns.push_back({learnPath, shiftPath, firstNumber, learnMode});
  }
  void cancelLearn() override { ++cancels; }

  struct Learn {
    QString path;
    QString shiftPath;
    int firstNumber;
    int mode;
  };
  int rebuilds = 0;
  std::vector<Learn> learns;
  int cancels = 0;
};
