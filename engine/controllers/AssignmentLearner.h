#pragma once
// The node "/Engine/AssignmentLearner": through its states the panel asks every controller device
// at once to learn, that is, to let the next control that is moved drive a given state path. The
// devices watch for that control, create the assignments themselves, fill in the defaults of
// "DefaultAssignments.xml" through this node's lookups and then tell the learner that the learn is
// over, which ends it on every device. It also carries snapshot learning, learning into one
// existing assignment, the removal of what a learn had bound before, and the helpers with which a
// MIDI device finishes a learned assignment (its feedback output and deck switch).
//
// None of its states is listed as a child, so the state file neither saves nor restores them.
//
// Threads: engine thread only. The panel's writes, the keyboard's records and the MIDI devices'
// learn steps all run there, one after the other, so the fields are plain; every public entry
// checks its thread. lookupBusy still guards the default lookup against re-entry from a device
// that an applied default makes call back.

#include <QString>
#include <memory>
#include <thread>
#include <vector>

#include "common/state/RefCounted.h"
#include "common/state/StateNode.h"
#include "common/state/files/StateXmlDocument.h"
#include "engine/controllers/AssignmentOperatorInterface.h"

class Assignment;
class AssignmentTranslator;
class ControllerDevice;
class MIDIInputAssignment;
class MIDIOutputAssignment;

/// path with every "Deck1" to "Deck4" replaced by "Deck": how deck-switched assignments compare
/// with a learn path of any deck.
QString deckGenericPath(QString path);

class AssignmentLearner : public StateNode {
public:
  /// The first number handed to the devices; the operator's start at 500000.
  static constexpr int kFirstLearnNumber = 100000;
  /// Numbers per device and learn: the assignment, its Shift twin and their two feedback outputs.
  static constexpr int kNumbersPerDevice = 4;
  /// "LearnButtonType": how a learned button acts.
  enum ButtonType { Normal = 0, Inc, Dec, IncDecViaShift, DecIncViaShift };

  /// The node "AssignmentLearner" below parent; without a state map it has no states.
  AssignmentLearner(Node* parent, StateMap* stateMap);
  ~AssignmentLearner() override;

  void stateChanged(Property* property) override;

  // ---- devices and the operator ----
  /// Registers a device (every device does from its constructor); one entry for two registrations
  /// in a row.
  void addDevice(ControllerDevice* device);
  /// Forgets every entry of device (every device does from its destructor).
  void removeDevice(ControllerDevice* device);
  void setOperator(AssignmentOperatorInterface* assignmentOperator);
  /// Every device's removeAssignmentsTo: the assignments bound to a deleted state go.
  void removeAssignmentsTo(const QString& path);

  // ---- ending learns ----
  /// Ends the learn on every device and empties the learn states; unlearn first removes what was
  /// bound to the learn paths.
  void stopLearn(bool unlearn);
  /// Ends the snapshot learn on every device; unlearn as for stopLearn.
  void stopSnapshotLearn(bool unlearn);
  /// Ends every learn without removing anything (the panel's "EscapeLearning").
  void cancelLearning();
  /// Ends learning into an existing assignment on every device.
  void clearDedicatedLearn();

  // ---- finishing a learned MIDI assignment ----
  /// Sets up the feedback output of a learned MIDI input; null when it is to have none.
  MIDIOutputAssignment* configureLearnedFeedback(MIDIInputAssignment* input, MIDIOutputAssignment* output,
                                                 int feedbackIndex, bool explicitOutputPath);
  /// The deck switch (0 none, 1 Left, 2 Right) of a control on controlSide (0 none, 1 Left,
  /// 2 Right) learned for path.
  int learnedDeckSwitch(int controlSide, const QString& path) const;

  // ---- "DefaultAssignments.xml" ----
  /// The file is "DefaultAssignments.xml" in folder.
  void setDefaultAssignmentsPath(const QString& folder);
  QString defaultAssignmentsPath() const { return _defaultAssignmentsPath; }
  /// Applies the default for a learned assignment by its message tag ("CCAssignment",
  /// "ShiftKeyAssignment", ...), target path and the target's kind; the assignment, or null when
  /// no default was applied.
  Assignment* applyDefaultAssignment(Assignment* assignment, const QString& messageTag, const QString& targetPath,
                                     const QString& targetKind);
  /// Applies the element named setupName, wherever it stands; always returns assignment.
  Assignment* applyDefaultSetup(Assignment* assignment, const QString& setupName);

  /// The normalised form of a target path that names its group in the file, and the deck it names
  /// (0 none).
  static QString targetKey(const QString& targetPath, int* deck);

private:
  void _startLearn(const QString& path, const QString& shiftPath, const QString& outputPath, int mode, int buttonType);
  void _notifyUnlearn();
  void _learnToDedicatedAssignment(const QString& path, int kind);
  void _refreshOperator();
  /// The file parsed, or null after its message.
  std::unique_ptr<StateXmlElement> _readDefaults() const;
  Property* _string(const char* name);
  void _checkThread() const;

  ilx::RefPtr<AssignmentOperatorInterface> _operator;
  std::vector<ControllerDevice*> _devices;  // registration order, not owned

  // The states; null without a state map.
  ilx::RefPtr<Property> _learnPath[3];  // "LearnPath", "LearnPathOnlyContValue", "LearnPathOnlyOnOffValue"
  ilx::RefPtr<Property> _learnPathShift;
  ilx::RefPtr<Property> _learnPathShiftOnlyContValue;
  ilx::RefPtr<Property> _learnPathOutput;
  ilx::RefPtr<Property> _learnButtonType;
  ilx::RefPtr<Property> _clearNames;
  ilx::RefPtr<Property> _learnActionCurrentId;
  ilx::RefPtr<Property> _dedicated[3];  // MIDI message, key, scan code
  ilx::RefPtr<Property> _learnSnapShot;
  ilx::RefPtr<Property> _deckSwitchLeft;
  ilx::RefPtr<Property> _deckSwitchRight;

  bool _learning = false;
  bool _snapshotLearning = false;
  int _nextNumber = kFirstLearnNumber;
  QString _learnPathText;
  QString _shiftPath;
  QString _outputPath;
  QString _snapshotPath;
  int _leftDeck = 1;
  int _rightDeck = 2;
  QString _defaultAssignmentsPath = ":/DefaultAssignments.xml";
  bool _lookupBusy = false;
  const std::thread::id _thread;  // the thread that made the learner: the engine thread
};
