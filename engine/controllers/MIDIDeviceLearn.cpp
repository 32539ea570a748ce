// Learning on a MIDI device: a new assignment for the path the learner names, made from the first
// suitable message (with its Shift twin, its feedback outputs from the device definition and the
// defaults of "DefaultAssignments.xml"); a new message for the selected assignment; a snapshot
// button; and the removal of whatever the learned control answered before.
//
// While anything is to be learned the input thread hands every channel message over to the engine
// thread in arrival order instead of buffering it (see _handleOne). There each one is learned from
// or, when no learn takes it, dispatched at once; so learn steps and dispatches never overlap, and
// the learner's and the operator's calls stay on the engine thread.

#include <QtGlobal>

#include "common/state/translators/ExternalControllerTranslator.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/MIDIDeviceCore.h"

namespace {

using LearnInputRecord = MIDIInputAssignmentTranslator;
using Out = MIDIOutputAssignment;

/// The kind of channel message a learn looks at.
enum class Learnable { None, ControlChange, PitchWheel, NoteOn };

// Note-offs, aftertouch, program changes and channel pressure come out as None, so releasing a key
// never creates an assignment; such messages pass through the learns to dispatch.
Learnable learnableKind(const juce::MidiMessage& message) {
  if (message.isController())
    return Learnable::ControlChange;
  if (message.isPitchWheel())
    return Learnable::PitchWheel;
  if (message.isNoteOn())  // velocity above 0
    return Learnable::NoteOn;
  return Learnable::None;
}

// The text comes from the input's current target, so it is empty until a target path is set and
// resolves. _learnNew therefore calls this after setTargetPath.
QString kindOf(InputAssignment& assignment) {
  const ControllerFace target = assignment.currentTranslator(false);
  return target ? QString(target->kindName()) : QString();
}

/// The first and last number an input answers, by its message type (Note and NoteRange as one).
struct Span {
  int type;
  int first;
  int last;
};

// A NoteRange starting at 36 with noteRange 16 becomes type Note, 36 to 51, so it can be compared
// with a single note. A pitch wheel has no number and gets 0 to 0: any two of them overlap, and
// the channel decides.
Span spanOf(const MIDIInputAssignment& input) {
  const int type = input.msgType() == LearnInputRecord::NoteRange ? int(LearnInputRecord::Note) : input.msgType();
  const int first = input.msgType() == LearnInputRecord::PitchWheel ? 0 : input.matchIndex();
  // The sum is made in 64 bits and cut to INT32_MAX below, because a large first number plus a
  // large range would overflow an int.
  const int64_t last = input.msgType() == LearnInputRecord::NoteRange ? int64_t(first) + input.noteRange() - 1 : first;
  return {type, first, int(std::min<int64_t>(last, INT32_MAX))};
}

Span spanOf(const MIDIOutputAssignment& output) {
  // This leans on the order of the enum: every type up to and including NoteOnRange counts as one
  // note type, so a velocity output and a range output on the same note conflict. Inserting a type
  // below NoteOnRange changes what gets removed.
  const int type = output.msgType() <= Out::NoteOnRange ? int(Out::NoteVelocity) : output.msgType();
  const int first = output.msgIndex();
  const int64_t last = output.msgType() == Out::NoteOnRange ? int64_t(first) + output.noteRange() - 1 : first;
  return {type, first, int(std::min<int64_t>(last, INT32_MAX))};
}

/// Whether an existing assignment on existingChannel answers what one on addedChannel does: a
/// channel of −1 takes every channel.
bool conflicts(const Span& added, int addedChannel, const Span& existing, int existingChannel) {
  // The test is not symmetric. Added note 40 on channel 2 meets an existing range 36 to 51 on
  // channel −1, since 40 >= 36 and 40 <= 51; an added assignment on −1 meets just those existing
  // ones that are on −1 too.
  return added.type == existing.type && (existingChannel == addedChannel || existingChannel < 0) &&
         added.last >= existing.first && added.first <= existing.last;
}

bool showsSnapshot(const MIDIOutputAssignment& output) {
  // The search starts at index 1, so the word counts after at least one leading character, as in
  // "/Snapshots"; a path that begins with it does not qualify.
  return output.sourcePath().indexOf("Snapshots", 1) >= 1;
}

}  // namespace

// ---- the requests -------------------------------------------------------------------------------

