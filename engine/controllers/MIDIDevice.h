#pragma once
// One MIDI controller as the engine sees it: an input port and the output port paired with it, or
// an output alone (a device that only sends beat clock). It owns the controller's input
// assignments, which turn incoming messages into changes of state properties, and its output
// assignments, which turn property changes back into LED, value and display feedback.
//
// MIDI in: the port's input thread hands each message to handleIncomingMidiMessage. Clock messages
// go to the clock handler, system-exclusive ones end the set-up wait, and channel messages are
// stored in the write buffer (continuous controls merged, relative ones queued), which wakes the
// worker. The worker hands each pass to the thread the device was created on (the engine thread)
// by one queued call and waits until it has run: the pass takes the filled buffer and dispatches
// every message to the input assignments the lookup index finds for it. So the assignments, their
// targets and every change of the lists run on one thread, one after the other. A message the
// buffer refuses waits in a bounded queue; the pass that takes the buffer handles it after the
// buffer's messages, which came before it.
//
// Learning: while a learn request, a selected assignment or a snapshot request is out, the input
// thread hands each channel message to the engine thread instead, in arrival order, by one queued
// call each. There the message is learned from (MIDIDeviceLearn.cpp) or, when no learn takes it,
// dispatched at once. The learn steps create and delete assignments on the thread that dispatches.
//
// MIDI out: the send operations build a message and send it at once on the calling thread, through
// the port layer's output, which never blocks.
//
// Threads:
// - engine thread (the creating thread): construction, set-up, destruction, every list change,
//   the passes, the timer updates;
// - the port's input thread: handleIncomingMidiMessage;
// - the worker: hands passes over and, while the device has output assignments, sends every 5 ms
//   the feedback their sources marked on the real-time thread (sendMarked);
// - the sequencer's clock sender thread: sendClock, sendStart, sendStop;
// - any thread that changes a source of an output assignment: the send operations.
// Lock order: inputLock before processingLock; an output assignment's lock after both.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/MidiBeatClockHandler.h"
#include "engine/controllers/ControllerDevice.h"
#include "engine/controllers/DeviceDefinition.h"
#include "engine/controllers/MIDIInputAssignment.h"
#include "engine/controllers/MIDIOutputAssignment.h"
#include "engine/controllers/MIDIWorkerThread.h"
#include "engine/controllers/MIDIWorkerThreadListener.h"
#include "engine/controllers/MidiBeatClockSender.h"
#include "engine/core/VelkTimer.h"
#include "platform/midi/MidiPortSystem.h"

class ControllerDeviceHandler;
class MIDIInputBuffer;

