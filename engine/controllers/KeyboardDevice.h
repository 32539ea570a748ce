#pragma once
// The computer keyboard as a controller device. The panel sends every key press and release as a
// key event record (pipe 2), the master node the keys typed into plug-in windows; the handler
// passes each record here. The device looks the key up in its key index, by key code first and by
// scan code only when the key code has no assignment, and lets the matching key assignments act.
// The same records drive learning: a key for a target the panel names (with a second assignment
// for the Shift layer when asked), a key into an existing assignment, and a key for a snapshot.
// The device owns its assignments; "KeyboardAssignments.xml" holds them.
//
// Threads: engine thread (the thread that made the device). A record handed over on another
// thread is copied and queued to the engine thread, so records act there in the order they came.

#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "engine/controllers/ControllerDevice.h"
#include "engine/controllers/KeyInputAssignment.h"

class KeyboardDevice : public ControllerDevice {
public:
  KeyboardDevice(int id, const QString& name, StateMap* stateMap, AssignmentLearner* learner,
                 AssignmentOperatorInterface* assignmentOperator);
  /// Deletes every assignment.
  ~KeyboardDevice() override;

  // ---- ControllerDevice ----
  void rebuildIndex() override;
  /// Keys cannot deliver continuous values: learn mode 1 forgets the request.
  void startLearn(QString learnPath, QString shiftPath, QString outputPath, int firstNumber, int learnMode,
                  int buttonType) override;
  void removeConflictingAssignments(QString learnPath, QString shiftPath, QString outputPath) override;
  /// Kinds 1 (key) and 2 (scan code): the assignment whose record translator this is takes the
  /// next key.
  void selectAssignment(AssignmentTranslator* translator, int kind) override;
  void learnForPath(QString snapshotPath, int firstNumber) override;
  void removeAssignmentsTo(QString statePath) override;
  void cancelLearn() override;
  bool deleteAssignment(QString assignmentPath) override;
  /// Without all, the assignments with the tell expression stay.
  void clearAssignments(bool all) override;

  /// One key event record of 20 bytes (Velk::KeyEventRecord), from any thread.
  void processKeyEvent(const char* record);

  KeyInputAssignment* createKeyAssignment(int number);
  void removeKeyAssignment(KeyInputAssignment* assignment);
  /// The assignments, in creation and file order; the device keeps them.
  std::vector<KeyInputAssignment*> keyAssignments() const;

private:
  using Owned = std::shared_ptr<KeyInputAssignment>;

  void _processKeyEvent(int type, int key, int scanCode, bool autoRepeat);
  bool _learnKey(int key, int scanCode);
  bool _learnIntoDedicated(int key, int scanCode);
  bool _learnSnapshotKey(int key, int scanCode);
  /// Whether an assignment with the tell expression already answers to this key.
  bool _isTaken(int key, int scanCode, bool byScanCode) const;
  /// Unassigns the assignments that would answer to the key of added (not in the list yet); with
  /// onlyCovered, only tell-expression ones whose conditions added covers.
  void _removeKeyConflicts(const KeyInputAssignment& added, int key, bool onlyCovered);
  Owned _newAssignment(int number);
  /// Tells the target, forgets the assignment; rebuildIndex is the caller's.
  void _unassign(KeyInputAssignment* assignment);
  /// Forgets the assignment without telling the target; rebuildIndex is the caller's.
  void _remove(const KeyInputAssignment* assignment);
  void _checkThread() const;

  std::vector<Owned> _assignments;
  std::map<int, std::vector<Owned>> _keyIndex;  // key value above 0 -> its assignments in list order

  bool _learning = false;
  QString _learnPath;
  QString _learnShiftPath;
  QString _learnOutputPath;  // kept with the request; keys give no feedback
  int _learnButtonType = 0;
  int _nextLearnNumber = 0;

  KeyInputAssignment* _dedicatedTarget = nullptr;  // in _assignments, or null
  bool _dedicatedScanCode = false;

  bool _snapshotLearning = false;
  QString _snapshotPath;
  int _nextSnapshotNumber = 0;

  QObject _engineThread;  // lives on the engine thread: the receiver of records from other threads
  const std::thread::id _thread;
};