void MIDIDevice::setLearnStep(LearnStep step) {
  // Marking the step as foreign keeps _updateLearnStep from clearing it while no request of the
  // device is out. When one is out, the next _updateLearnStep sees a mismatch and puts the
  // device's own step back in its place.
  _ownLearnStep = false;
  _installLearnStep(std::move(step));
}

void MIDIDevice::_installLearnStep(LearnStep step) {
  // The step itself belongs to the engine thread and needs no lock; the flag is what the input
  // thread reads, so just the flag is written under inputLock.
  _learnStep = std::move(step);
  std::lock_guard<std::mutex> guard(_core->inputLock);
  _learnActive = bool(_learnStep);
}

void MIDIDevice::_updateLearnStep() {
  // The selection counts as out while its input lives. Deleting the selected input therefore ends
  // this state without a call, and the next update notices it.
  const bool out = _learnRequest.active || !_selected.expired() || _snapshotActive;
  // Nothing is installed twice, and a step set through setLearnStep survives as long as the device
  // has no learn of its own.
  if (out == _ownLearnStep)
    return;
  _ownLearnStep = out;
  _installLearnStep(out ? LearnStep([this](const juce::MidiMessage& message) { return _learn(message); }) : nullptr);
}

void MIDIDevice::startLearn(QString learnPath, QString shiftPath, QString outputPath, int firstNumber, int learnMode,
                            int buttonType) {
  // An empty path ends the request. All its fields return to their defaults except the number
  // counter, which stays where the last learn left it.
  if (learnPath.isEmpty()) {
    const int nextNumber = _learnRequest.nextNumber;
    _learnRequest = LearnRequest();
    _learnRequest.nextNumber = nextNumber;
  } else {
    // The values follow the field order of LearnRequest, so reordering or inserting a field there
    // must be matched here.
    _learnRequest = {true, learnPath, shiftPath, outputPath, firstNumber, learnMode, buttonType};
  }
  _updateLearnStep();
}

void MIDIDevice::cancelLearn() {
  // Dropping the active flag is enough to stop the learn. The paths and options left behind are
  // overwritten by the next startLearn that has a path.
  _learnRequest.active = false;
  _learnRequest.path.clear();
  _updateLearnStep();
}

void MIDIDevice::selectAssignment(AssignmentTranslator* translator, int kind) {
  // Another kind returns before anything is touched, so an existing selection stays.
  if (kind != 0)
    return;
  // The old selection is cleared before its learn flag goes off, so whatever setLearn sets off
  // finds nothing selected.
  if (std::shared_ptr<MIDIInputAssignment> selected = _selected.lock()) {
    _selected.reset();
    selected->setLearn(false);
  }
  // A null translator just deselects. One that belongs to no input of this device does the same,
  // since the old selection is already gone.
  if (translator) {
    const auto found = std::find_if(_inputs.begin(), _inputs.end(),
                                    [&](const auto& input) { return input->hasTranslator(translator); });
    if (found != _inputs.end())
      _selected = *found;
  }
  _updateLearnStep();
}

void MIDIDevice::learnForPath(QString snapshotPath, int firstNumber) {
  // An empty path ends the snapshot learn and leaves the number counter alone; a new path starts
  // it at firstNumber.
  _snapshotActive = !snapshotPath.isEmpty();
  _snapshotPath = snapshotPath;
  if (_snapshotActive)
    _snapshotNumber = firstNumber;
  _updateLearnStep();
}

// ---- the road of a message ----------------------------------------------------------------------

void MIDIDevice::_learnOrDispatch(const juce::MidiMessage& message) {
  // processingLock is not recursive. When a pass or list change on this thread already holds it,
  // locking again would deadlock, so the lock stays open and the outer holder keeps charge of
  // _holdingProcessing.
  std::unique_lock<std::mutex> lock(_core->processingLock, std::defer_lock);
  if (!_holdingProcessing) {
    lock.lock();
    _holdingProcessing = true;
  }
  // The earlier value is put back at the end, so a nested call does not tell isDispatching that
  // the outer dispatch has finished.
  const bool wasDispatching = _dispatching;
  _dispatching = true;
  // While the learn is out, what the buffer still holds came before the flag rose, so before this
  // message. Once it has ended, the buffer holds what came after the flag fell, so after it.
  if (_learnActive)
    _dispatchBuffered();
  // A copy: a learn that ends clears the device's step while it runs.
  const LearnStep step = _learnStep;
  // The message is dispatched when no step is installed any more, which happens when the learn
  // ended between the hand-over and this call, and also when the step declines it.
  if (!(step && step(message)))
    processMidiMessage(message);
  _dispatching = wasDispatching;
  if (lock.owns_lock()) {
    _holdingProcessing = false;
    lock.unlock();
  }
  // A selected assignment that went meanwhile no longer holds the road.
  _updateLearnStep();
}

