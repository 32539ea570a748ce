/*
 * Takes raw key events, moves them to the engine thread and either feeds them to a running learn
 * or hands them to the assignments bound to that key. _assignments is the owning list; _keyIndex
 * is derived from it by key number and shares ownership, so it has to follow each change of the
 * list or of a key. Learns build a new assignment outside the list, clear the conflicting ones
 * away and only then add it. Apart from processKeyEvent, which may be called from another thread,
 * the work belongs to the thread that constructed the device.
 */
#include "engine/controllers/KeyboardDevice.h"

#include <QMetaObject>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/assert/EngineAssert.h"
#include "common/keyboard/KeyEventRecord.h"
#include "common/state/translators/AssignmentRecords.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/DeckSwitches.h"

namespace {

/// Keys that a learn leaves to their assignments: the modifiers, the keys that confirm, and the
/// function keys.
bool isUnlearnable(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Control:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_CapsLock:
    case Qt::Key_Delete:
      return true;
    default:
      // Qt numbers these keys consecutively, so a range test covers F1 to F12. F13 and above can
      // be learned.
      return key >= Qt::Key_F1 && key <= Qt::Key_F12;
  }
}

// Used both as condition names and as the last part of the state paths under
// /Engine/ControlStates/.
const char* const kModifiers[] = {"Shift", "Control", "Alt"};

}  // namespace

KeyboardDevice::KeyboardDevice(int id, const QString& name, StateMap* stateMap, AssignmentLearner* learner,
                               AssignmentOperatorInterface* assignmentOperator)
    : ControllerDevice(id, name, stateMap, assignmentOperator, learner), _thread(std::this_thread::get_id()) {}

KeyboardDevice::~KeyboardDevice() {
  _checkThread();
  _dedicatedTarget = nullptr;
  // The index shares ownership, so it is emptied first; otherwise taking an assignment off the
  // list would not destroy it.
  _keyIndex.clear();
  // One at a time: a deleted assignment tells its target, which may reach back here.
  while (!_assignments.empty()) {
    // Moved out and popped before it dies at the end of the pass, so a call coming back finds a
    // list without it.
    Owned last = std::move(_assignments.back());
    _assignments.pop_back();
  }
}

void KeyboardDevice::_checkThread() const {
  VELK_ASSERT(std::this_thread::get_id() == _thread);
}

// ---- the index ------------------------------------------------------------------------------------

void KeyboardDevice::rebuildIndex() {
  _checkThread();
  // Built anew from the list, so an assignment still being set up and not yet in the list is not
  // found by key events. Those without a key are left out.
  _keyIndex.clear();
  // A key code and a scan code of the same number share a list: each assignment checks its kind.
  for (const Owned& assignment : _assignments)
    if (assignment->key() > 0)
      _keyIndex[assignment->key()].push_back(assignment);
}

// ---- key events -----------------------------------------------------------------------------------

void KeyboardDevice::processKeyEvent(const char* bytes) {
  if (!bytes)
    return;
  Velk::KeyEventRecord record;
  // Copied because the bytes need not be aligned for the record. The caller must supply at least
  // sizeof record bytes, as no length is passed.
  std::memcpy(&record, bytes, sizeof record);
  const int type = qFromLittleEndian(record.eventType);
  const int key = qFromLittleEndian(record.key);
  const int scanCode = qFromLittleEndian(record.scanCode);
  const bool autoRepeat = qFromLittleEndian(record.autoRepeat) != 0;
  // The fields are decoded by now and captured by value, so the caller's buffer need not outlive
  // this call.
  if (std::this_thread::get_id() != _thread) {
    // Queued calls from one thread to one receiver run in the order they were made.
    QMetaObject::invokeMethod(
        &_engineThread, [this, type, key, scanCode, autoRepeat] { _processKeyEvent(type, key, scanCode, autoRepeat); },
        Qt::QueuedConnection);
    return;
  }
  _processKeyEvent(type, key, scanCode, autoRepeat);
}

