#pragma once
// The base of the controller devices (the MIDI devices, the keyboard): a numbered, named device of
// the engine that owns assignments. Its assignments reach it to have their message lookup rebuilt
// and the operator's list refreshed; the learning entries are filled in by the devices that learn.
//
// Threads: engine thread.

#include <QString>

#include "common/state/RefCounted.h"
#include "common/state/StateMap.h"
#include "engine/controllers/AssignmentOperatorInterface.h"

class AssignmentLearner;
class AssignmentTranslator;

class ControllerDevice {
public:
  /// learner and assignmentOperator may be null.
  ControllerDevice(int id, const QString& name, StateMap* stateMap, AssignmentOperatorInterface* assignmentOperator,
                   AssignmentLearner* learner = nullptr);
  ControllerDevice(const ControllerDevice&) = delete;
  ControllerDevice& operator=(const ControllerDevice&) = delete;
  virtual ~ControllerDevice();

  /// Sends the device's feedback for every output assignment again; quiet leaves out the log.
  virtual void synchronize(bool quiet);
  /// Rebuilds the device's lookup from messages to input assignments.
  virtual void rebuildIndex();
  /// Starts learning the next control into learnPath (with shiftPath for the shifted layer and
  /// outputPath for feedback), numbering new assignments from firstNumber.
  virtual void startLearn(QString learnPath, QString shiftPath, QString outputPath, int firstNumber, int learnMode,
                          int buttonType);
  /// Removes the assignments that would conflict with learning into these paths.
  virtual void removeConflictingAssignments(QString learnPath, QString shiftPath, QString outputPath);
  /// Selects the assignment of a record translator (none: no selection) for learning of kind.
  virtual void selectAssignment(AssignmentTranslator* translator, int kind);
  /// Learns every control of a snapshot path, numbering from firstNumber.
  virtual void learnForPath(QString snapshotPath, int firstNumber);
  /// Removes every assignment that drives or shows statePath.
  virtual void removeAssignmentsTo(QString statePath);
  virtual void cancelLearn();
  /// Asks the operator, when there is one, to rebuild its list of assignment information.
  virtual void updateAssignmentInfo();
  /// Deletes the assignment whose node has this path; false when there is none.
  virtual bool deleteAssignment(QString assignmentPath) = 0;
  /// Deletes the device's assignments (all: also those made by the operator).
  virtual void clearAssignments(bool all) = 0;

  int id() const { return _id; }
  const QString& name() const { return _name; }
  StateMap* stateMap() const { return _stateMap.get(); }
  AssignmentLearner* learner() const;

private:
  ilx::RefPtr<StateMap> _stateMap;
  ilx::RefPtr<AssignmentLearner> _learner;             // may be null
  ilx::RefPtr<AssignmentOperatorInterface> _operator;  // may be null
  const int _id;
  const QString _name;
};