bool MIDIDevice::_learn(const juce::MidiMessage& message) {
  // Each learn that is out gets the message in turn; the last one's answer counts.
  bool consumed = false;
  if (_learnRequest.active)
    consumed = _learnNew(message);
  // The locked pointer keeps the input alive through the whole step, even if the learner ends the
  // selection meanwhile.
  if (std::shared_ptr<MIDIInputAssignment> selected = _selected.lock())
    consumed = _learnIntoSelected(selected, message);
  if (_snapshotActive)
    consumed = _learnSnapshot(message);
  return consumed;
}

// The search compares the type exactly, so a NoteRange input does not count here. For a pitch
// wheel the number is −1 and is never compared.
bool MIDIDevice::_alreadyAssigned(const juce::MidiMessage& message) const {
  const Learnable kind = learnableKind(message);
  if (kind == Learnable::None)
    return false;
  const int channel = message.getChannel();
  const int number = kind == Learnable::ControlChange ? message.getControllerNumber()
                     : kind == Learnable::NoteOn      ? message.getNoteNumber()
                                                      : -1;
  const int type = kind == Learnable::ControlChange ? LearnInputRecord::ControlChange
                   : kind == Learnable::NoteOn      ? LearnInputRecord::Note
                                                    : LearnInputRecord::PitchWheel;
  return std::any_of(_inputs.begin(), _inputs.end(), [&](const auto& input) {
    return input->hasTellExpression() && input->msgType() == type &&
           (type == LearnInputRecord::PitchWheel || input->matchIndex() == number) &&
           (input->msgChannel() == channel || input->msgChannel() < 0);
  });
}

// The first match wins, so a definition for channel −1 listed earlier hides a later one for the
// exact channel. Pitch wheels are looked up with number −1. The pointer leads into the device's
// own vector and is valid until that list is replaced.
const MIDIMessageDefinition* MIDIDevice::_findDefinition(int msgType, int number, int channel, bool input) const {
  const std::vector<MIDIMessageDefinition>& definitions = input ? _inputDefinitions : _outputDefinitions;
  const auto found = std::find_if(definitions.begin(), definitions.end(), [&](const MIDIMessageDefinition& d) {
    return d.isInput == input && d.msgType == msgType && d.index == number && (d.channel == channel || d.channel < 0);
  });
  return found == definitions.end() ? nullptr : &*found;
}

// ---- learning a new assignment ------------------------------------------------------------------