void KeyboardDevice::_processKeyEvent(int type, int key, int scanCode, bool autoRepeat) {
  _checkThread();
  qDebug("KeyboardDevice: key %d type: %d", key, type);
  // Each learn that is out gets the key in turn; the last one's answer counts.
  bool consumed = false;
  if (_learning)
    consumed = _learnKey(key, scanCode);
  if (_dedicatedTarget)
    consumed = _learnIntoDedicated(key, scanCode);
  if (_snapshotLearning)
    consumed = _learnSnapshotKey(key, scanCode);
  if (consumed)
    return;

  // The key code's list, when it has one, is the only one; the scan code's only otherwise.
  bool byScanCode = false;
  // For key 65 with scan code 38, the list under 65 is used if there is one, and the list under 38
  // is looked up only if there is none.
  auto found = key > 0 ? _keyIndex.find(key) : _keyIndex.end();
  if (found == _keyIndex.end() && scanCode > 0) {
    found = _keyIndex.find(scanCode);
    byScanCode = true;
  }
  if (found == _keyIndex.end())
    return;
  // A copy: an acting assignment may change the lists (its target's observers may reach back).
  const std::vector<Owned> list = found->second;
  if (type != Velk::KeyEventRecord::kPress && type != Velk::KeyEventRecord::kRelease)
    return;
  // An assignment with the tell expression silences those without it on the same key. The kind of
  // code must match too, so one that merely shares the number as the other kind silences nothing.
  // Conditions are not looked at here; handleKey tests them later.
  const bool exclusive = std::any_of(list.begin(), list.end(), [&](const Owned& assignment) {
    return assignment->hasTellExpression() && assignment->useScanCode() == byScanCode;
  });
  for (const Owned& assignment : list) {
    if (exclusive && !assignment->hasTellExpression())
      continue;
    assignment->handleKey(key, scanCode, type == Velk::KeyEventRecord::kPress, autoRepeat);
  }
}

// ---- learning -------------------------------------------------------------------------------------

void KeyboardDevice::startLearn(QString learnPath, QString shiftPath, QString outputPath, int firstNumber,
                                int learnMode, int buttonType) {
  _checkThread();
  // An empty path or learn mode 1 ends a running learn instead of starting one.
  if (!learnPath.isEmpty() && learnMode != 1) {
    _learning = true;
    _learnPath = learnPath;
    _learnShiftPath = shiftPath;
    _learnOutputPath = outputPath;
    _learnButtonType = buttonType;
    _nextLearnNumber = firstNumber;
  } else {
    _learning = false;
    _learnPath.clear();
    _learnShiftPath.clear();
    _learnOutputPath.clear();
    _learnButtonType = 0;
  }
}

void KeyboardDevice::cancelLearn() {
  _checkThread();
  // The remaining learn fields may stay: they are read only while _learning is set, and startLearn
  // sets them all again.
  _learning = false;
  _learnPath.clear();
}

void KeyboardDevice::learnForPath(QString snapshotPath, int firstNumber) {
  _checkThread();
  // An empty path ends the snapshot learn and leaves the number counter as it is.
  _snapshotLearning = !snapshotPath.isEmpty();
  _snapshotPath = snapshotPath;
  if (_snapshotLearning)
    _nextSnapshotNumber = firstNumber;
}

void KeyboardDevice::selectAssignment(AssignmentTranslator* translator, int kind) {
  _checkThread();
  // Another kind leaves the present selection alone, whereas a null or unmatched translator clears
  // it.
  if (kind != 1 && kind != 2)
    return;
  _dedicatedTarget = nullptr;
  if (!translator)
    return;
  for (const Owned& assignment : _assignments) {
    if (assignment->hasTranslator(translator)) {
      // A plain pointer that owns nothing; _remove and the destructor reset it before the
      // assignment goes.
      _dedicatedTarget = assignment.get();
      _dedicatedScanCode = kind == 2;
      return;
    }
  }
}

KeyboardDevice::Owned KeyboardDevice::_newAssignment(int number) {
  // The caller must add it to _assignments to keep it. Until then, setting its key rebuilds the
  // index without it.
  return std::make_shared<KeyInputAssignment>(id(), number, name(), stateMap(), this);
}