class MIDIDevice : public ControllerDevice,
                   public MidiBeatClockSender,
                   public VelkTimer::TimeReceiver,
                   public Velk::MidiInputCallback {
public:
  /// Refused messages that wait for the next pass; more are dropped and counted.
  static constexpr int kRefusedCapacity = 1024;
  /// How long the set-up waits for a system-exclusive answer to the initialisation messages.
  static constexpr int kSetupAnswerWaitMs = 1000;
  /// How long destruction waits for the worker to end.
  static constexpr int kWorkerStopLimitMs = 60000;
  /// How long feedback marked on the real-time thread waits at most for the worker.
  static constexpr int kMarkedFeedbackMs = 5;
  /// The worker's period for that feedback: a millisecond under the promise leaves room for the
  /// wake-up's timer slack and the send itself.
  static constexpr int kMarkedFeedbackPeriodMs = kMarkedFeedbackMs - 1;
  /// How long synchronizing lasts, in engine seconds.
  static constexpr double kSynchronizeSeconds = 4.0;

  using InputList = std::vector<std::shared_ptr<MIDIInputAssignment>>;
  using OutputList = std::vector<std::shared_ptr<MIDIOutputAssignment>>;
  /// The engine thread's learn step: gets, in arrival order, the channel messages that arrived
  /// while a learn was out, and tells whether it took the message; one it did not take is
  /// dispatched to the assignments.
  using LearnStep = std::function<bool(const juce::MidiMessage&)>;

  /// timer (may be null) drives synchronizing and the assignments; assignmentOperator and learner
  /// may be null.
  MIDIDevice(int id, const QString& name, StateMap* stateMap, VelkTimer* timer,
             AssignmentOperatorInterface* assignmentOperator, AssignmentLearner* learner = nullptr);
  /// Stops the worker (see kWorkerStopLimitMs), sends the release messages and deletes the
  /// assignments. The owner stops the input port first, and takes the device back from the
  /// sequencer's clock output before.
  ~MIDIDevice() override;

  class MIDITranslator;

  /// Takes over the port and the definition's lists (null empties a list), loads the translator
  /// plug-in translatorName from translatorFolder (at the first set-up only; none for an empty
  /// name) and sends the initialisation messages; after them it waits for any system-exclusive
  /// message, at most kSetupAnswerWaitMs.
  void setup(Velk::MidiOutputPort* output, const std::vector<DeviceMessage>* init,
             const std::vector<DeviceMessage>* release, const std::vector<DeviceMessage>* sync,
             const std::vector<MIDIMessageDefinition>* inputDefinitions,
             const std::vector<MIDIMessageDefinition>* outputDefinitions, const QString& translatorFolder = QString(),
             const QString& translatorName = QString());
  /// Sets enabled, returns the previous value. While disabled, incoming messages are dropped and
  /// buffered ones are not dispatched.
  bool setEnabled(bool enabled);
  bool isEnabled() const { return _enabled.load(std::memory_order_acquire); }
  bool isSynchronizing() const { return _synchronizing.load(std::memory_order_acquire); }
  bool isNumarkPlatterDevice() const { return _numarkPlatterDevice; }

  // ---- ControllerDevice ----
  /// Sends the synchronize messages; not quiet, the device is synchronizing for 4 engine seconds.
  void synchronize(bool quiet) override;
  void rebuildIndex() override;
  void removeAssignmentsTo(QString statePath) override;
  bool deleteAssignment(QString assignmentPath) override;
  void clearAssignments(bool all) override;

  /// Where the device reports the MIDI it handled and sent, for the activity indicators (null:
  /// nowhere). The handler owns the device and outlives it; set on the engine thread.
  void setActivityReporter(ControllerDeviceHandler* handler) { _reporter.store(handler, std::memory_order_release); }

  /// Where incoming clock goes (null: dropped). The previous handler first gets kReset; once this
  /// returns it is never called again.
  void setClockHandler(MidiBeatClockHandler* handler);

  // ---- assignments (engine thread) ----
  /// While one lives, the lookup index is not rebuilt for each change of the inputs but once, when
  /// the last one ends: a file of many assignments builds it once instead of once per assignment.
  /// Meant for a disabled device, which dispatches nothing meanwhile.
  class IndexHold {
  public:
    explicit IndexHold(MIDIDevice& device);
    ~IndexHold();
    IndexHold(const IndexHold&) = delete;
    IndexHold& operator=(const IndexHold&) = delete;

  private:
    MIDIDevice& _device;
  };
  /// How often the lookup index was built, since construction.
  int indexBuilds() const { return _indexBuilds; }
  /// Without a definition (or without a learner) a plain input, whose message and index rebuild
  /// come from its file element. With one, the input answers the definition's control and gets its
  /// default set-up; when the control has a feedback index and feedbackSourcePath is given, a
  /// feedback output numbered number + 1 shows that source on the control.
  MIDIInputAssignment* createInputAssignment(int number, const MIDIMessageDefinition* definition = nullptr,
                                             const QString& feedbackSourcePath = QString());
  /// With a definition, the new output's message follows the definition's type, index and channel,
  /// and the learner's default set-up named by the definition applies.
  MIDIOutputAssignment* createOutputAssignment(int number, const MIDIMessageDefinition* definition = nullptr);
  void removeInputAssignment(MIDIInputAssignment* assignment);
  void removeOutputAssignment(MIDIOutputAssignment* assignment);
  InputList inputAssignments() const;
  OutputList outputAssignments() const;

  // ---- learning (engine thread) ----
  /// Sends the channel messages to step, on the engine thread, until it is cleared (null). The
  /// device's own learn requests install their step here.
  void setLearnStep(LearnStep step);
  void startLearn(QString learnPath, QString shiftPath, QString outputPath, int firstNumber, int learnMode,
                  int buttonType) override;
  void cancelLearn() override;
  /// Kind 0 only: the input whose record translator this is takes the next messages.
  void selectAssignment(AssignmentTranslator* translator, int kind) override;
  void learnForPath(QString snapshotPath, int firstNumber) override;
  void removeConflictingAssignments(QString learnPath, QString shiftPath, QString outputPath) override;
  /// Removes the inputs (outputs) that answer the same control as added, which need not be listed
  /// yet. mode 0 removes every one; 1 those whose conditions added's cover; 2 every one without
  /// the tell expression (outputs: not showing a snapshot) and the covered others; 3 only the
  /// covered ones with the tell expression (outputs: showing a snapshot); others keep them.
  void resolveConflicts(MIDIInputAssignment* added, int mode);
  void resolveConflicts(MIDIOutputAssignment* added, int mode);

  // ---- MIDI in ----
  /// The port's input thread.
  void handleIncomingMidiMessage(Velk::MidiInputPort& source, const juce::MidiMessage& message) override;
  /// Dispatches one message to the input assignments it matches (engine thread).
  void processMidiMessage(const juce::MidiMessage& message);
  /// Whether a pass or a handed-over message is being dispatched now (engine thread). What a
  /// dispatch sets off may ask to close this device; the close waits until this is false.
  bool isDispatching() const { return _dispatching; }
  /// Refused messages dropped because their queue was full, since construction.
  int droppedRefusedMessages() const { return _droppedRefused.load(std::memory_order_relaxed); }
  /// The worker's last wake for its feedback service (how late the system woke it, when, and its
  /// CPU time then): what tells the machine's share of the delay of feedback marked on the
  /// real-time thread from the worker's own. Read on the worker's thread, from a port's send.
  MIDIWorkerThread::ServiceWake feedbackWake() const;
  /// Channel messages refused for a data byte of 80 or above, since construction.
  int malformedMessages() const { return _malformed.load(std::memory_order_relaxed); }

  // ---- MIDI out (any thread) ----
  void sendMidiMessage(const juce::MidiMessage& message);
  void sendControlChange(int channel, int number, int value);
  void sendNoteOn(int channel, int note, int velocity);
  void sendNoteOff(int channel, int note);
  /// value 0..16383.
  void sendPitchWheel(int channel, int value);
  void sendAftertouch(int channel, int note, int value);
  void sendProgramChange(int channel, int program);
  void sendChannelPressure(int channel, int value);

  // ---- display (any thread): only through a translator plug-in, else nothing is sent ----
  void setText(int channel, int number, const char* text);
  void setNumber(int channel, int number, float value);
  void setTime(int channel, int number, int time1, int time2, int time3, int time4);

  // ---- MidiBeatClockSender ----
  void sendClock() override;
  void sendStart() override;
  void sendStop() override;

  /// Ends synchronizing once its time has passed.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;

  /// Workers of destroyed devices that did not stop in time and still run; those that have ended
  /// are joined.
  static int abandonedWorkersRunning();

  /// A DeviceMessage as a MIDI message (a malformed one is F0 F7).
  static juce::MidiMessage messageOf(const DeviceMessage& message);

protected:
  /// How long destruction waits for the worker; the owner may shorten it.
  void setWorkerStopLimit(int ms) { _workerStopLimitMs = ms; }

private:
  struct Core;
  class ListChange;

  /// The learn request the learner handed out.
  struct LearnRequest {
    bool active = false;
    QString path;
    QString shiftPath;
    QString outputPath;
    int nextNumber = 0;
    int mode = 0;
    int buttonType = 0;
  };

  void _handleOne(const juce::MidiMessage& message);
  /// A channel message handed over while a learn was out: learned from, or else dispatched.
  void _learnOrDispatch(const juce::MidiMessage& message);
  /// Dispatches what the input buffer holds now, ahead of the pass that would (engine thread).
  void _dispatchBuffered();
  /// Installs the device's own learn step while a request, a selection or a snapshot request is
  /// out, and takes it away once none is.
  void _updateLearnStep();
  void _installLearnStep(LearnStep step);
  bool _learn(const juce::MidiMessage& message);
  bool _learnNew(const juce::MidiMessage& message);
  bool _learnIntoSelected(const std::shared_ptr<MIDIInputAssignment>& selected, const juce::MidiMessage& message);
  bool _learnSnapshot(const juce::MidiMessage& message);
  /// Whether an input with the tell expression answers the message: it keeps working while learning.
  bool _alreadyAssigned(const juce::MidiMessage& message) const;
  const MIDIMessageDefinition* _findDefinition(int msgType, int number, int channel, bool input) const;
  std::shared_ptr<MIDIInputAssignment> _newInput(int number);
  std::shared_ptr<MIDIOutputAssignment> _newOutput(int number);
  /// The feedback output of a control whose input is input, not listed yet: null when the learner
  /// finds that the control needs none. outDef, the definition of the feedback's control (may be
  /// null), adds its default set-up and puts the message on feedbackIndex. Needs a learner.
  std::shared_ptr<MIDIOutputAssignment> _newFeedback(MIDIInputAssignment* input, int number, const QString& sourcePath,
                                                     int feedbackIndex, bool explicitSource,
                                                     const MIDIMessageDefinition* outDef);
  void _appendOutput(std::shared_ptr<MIDIOutputAssignment> output);
  /// Forgets an input (told it is unassigned first when unassign); the index is the caller's.
  void _dropInput(const MIDIInputAssignment* input, bool unassign);
  void _dropOutput(const MIDIOutputAssignment* output);
  void _runPass(MIDIWorkerPass& pass);
  MIDIInputBuffer* _takeFilledBuffer();
  /// Dispatches the refused messages taken with the last buffer, after that buffer's messages.
  void _dispatchRefused();
  void _sendList(const std::vector<DeviceMessage>& messages);
  /// Sends a message to the port as it stands, past the translator.
  void _sendToPort(const juce::MidiMessage& message);
  /// Tells the handler of received (input) or sent MIDI.
  void _reportActivity(bool input);
  void _refreshOutputs();
  void _rebuildIndex();
  /// The clock handler part of a system message; false when it is no clock message.
  bool _clockMessage(const juce::MidiMessage& message);
  static void _index(InputList* lists, int number, const std::shared_ptr<MIDIInputAssignment>& assignment);

  ilx::RefPtr<VelkTimer> _timer;  // may be null
  const bool _numarkPlatterDevice;

  // Everything the worker touches; left alive on purpose when the worker does not stop.
  Core* _core;
  // The passes' token: the engine thread alone creates and resets it; a queued pass holds a weak
  // reference and does nothing once it is gone.
  std::shared_ptr<MIDIDevice*> _passToken;
  int _workerStopLimitMs = kWorkerStopLimitMs;

  // Owned here; the pointer is published by the engine thread's first set-up and cleared by the
  // destructor before the translator goes, read by every thread that receives or sends.
  std::unique_ptr<MIDITranslator> _ownTranslator;
  std::atomic<MIDITranslator*> _translator{nullptr};
  // A translator asked for a feedback refresh: set by the input thread, taken by the next pass.
  std::atomic<bool> _refreshRequested{false};

  // Written by the engine thread, read by every thread that receives or sends.
  std::atomic<ControllerDeviceHandler*> _reporter{nullptr};

  // Written by the engine thread, read by the input thread.
  std::atomic<bool> _enabled{true};
  // Under the core's inputLock: written by the engine thread, read by the input thread.
  bool _learnActive = false;
  LearnStep _learnStep;        // engine thread
  bool _ownLearnStep = false;  // the step is the device's own learn (engine thread)

  // The learn state (engine thread).
  LearnRequest _learnRequest;
  std::weak_ptr<MIDIInputAssignment> _selected;  // takes the next messages while it lives
  bool _snapshotActive = false;
  QString _snapshotPath;
  int _snapshotNumber = 0;

  // Clock handler: swapped by the engine thread, called by the input thread, both under _clockLock.
  std::mutex _clockLock;
  MidiBeatClockHandler* _clockHandler = nullptr;

  // Set-up wait: signalled by the input thread, waited on by the engine thread.
  juce::WaitableEvent _sysexArrived;

  // Synchronizing: written by the engine thread, read by any thread.
  std::atomic<bool> _synchronizing{false};
  double _syncDeadline = -1.0;  // engine thread

  // Per channel: controllers and pitch wheels whose messages are queued, never merged. Written by
  // the engine thread's index rebuild, read by the input thread (relaxed, each flag on its own).
  std::atomic<bool> _noMergeControllers[16][128] = {};
  std::atomic<bool> _noMergePitch[16] = {};

  // Refused messages dropped: raised by the input thread, read and warned by the engine thread.
  std::atomic<int> _droppedRefused{0};
  int _droppedWarned = 0;  // engine thread
  // Malformed channel messages: raised by the input thread, read and warned by the engine thread.
  std::atomic<int> _malformed{0};
  int _malformedWarned = 0;  // engine thread

  // Engine thread only.
  InputList _inputs;
  InputList _controllerLists[128];
  InputList _noteLists[128];
  InputList _aftertouchLists[128];
  InputList _pitchList;
  InputList _programChangeList;
  InputList _channelPressureList;
  InputList _otherTypeList;
  bool _holdingProcessing = false;  // a pass or a list change holds processingLock
  bool _dispatching = false;        // a pass or a handed-over message is being dispatched
  int _indexHolds = 0;              // IndexHold objects alive
  bool _indexStale = false;         // a rebuild was asked for while held
  int _indexBuilds = 0;
  // The refused messages taken with the buffer being dispatched; room for all is made at once.
  std::vector<juce::MidiMessage> _refusedTaken;
  std::vector<DeviceMessage> _initMessages;
  std::vector<DeviceMessage> _releaseMessages;
  std::vector<DeviceMessage> _syncMessages;
  std::vector<MIDIMessageDefinition> _inputDefinitions;
  std::vector<MIDIMessageDefinition> _outputDefinitions;
};