bool MIDIDevice::_learnNew(const juce::MidiMessage& message) {
  AssignmentLearner* learner = this->learner();
  const Learnable kind = learnableKind(message);
  // The enabled check matters for a message handed over before the device was disabled. Returning
  // false here leaves the message to the other learns or to dispatch.
  if (!learner || !stateMap() || kind == Learnable::None || _alreadyAssigned(message) || !isEnabled())
    return false;
  if (_numarkPlatterDevice && kind == Learnable::PitchWheel)
    return false;
  // Mode 1 refuses notes, mode 2 takes nothing but notes, and any other value takes controllers,
  // pitch wheels and notes alike.
  const int mode = _learnRequest.mode;
  if ((kind == Learnable::NoteOn && mode == 1) || (kind != Learnable::NoteOn && mode == 2))
    return false;
  // A copy: the learner's end of the learn clears the request while this runs.
  const LearnRequest request = _learnRequest;
  // A path that names no state is not learned: setting it as a target would make one.
  Property* target = stateMap()->findProperty(request.path.toStdString());
  if (!target || !target->translator())
    return false;

  // Numbers are handed out in the order input, Shift twin, feedback, twin's feedback: starting at
  // 10 with all four, they are 10, 11, 12 and 13. The start is kept so a failed learn can give
  // them back.
  const int firstNumber = _learnRequest.nextNumber;
  std::shared_ptr<MIDIInputAssignment> a, b;
  std::shared_ptr<MIDIOutputAssignment> o, o2;
  {
    // _learnOrDispatch already holds processingLock here, so this guard takes no second lock.
    ListChange change(*this);
    a = _newInput(_learnRequest.nextNumber++);
    if (!request.shiftPath.isEmpty()) {
      b = _newInput(_learnRequest.nextNumber++);
      b->setTargetPath(request.shiftPath);
    }
    a->setTargetPath(request.path);
    const QString targetKind = kindOf(*a);
    const QString shiftKind = b ? kindOf(*b) : QString();

    const int channel = message.getChannel();
    int type = 0, number = -1, definitionType = MIDIMessageDefinition::CC;
    QString tag;
    switch (kind) {
      case Learnable::ControlChange:
        type = LearnInputRecord::ControlChange;
        number = message.getControllerNumber();
        tag = "CCAssignment";
        break;
      case Learnable::PitchWheel:
        type = LearnInputRecord::PitchWheel;
        definitionType = MIDIMessageDefinition::Pitch;
        tag = "PitchAssignment";
        break;
      // Just NoteOn can arrive here, because None was turned away above.
      default:
        type = LearnInputRecord::Note;
        number = message.getNoteNumber();
        definitionType = MIDIMessageDefinition::Note;
        tag = "NoteAssignment";
        break;
    }
    // A learned assignment lives on only when a default applies to it.
    a->setMessage(type, number, -1, channel);
    const bool aKept = learner->applyDefaultAssignment(a.get(), tag, request.path, targetKind) != nullptr;
    if (!aKept)
      a.reset();
    // The twin listens to the same control but is judged by its own default, for example
    // "ShiftCCAssignment". Either of the two can survive without the other.
    if (b) {
      b->setMessage(type, number, -1, channel);
      if (!learner->applyDefaultAssignment(b.get(), "Shift" + tag, request.shiftPath, shiftKind))
        b.reset();
    }
    // The input definition names the feedback index, which then leads to the output definition.
    // With a controller 20 whose feedbackIndex is 52, the output list is searched for controller
    // 52 on the same channel; a missing entry still allows feedback, just without its default
    // set-up.
    const MIDIMessageDefinition* inDef = _findDefinition(definitionType, number, channel, true);
    const MIDIMessageDefinition* outDef =
        inDef && inDef->feedbackIndex >= 0
            ? _findDefinition(definitionType, kind == Learnable::PitchWheel ? -1 : inDef->feedbackIndex, channel, false)
            : nullptr;

    // The definition's set-up comes after the general default, so it has the last word on whatever
    // both of them set.
    if (inDef && a) {
      if (!inDef->defSetup.isEmpty()) {
        learner->applyDefaultSetup(a.get(), inDef->defSetup);
        if (b)
          learner->applyDefaultSetup(b.get(), inDef->defSetup);
      }
      if (inDef->feedbackIndex >= 0) {
        // An explicit output path gives one feedback output for both Shift states, so the twin
        // gets none of its own. A number is used up even when _newFeedback returns null.
        const bool explicitPath = !request.outputPath.isEmpty();
        o = _newFeedback(a.get(), _learnRequest.nextNumber++, explicitPath ? request.outputPath : a->targetPath(),
                         inDef->feedbackIndex, explicitPath, outDef);
        if (b && !explicitPath)
          o2 = _newFeedback(b.get(), _learnRequest.nextNumber++, b->targetPath(), inDef->feedbackIndex, false, outDef);
      }
      // Both inputs and both outputs get the same deck switch, so control and feedback follow the
      // same side.
      const int side = learner->learnedDeckSwitch(inDef->deck, request.path);
      for (Assignment* learned : {static_cast<Assignment*>(a.get()), static_cast<Assignment*>(b.get()),
                                  static_cast<Assignment*>(o.get()), static_cast<Assignment*>(o2.get())})
        if (learned)
          learned->setDeckSwitch(side);
    }

    // "Inc" (1) decrements and "Dec" (2) increments, as the panel's list has always worked.
    const int buttonType = request.buttonType;
    if (a && a->controllerType() == LearnInputRecord::Button && buttonType > AssignmentLearner::Normal) {
      if (buttonType == AssignmentLearner::Inc || buttonType == AssignmentLearner::DecIncViaShift)
        a->setButtonInteractionType(AssignmentRecord::DecValue);
      else if (buttonType == AssignmentLearner::Dec || buttonType == AssignmentLearner::IncDecViaShift)
        a->setButtonInteractionType(AssignmentRecord::IncValue);
      a->setResolution(1.0f);
      a->setRangeFromTarget();
    }
    // The twin does the reverse of the plain button: with IncDecViaShift a plain press increments
    // and a Shift press decrements, with DecIncViaShift the other way round.
    if (b && b->controllerType() == LearnInputRecord::Button &&
        (buttonType == AssignmentLearner::IncDecViaShift || buttonType == AssignmentLearner::DecIncViaShift)) {
      b->setButtonInteractionType(buttonType == AssignmentLearner::IncDecViaShift ? AssignmentRecord::DecValue
                                                                                  : AssignmentRecord::IncValue);
      b->setResolution(1.0f);
      b->setRangeFromTarget();
    }

    // This is not done for the twin: it answers the same control as the plain input, so mode 0 on
    // its behalf would remove that input once listed.
    if (a)
      resolveConflicts(a.get(), 0);
    if (o)
      resolveConflicts(o.get(), 0);
    if (a) {
      _inputs.push_back(a);
      _rebuildIndex();
    }
    // Both inputs answer the same message, and the opposite Shift conditions keep them from acting
    // together. When the twin was dropped, the plain input gets no condition and works in either
    // Shift state.
    if (b) {
      b->addCondition("Shift");
      b->setConditionValue("Shift", "Pressed");
      if (a) {
        a->addCondition("Shift");
        a->setConditionValue("Shift", "Released");
      }
      // The outputs are split the same way, and each is refreshed once its condition is in place
      // and before it joins the list.
      for (const auto& [output, value] : {std::make_pair(o2, "Pressed"), std::make_pair(o, "Released")}) {
        if (!output)
          continue;
        output->addCondition("Shift");
        output->setConditionValue("Shift", value);
        output->refresh();
      }
      _inputs.push_back(b);
      _rebuildIndex();
    }
    for (const auto& output : {o, o2})
      if (output)
        _appendOutput(output);
    if (a)
      _rebuildIndex();
  }
  // The learn ends when the main input was made. If just the twin was kept, the request stays out
  // and the next message tries again.
  if (a) {
    learner->stopLearn(false);
    return true;
  }
  // Nothing learned: the numbers go back, unless the Shift twin stays with its own.
  if (!b)
    _learnRequest.nextNumber = firstNumber;
  return false;
}