bool KeyboardDevice::_learnKey(int key, int scanCode) {
  // Returns true when the learn has used up the key. False lets the event go on to the
  // assignments, so a key that cannot be learned still does its usual work.
  AssignmentLearner* learner = this->learner();
  if (!learner)
    return false;
  if (key == Qt::Key_Backspace || key == Qt::Key_Escape) {
    // Both keys end the learn; the flag passed on tells Backspace (true) from Escape (false).
    learner->stopLearn(key == Qt::Key_Backspace);
    return true;
  }
  if (isUnlearnable(key))
    return false;
  // The scan code is preferred whenever the event carries one; the key code is only the fallback.
  const bool byScanCode = scanCode > 0;
  if (_isTaken(key, scanCode, byScanCode))
    return false;
  // A path that names no state is not learned: getProperty would make one.
  if (!stateMap() || !stateMap()->hasProperty(_learnPath.toUtf8().constData()))
    return false;

  const int firstNumber = _nextLearnNumber;
  // Local copies, because startLearn and cancelLearn change these members and the calls below may
  // reach back into the device.
  const QString learnPath = _learnPath, shiftPath = _learnShiftPath;
  const int buttonType = _learnButtonType;
  Owned a = _newAssignment(_nextLearnNumber++);
  a->setUseScanCode(byScanCode);
  a->setTargetPath(learnPath);
  Owned b;
  if (!shiftPath.isEmpty()) {
    b = _newAssignment(_nextLearnNumber++);
    b->setUseScanCode(byScanCode);
    b->setTargetPath(shiftPath);
  }
  const int learnedKey = byScanCode ? scanCode : key;
  a->setKey(learnedKey);
  if (b)
    b->setKey(learnedKey);

  // A target without a controller face has no kind, and so no default: nothing is learned.
  auto kindOf = [](KeyInputAssignment& assignment) {
    const ControllerFace target = assignment.currentTranslator(false);
    return target ? QString(target->kindName()) : QString();
  };
  // Needs the target path set above, since the kind is read from the target itself. An assignment
  // that gets no default is not added to the list and dies with its local pointer.
  const bool aKept = learner->applyDefaultAssignment(a.get(), "KeyAssignment", learnPath, kindOf(*a)) != nullptr;
  const bool bKept = b && learner->applyDefaultAssignment(b.get(), "ShiftKeyAssignment", shiftPath, kindOf(*b));

  // "Inc" (1) decrements and "Dec" (2) increments, as the panel's list has always worked.
  if (buttonType >= AssignmentLearner::Inc) {
    a->setKeyInteractionType(buttonType == AssignmentLearner::Inc || buttonType == AssignmentLearner::DecIncViaShift
                                 ? AssignmentRecord::DecValue
                                 : AssignmentRecord::IncValue);
    // Comes after the default was applied, so the whole step of 1 replaces whatever resolution the
    // default set.
    a->setResolution(1.0f);
    a->setRangeFromTarget();
  }
  // The Shift twin steps the opposite way: with IncDecViaShift the plain key increments and the
  // twin decrements, and DecIncViaShift swaps the two.
  if (b && (buttonType == AssignmentLearner::IncDecViaShift || buttonType == AssignmentLearner::DecIncViaShift)) {
    b->setKeyInteractionType(buttonType == AssignmentLearner::IncDecViaShift ? AssignmentRecord::DecValue
                                                                             : AssignmentRecord::IncValue);
    b->setResolution(1.0f);
    b->setRangeFromTarget();
  }

  // Both clean-ups run before either new assignment joins the list. The two share a key, so if the
  // first were already listed, the second's clean-up would remove it.
  if (aKept)
    _removeKeyConflicts(*a, key, false);
  if (bKept) {
    _removeKeyConflicts(*b, key, false);
    b->addCondition("Shift");
    b->setConditionValue("Shift", "Pressed");
    // With both kept, Shift decides between them, so one press never drives both targets. A key
    // learned alone gets no Shift condition here.
    if (aKept) {
      a->addCondition("Shift");
      a->setConditionValue("Shift", "Released");
    }
    _assignments.push_back(b);
  }
  if (aKept) {
    _assignments.push_back(a);
    rebuildIndex();
    learner->stopLearn(false);
  } else if (bKept) {
    // The Shift twin stays with its number, so the counter never hands that number out again.
    rebuildIndex();
  } else {
    // Nothing was kept, so the numbers are given back: starting at 5, the pair took 5 and 6, and
    // the next try starts at 5 again.
    _nextLearnNumber = firstNumber;
  }
  // Without a default the key is still taken, and the learn waits for the next one.
  return true;
}

bool KeyboardDevice::_learnIntoDedicated(int key, int scanCode) {
  AssignmentLearner* learner = this->learner();
  if (!learner)
    return false;
  // These keys are passed on and the selection stays. Modifiers, Delete and the function keys,
  // which the other learns refuse, can be bound here.
  if (key == Qt::Key_Escape || key == Qt::Key_Backspace || key == Qt::Key_Return || key == Qt::Key_Enter ||
      key == Qt::Key_CapsLock)
    return false;
  KeyInputAssignment* target = _dedicatedTarget;
  // If a scan code is wanted but the event has none, the assignment stays unchanged, yet the learn
  // still ends and the key is used up.
  if (!_dedicatedScanCode || scanCode > 0) {
    const bool byScanCode = _dedicatedScanCode;
    target->setUseScanCode(byScanCode);
    target->setKey(byScanCode ? scanCode : key);
    // Clearing the other kind's flag also ends its learn in the learner, which may unselect the
    // target here: it is held in a local.
    if (byScanCode)
      target->setLearnKey(false);
    else
      target->setLearnCode(false);
    rebuildIndex();
  }
  learner->clearDedicatedLearn();
  return true;
}

// Binds by key code only, which is why the scan code parameter has no name.
bool KeyboardDevice::_learnSnapshotKey(int key, int) {
  AssignmentLearner* learner = this->learner();
  if (!learner)
    return false;
  if (key == Qt::Key_Backspace || key == Qt::Key_Escape) {
    learner->stopSnapshotLearn(key == Qt::Key_Backspace);
    return true;
  }
  if (isUnlearnable(key))
    return false;
  const QString snapshotPath = _snapshotPath;
  // A snapshot has one key at a time, so earlier assignments to it go first. The loop runs over a
  // copy because _unassign erases from the list.
  for (const Owned& assignment : std::vector<Owned>(_assignments))
    if (assignment->targetPath() == snapshotPath)
      _unassign(assignment.get());

  Owned added = _newAssignment(_nextSnapshotNumber++);
  added->setUseScanCode(false);
  added->setTargetPath(snapshotPath);
  added->setKey(key);
  added->setKeyInteractionType(AssignmentRecord::HoldAction);
  added->setAutoRepeat(false);
  added->setDeckSwitch(0);
  // The modifiers held now become the key's conditions, so the snapshot key acts only with them.
  for (const char* modifier : kModifiers) {
    Property* state = stateMap() ? stateMap()->getProperty(std::string("/Engine/ControlStates/") + modifier) : nullptr;
    const bool pressed = DeckSwitches::selectedIndex(state) > 0;
    // Each modifier gets a condition, also those that are up. Learned with only Shift held, the
    // key needs Shift pressed and Control and Alt released.
    added->addCondition(modifier);
    added->setConditionValue(modifier, pressed ? "Pressed" : "Released");
  }
  // Must follow the conditions, because with onlyCovered set they decide which old assignments
  // have to go.
  _removeKeyConflicts(*added, key, true);
  // Switched on once the key and the modifiers are set, since the label is made from them.
  added->setTellExpression(true);
  _assignments.push_back(added);
  rebuildIndex();
  learner->stopSnapshotLearn(false);
  return true;
}

bool KeyboardDevice::_isTaken(int key, int scanCode, bool byScanCode) const {
  return std::any_of(_assignments.begin(), _assignments.end(), [&](const Owned& assignment) {
    // Only assignments with the tell expression block a learn; others on the same key may be
    // replaced.
    if (!assignment->hasTellExpression())
      return false;
    // Numbers are compared within their own kind: a scan code assignment counts only if the event
    // is learned by scan code.
    return assignment->useScanCode() ? byScanCode && assignment->key() == scanCode : assignment->key() == key;
  });
}

void KeyboardDevice::_removeKeyConflicts(const KeyInputAssignment& added, int key, bool onlyCovered) {
  for (const Owned& assignment : std::vector<Owned>(_assignments)) {
    if (assignment.get() == &added)
      continue;
    // Covers both kinds of binding for the same physical key. Learned as scan code 38 from key 65,
    // added.key() is 38 and key is 65, so old assignments on either number are candidates.
    const bool candidate = assignment->useScanCode() ? assignment->key() == added.key() : assignment->key() == key;
    if (!candidate)
      continue;
    // The stricter mode leaves assignments on the same key in place when they lack the tell
    // expression or their conditions are not contained in the new ones.
    if (onlyCovered &&
        !(assignment->hasTellExpression() && conditionsContained(assignment->conditions(), added.conditions())))
      continue;
    _unassign(assignment.get());
  }
  rebuildIndex();
}