// ---- learning into the selected assignment ------------------------------------------------------

bool MIDIDevice::_learnIntoSelected(const std::shared_ptr<MIDIInputAssignment>& selected,
                                    const juce::MidiMessage& message) {
  // A message of another kind returns false before anything changes, and the selection goes on
  // waiting.
  int type = 0, number = -1, definitionType = MIDIMessageDefinition::CC;
  switch (learnableKind(message)) {
    case Learnable::ControlChange:
      type = LearnInputRecord::ControlChange;
      number = message.getControllerNumber();
      break;
    case Learnable::PitchWheel:
      type = LearnInputRecord::PitchWheel;
      definitionType = MIDIMessageDefinition::Pitch;
      break;
    case Learnable::NoteOn:
      type = LearnInputRecord::Note;
      number = message.getNoteNumber();
      definitionType = MIDIMessageDefinition::Note;
      break;
    default:
      return false;
  }
  {
    ListChange change(*this);
    const int channel = message.getChannel();
    // The new message must be set before the conflicts are resolved, because the span compared
    // there is read from the input.
    selected->setMessage(type, number, -1, channel);
    const MIDIMessageDefinition* inDef = _findDefinition(definitionType, number, channel, true);
    if (inDef && !inDef->defSetup.isEmpty() && learner())
      learner()->applyDefaultSetup(selected.get(), inDef->defSetup);
    // The record's learn flag goes off; the learner, told so, ends the selection on every device.
    selected->setLearn(false);
    resolveConflicts(selected.get(), 0);
    _rebuildIndex();
  }
  if (learner())
    learner()->stopSnapshotLearn(false);
  return true;
}

// ---- a snapshot button --------------------------------------------------------------------------