// ---- removing -------------------------------------------------------------------------------------

void KeyboardDevice::_remove(const KeyInputAssignment* assignment) {
  if (_dedicatedTarget == assignment)
    _dedicatedTarget = nullptr;
  // Held until the list is consistent: the destructor tells the target, whose observers may reach
  // back here.
  Owned held;
  for (auto it = _assignments.begin(); it != _assignments.end();) {
    if (it->get() == assignment) {
      held = std::move(*it);
      it = _assignments.erase(it);
    } else {
      ++it;
    }
  }
  // Index entries are owners too, so they must go for the assignment to die. A list may be left
  // empty here and would still be found by a key lookup, so callers rebuild the index afterwards.
  for (auto& [key, list] : _keyIndex)
    list.erase(std::remove(list.begin(), list.end(), held), list.end());
}

void KeyboardDevice::_unassign(KeyInputAssignment* assignment) {
  // Has to come first, while the assignment is sure to exist. _remove alone writes no "Unassigned"
  // and leaves the target's label to the destructor.
  assignment->markUnassigned();
  _remove(assignment);
}

void KeyboardDevice::removeConflictingAssignments(QString learnPath, QString shiftPath, QString) {
  _checkThread();
  bool removed = false;
  for (const Owned& assignment : std::vector<Owned>(_assignments)) {
    QString p = learnPath, s = shiftPath, t = assignment->targetPath();
    // With a deck switch, all three paths are put through deckGenericPath, so that like is
    // compared with like.
    if (assignment->deckSwitch() > 0) {
      p = deckGenericPath(p);
      s = deckGenericPath(s);
      t = deckGenericPath(t);
    }
    // A match on the Shift path counts only if the assignment requires Shift pressed. An empty
    // path matches nothing, so assignments without a target are left alone.
    if ((!p.isEmpty() && t == p) || (!s.isEmpty() && t == s && assignment->hasCondition("Shift", "Pressed"))) {
      _unassign(assignment.get());
      removed = true;
    }
  }
  if (removed)
    rebuildIndex();
}

void KeyboardDevice::removeAssignmentsTo(QString statePath) {
  _checkThread();
  // Without this test an empty path would match the assignments that have no target yet.
  if (statePath.isEmpty())
    return;
  bool removed = false;
  for (const Owned& assignment : std::vector<Owned>(_assignments)) {
    if (assignment->targetPath() == statePath) {
      _remove(assignment.get());
      removed = true;
    }
  }
  if (removed)
    rebuildIndex();
}

bool KeyboardDevice::deleteAssignment(QString assignmentPath) {
  _checkThread();
  for (const Owned& assignment : _assignments) {
    if (assignment->assignmentPath() == assignmentPath) {
      // The loop runs over the list itself, which holds only because it returns right after the
      // erase.
      _remove(assignment.get());
      rebuildIndex();
      return true;
    }
  }
  return false;
}

void KeyboardDevice::clearAssignments(bool all) {
  _checkThread();
  for (const Owned& assignment : std::vector<Owned>(_assignments))
    if (all || !assignment->hasTellExpression())
      _unassign(assignment.get());
  rebuildIndex();
}

KeyInputAssignment* KeyboardDevice::createKeyAssignment(int number) {
  _checkThread();
  Owned added = _newAssignment(number);
  _assignments.push_back(added);
  rebuildIndex();
  // The device stays the owner; the pointer holds until the assignment is removed.
  return added.get();
}

void KeyboardDevice::removeKeyAssignment(KeyInputAssignment* assignment) {
  _checkThread();
  if (assignment)
    _remove(assignment);
  rebuildIndex();
}

std::vector<KeyInputAssignment*> KeyboardDevice::keyAssignments() const {
  // Later additions or removals do not show in the returned vector, and its pointers own nothing,
  // so it should not be kept across a removal.
  std::vector<KeyInputAssignment*> copy;
  copy.reserve(_assignments.size());
  for (const Owned& assignment : _assignments)
    copy.push_back(assignment.get());
  return copy;
}