bool MIDIDevice::_learnSnapshot(const juce::MidiMessage& message) {
  // A snapshot button is learned from a controller or a note; pitch wheels are left to dispatch.
  const Learnable kind = learnableKind(message);
  if ((kind != Learnable::ControlChange && kind != Learnable::NoteOn) || !isEnabled())
    return false;
  {
    ListChange change(*this);
    const QString path = _snapshotPath;
    // The loop walks a copy, because _dropInput takes entries out of _inputs. Dropping every input
    // that already targets this snapshot leaves the new button as the one that does.
    for (const auto& input : InputList(_inputs))
      if (input->targetPath() == path)
        _dropInput(input.get(), true);
    std::shared_ptr<MIDIInputAssignment> added = _newInput(_snapshotNumber++);
    added->setTargetPath(path);
    if (kind == Learnable::ControlChange)
      added->setMessage(LearnInputRecord::ControlChange, message.getControllerNumber(), -1, message.getChannel());
    else
      added->setMessage(LearnInputRecord::Note, message.getNoteNumber(), -1, message.getChannel());
    added->setControllerType(LearnInputRecord::Button);
    added->setButtonInteractionType(AssignmentRecord::HoldAction);
    added->setAutoRepeat(false);
    added->setDeckSwitch(0);
    // Mode 3 spares inputs without the tell expression, so an ordinary function on the same
    // control stays beside the snapshot button.
    resolveConflicts(added.get(), 3);
    // With this flag set, _alreadyAssigned finds the button, and a later _learnNew leaves its
    // control alone.
    added->setTellExpression(true);
    _inputs.push_back(added);
    _rebuildIndex();
  }
  if (learner())
    learner()->stopSnapshotLearn(false);
  return true;
}

// ---- what a learn replaces ----------------------------------------------------------------------

void MIDIDevice::removeConflictingAssignments(QString learnPath, QString shiftPath, QString outputPath) {
  ListChange change(*this);
  // The assignment's path and the learned path both go through this, so a deck-switched assignment
  // is compared in generic form on both sides and a fixed one literally.
  auto generic = [](const Assignment& assignment, QString path) {
    return assignment.deckSwitch() > 0 ? deckGenericPath(path) : path;
  };
  bool removed = false;
  for (const auto& input : InputList(_inputs)) {
    const QString t = generic(*input, input->targetPath());
    const QString p = generic(*input, learnPath), s = generic(*input, shiftPath);
    // Empty paths are excluded, or an input without a target would match an unused argument. The
    // Shift path removes an input just when it requires Shift pressed, so a plain input with that
    // target stays.
    if ((!p.isEmpty() && t == p) || (!s.isEmpty() && t == s && input->hasCondition("Shift", "Pressed"))) {
      _dropInput(input.get(), true);
      removed = true;
    }
  }
  // _dropInput leaves the index alone, so one rebuild after the loop serves all removals. Without
  // it the index would keep dispatching to the removed inputs.
  if (removed)
    _rebuildIndex();
  for (const auto& output : OutputList(_core->outputs)) {
    const QString t = generic(*output, output->sourcePath());
    const QString p = generic(*output, learnPath), e = generic(*output, outputPath);
    if ((!p.isEmpty() && t == p) || (!e.isEmpty() && t == e))
      _dropOutput(output.get());
  }
}

void MIDIDevice::resolveConflicts(MIDIInputAssignment* added, int mode) {
  if (!added)
    return;
  ListChange change(*this);
  const Span span = spanOf(*added);
  for (const auto& existing : InputList(_inputs)) {
    // The added input may already be listed, as a selected one is, and must not remove itself.
    if (existing.get() == added || !conflicts(span, added->msgChannel(), spanOf(*existing), existing->msgChannel()))
      continue;
    const bool covered = conditionsContained(existing->conditions(), added->conditions());
    const bool tell = existing->hasTellExpression();
    // Mode 0 tells the removed input that it is unassigned; the other modes drop it without that.
    switch (mode) {
      case 0:
        _dropInput(existing.get(), true);
        break;
      case 1:
        if (covered)
          _dropInput(existing.get(), false);
        break;
      case 2:
        if (!tell || covered)
          _dropInput(existing.get(), false);
        break;
      case 3:
        if (tell && covered)
          _dropInput(existing.get(), false);
        break;
      default:
        break;
    }
  }
  // The rebuild covers the removals. A caller whose added input is not listed yet has to rebuild
  // again after listing it.
  _rebuildIndex();
}

void MIDIDevice::resolveConflicts(MIDIOutputAssignment* added, int mode) {
  if (!added)
    return;
  ListChange change(*this);
  const Span span = spanOf(*added);
  // Outputs are not part of the lookup index, so dropping them needs no rebuild. The copy keeps
  // the walk valid while _dropOutput shortens the list.
  for (const auto& existing : OutputList(_core->outputs)) {
    if (existing.get() == added || !conflicts(span, added->msgChannel(), spanOf(*existing), existing->msgChannel()))
      continue;
    const bool covered = conditionsContained(existing->conditions(), added->conditions());
    const bool snapshot = showsSnapshot(*existing);
    if (mode == 0 || (mode == 1 && covered) || (mode == 2 && (!snapshot || covered)) ||
        (mode == 3 && snapshot && covered))
      _dropOutput(existing.get());
  }
}
