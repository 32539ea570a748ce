#pragma once
// The engine's owner of the controller devices: the node "/Engine/ControllerDevicesControl". Through
// its states the panel switches MIDI devices on and off, rescans the MIDI ports, asks for the
// automatic set-up of known devices, picks the MIDI clock ports and the deck of each half of a
// two-deck controller; the node shows MIDI activity and the active devices. It creates the shared
// control states under "/Engine/ControlStates/" that assignments use as conditions.
//
// A switch turned on opens the MIDI device of its input: the device is set up with its pairing and
// definition, connected to its ports, filled from its assignment file (the user folder first, then
// the preset folder) and only then enabled. Turned off, the device's file is written and the
// device closed. Files are replaced only after their temporary copy was read back. A device is
// never closed inside its own dispatch: a control mapped to its own switch, to the rescan or to the
// quit asks for the close from there, and the close (or the rescan) runs once the dispatch ended.
//
// The MIDI clock choices give the sequencer incoming clock from the chosen input's device, and its
// clock output through the device of the controller paired with the chosen output or through a
// standalone "Beat Clock Sender". Under a ReWire mixer the host's MIDI events feed the "Rewire MIDI"
// device (and their controller messages every open device).
//
// The MIDI device analysis opens every port of the port layer, sends the known-device list's
// identity requests to every output and waits for an input to answer, pairs the outputs that got
// no answer by their names, recognises known models by their answer or port name, names the inputs
// and publishes one switch per input under "MIDIDevices".
//
// Threads:
// - engine thread: construction, every state change, the analysis, timer ticks, destruction;
// - the port layer's input threads: the listeners' identity answers (handleIdentityAnswer), which
//   read and write the pairing tables under _analysisLock. The analysis takes that lock only
//   around its own reads and writes of those tables, never while it calls into the port layer
//   (whose input threads may be inside a callback);
// - the MIDI input, worker and clock sender threads: reportActivity, which touches atomics only;
// - the ReWire host's audio thread: handleReWireMidiEvent, which only queues (see ReWireMidiFeed),
//   and the feed's drain thread, which hands the messages to the devices the feed was given.

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "common/state/StateNode.h"
#include "engine/audio/Sequencer.h"
#include "engine/controllers/AssignmentLearner.h"
#include "engine/controllers/AssignmentOperator.h"
#include "engine/controllers/ControllerDeviceHandlerInterface.h"
#include "engine/controllers/DeviceDefinition.h"
#include "engine/controllers/KeyboardDevice.h"
#include "engine/controllers/MIDIDevice.h"
#include "engine/controllers/MIDIListener.h"
#include "engine/controllers/ReWireMidiFeed.h"
#include "engine/core/VelkTimer.h"
#include "platform/midi/MidiPortSystem.h"

class ControllerDeviceHandler : public StateNode,
                                public ControllerDeviceHandlerInterface,
                                public VelkTimer::TimeReceiver {
public:
  /// Milliseconds of a monotonic clock.
  using Clock = std::function<int64_t()>;

  /// How long a device switch that was turned on stays locked.
  static constexpr int kReactivateDelayMs = 3000;
  /// The shortest spell between two pulses of an activity indicator.
  static constexpr double kActivitySeconds = 0.25;
  /// The most input ports the analysis handles.
  static constexpr int kMaxInputPorts = 100;
  /// How long the analysis waits for an answer to one identity request, and then how much longer
  /// before the next request.
  static constexpr int kAnswerWaitMs = 300;
  static constexpr int kAnswerGraceMs = 200;
  /// The shared control states under "/Engine/ControlStates/".
  static constexpr int kControlStateCount = 20;
  /// The most assignment elements one file may hold: each one makes a state node.
  static constexpr int kMaxAssignmentElements = 4096;
  /// The kinds of device the assignment operator names.
  enum DeviceKind { MidiDeviceKind = 0, KeyboardKind = 1 };

  /// The node "ControllerDevicesControl" below parent, with the keyboard device (number 0). ports
  /// are the MIDI ports the analysis opens; the sequencer is the MIDI clock's handler; clock (a
  /// steady clock when empty) times the device switches' lock; every device registers with the
  /// learner (may be null). Without a state map nothing is created or observed.
  ControllerDeviceHandler(Node* parent, StateMap* stateMap, std::shared_ptr<Velk::MidiPortSystem> ports,
                          Sequencer* sequencer, VelkTimer* timer, Clock clock = Clock(),
                          AssignmentLearner* learner = nullptr);
  ~ControllerDeviceHandler() override;

  // ---- ControllerDeviceHandlerInterface (engine thread) ----
  void setAssignmentPath(const QString& folder) override;
  void setUserAssignmentPath(const QString& folder) override;
  void setTranslatorPath(const QString& folder) override;
  /// The MIDI device analysis; startup is the engine start-up's call.
  void analyzeMidiDevices(bool startup) override;
  /// Creates the "Rewire MIDI" device anew, with the assignments of "RewireMIDIAssignments.xml"
  /// (the user folder, then the preset folder), and starts feeding it the host's events.
  void createReWireMidiDevice() override;
  /// Queues the event for the ReWire MIDI device (the host's audio thread: no lock, no allocation);
  /// dropped when there is no such device.
  void handleReWireMidiEvent(const unsigned char message[3]) override;
  /// Hands the record to the keyboard device.
  void processKeyEvent(const char* record) override;
  /// Writes the keyboard's and every open device's file, then closes all devices.
  void saveAllAssignments() override;

  // ---- the node ----
  void stateChanged(Property* property) override;
  /// Received (input true) or sent MIDI; any thread. The indicator pulses at the next timer tick.
  void reportActivity(bool input);
  /// Activity pulses, and the device switches' unlocking.
  void updateTime(double time, double elapsed, VelkTimer* timer) override;
  /// Rebuilds "FormatedActiveDeviceList" from the switches that are on.
  void updateActiveDeviceList();
  /// The folder of the location "LogPath".
  static QDir logPathDir(StateMap* stateMap);

  // ---- the analysis's result ----
  /// The output paired with an input, or -1.
  int pairedOutputPort(int input) const;
  /// The inputs as shown: port names, or the known model's name made unique.
  QStringList inputDisplayNames() const;
  /// The model identified for an input, or null.
  const KnownDevice* identifiedDevice(int input) const;
  /// The output index behind each "MCOutDevices" entry after "None".
  const std::map<int, int>& clockOutputPorts() const { return _clockOutputPorts; }

  // ---- device definitions ----
  /// Makes the handler hold the definition of the model identified for input; false when it has
  /// none. A definition file that cannot be read gives true and an empty definition.
  bool loadDeviceInfoFor(int input);
  /// The definition held.
  const DeviceDefinition& deviceDefinition() const { return _definition; }
  /// The translator library of input's definition, or empty.
  QString translatorPathFor(int input);
  /// Pairs an output with an input by their names; -1 when none matches.
  int pairByName(const QString& outputName) const;

  // ---- devices (engine thread) ----
  /// Opens the device of input; true when a device was created.
  bool openMidiDevice(int input);
  /// Writes the device's file and closes it; nothing when input has no open device. Asked for
  /// inside a device's dispatch, it runs once the dispatch has ended.
  void closeMidiDevice(int input);
  /// Deletes the devices without writing their files, and every port the analysis opened; put
  /// off like closeMidiDevice.
  void closeAllMidiDevices();
  /// Writes the file of every open device, in opening order.
  void saveMidiDeviceAssignments();
  /// The open device of input, or null.
  MIDIDevice* openDevice(int input) const;
  std::size_t openDeviceCount() const { return _openingOrder.size(); }
  /// The lowest input under which device is open, or -1.
  int deviceIndexOf(const ControllerDevice* device) const;
  /// A display name's file: spaces removed, then separators and NUL and a leading dot made "_"
  /// (port names come from outside), followed by "Assignments.xml".
  static QString assignmentFileName(const QString& displayName);

  // ---- assignment files (engine thread) ----
  /// Replaces the device's assignments with the file's; false, with the device as it was, when the
  /// file cannot be read, is not well-formed or holds more than kMaxAssignmentElements.
  bool readMidiAssignments(MIDIDevice* device, const QString& path);
  /// Replaces path with the device's assignments; false, with the old file kept, on any failure.
  bool writeMidiAssignments(MIDIDevice* device, const QString& path);
  /// Replaces the keyboard's assignments (but those with the tell expression) with the file's;
  /// false, with the keyboard as it was, as for readMidiAssignments.
  bool readKeyboardAssignments(const QString& path);
  /// Replaces path with the keyboard's assignments; false, with the old file kept, on any failure.
  bool writeKeyboardAssignments(const QString& path);
  KeyboardDevice* keyboard() const { return _keyboard.get(); }
  /// The number the next assignment read from a file gets.
  int nextAssignmentNumber() const { return _nextAssignmentNumber; }

  // ---- services for the assignment editor (engine thread); kind is a DeviceKind ----
  bool readAssignmentFile(ControllerDevice* device, int kind, const QString& path);
  bool writeAssignmentFile(ControllerDevice* device, int kind, const QString& path);
  /// Reads the preset file of the device (the preset folder only).
  bool loadPresetAssignments(ControllerDevice* device, int kind);
  bool hasPresetAssignments(ControllerDevice* device, int kind);
  /// An empty entry, then the names of the output messages of the device's definition.
  QStringList outputMessageNames(ControllerDevice* device);
  /// Sets the output record at path to the type, channel and index of the definition's output
  /// message name.
  void applyOutputMessageDefaults(ControllerDevice* device, const QString& name, const QString& path);

  // ---- MIDI beat clock (engine thread) ----
  /// Incoming clock from the device of input goes to the sequencer (-1: from none); a device that
  /// is switched off is switched on. False when input has no open device afterwards: the choice
  /// stays, and the clock input starts when that device opens.
  bool setClockInputDevice(int input);
  void clearClockInputDevice();
  /// The sequencer's clock leaves through output: through the device of the first input paired
  /// with it (switched on when off), or else through a "Beat Clock Sender" of its own. Always true.
  bool setClockOutputPort(int output);
  void clearClockOutput();
  int clockInputIndex() const { return _clockInputIndex; }
  int clockOutputIndex() const { return _clockOutputIndex; }
  /// The standalone clock device, or null.
  MIDIDevice* beatClockSender() const { return _beatClockSender.get(); }
  /// The device of the ReWire host's MIDI, or null.
  MIDIDevice* rewireMidiDevice() const { return _rewireMidiDevice.get(); }
  /// The node "/Engine/AssignmentOperator", made with the handler.
  AssignmentOperator* assignmentOperator() const { return _assignmentOperator.get(); }

  // ---- MIDIListener ----
  /// An input's system-exclusive message while the analysis waits for identity answers (input
  /// thread).
  void handleIdentityAnswer(MIDIListener& listener, Velk::MidiInputPort& source, const juce::MidiMessage& message);

private:
  enum Direction { Out = 0, In = 1 };

  /// A device switch turned on, locked until its time has come.
  struct DelayedReactivate {
    ilx::RefPtr<Property> property;
    int64_t dueMs;
  };

  void _createStates();
  void _createControlState(const QString& name, const QString& entries);
  Property* _create(const char* name, const State& initial, bool saved);
  void _refresh();
  /// While an open device dispatches, queues step (which may delete that device) to run on the
  /// engine thread after the dispatch, and returns true; else false, and step is not used.
  bool _putOffDuringDispatch(std::function<void()> step);
  void _autoDetect();
  void _switchChanged(int index, Property* property);

  // devices and files
  void _loadAssignments(MIDIDevice* device, const QString& displayName);
  /// The user folder's file of a display name.
  QString _userFile(const QString& displayName) const;
  /// Writes the device's file into the user folder, made when missing.
  bool _writeUserFile(MIDIDevice* device);
  /// A file that exists but was refused is moved aside before the first write under its name;
  /// false when it is still in the way.
  bool _setAsideUnreadable(const QString& path);
  /// The counter's next number not used by device; advances the counter by step.
  int _takeAssignmentNumber(const std::set<int>& used, int step);

  // the MIDI clock choices and the ReWire MIDI device
  void _clockInputChosen();
  void _clockOutputChosen();
  /// Hands the sequencer its clock output; returns once the sender thread let go of the old one.
  void _setClockSender(MIDIDevice* device);
  void _saveReWireMidiDevice();
  void _deleteReWireMidiDevice();
  /// The open devices that the ReWire host's controller messages reach, in opening order.
  void _updateReWireTargets();
  void _warnDroppedReWireEvents();

  // the analysis
  void _pairAndIdentify(int output, const QString& outputName);
  bool _sendIdentityRequest(int output, Velk::MidiOutputPort* port, const QString& request);
  void _identifyUnpairedInputs(const std::vector<bool>& paired);
  void _publish();
  void _openAnalysisLog();
  void _writeLog(const QString& line);
  MIDIListener* _listenerFor(const QString& name);
  /// The first input paired with output, or -1; under _analysisLock.
  int _inputPairedWith(int output) const;
  // Under _analysisLock.
  bool _identifyByAnswer(int input, const uint8_t* bytes, int length);
  bool _identifyByDriverName(int input, const QString& portName);
  void _identify(int input, const KnownDevice& device);
  QString _makeUniqueName(const QString& name) const;
  void _setListEntries(Property* list, const QStringList& entries);

  std::shared_ptr<Velk::MidiPortSystem> _ports;
  ilx::RefPtr<Sequencer> _sequencer;
  ilx::RefPtr<AssignmentLearner> _learner;  // may be null
  // Lists the keyboard, every open MIDI device and the ReWire MIDI device; each leaves it before it
  // is deleted.
  ilx::RefPtr<AssignmentOperator> _assignmentOperator;
  ilx::RefPtr<VelkTimer> _timer;
  Clock _clock;

  // The node's states (engine thread).
  ilx::RefPtr<StateNode> _midiDevicesNode;
  ilx::RefPtr<Property> _controlStatesChildren;
  ilx::RefPtr<Property> _mcInDevices;
  ilx::RefPtr<Property> _mcOutDevices;
  ilx::RefPtr<Property> _refreshDevices;
  ilx::RefPtr<Property> _escapeLearning;
  ilx::RefPtr<Property> _deletedProperty;
  ilx::RefPtr<Property> _deckFlags[2][4];  // left, right; deck 1 to 4
  ilx::RefPtr<Property> _deckSwitch[2];    // left, right
  ilx::RefPtr<Property> _autoDetectTrigger;
  ilx::RefPtr<Property> _activeDeviceList;
  ilx::RefPtr<Property> _activity[2];  // Out, In
  ilx::RefPtr<Property> _writeLogConstant;

  // Engine thread.
  std::vector<ilx::RefPtr<Property>> _deviceSwitches;  // position i: input port i
  std::map<QString, bool> _rememberedSwitches;
  std::vector<DelayedReactivate> _reactivations;
  QString _userAssignmentFolder = ":/";
  QString _presetAssignmentFolder = ":/";
  QString _knownDevicesPath = ":/KnownMIDIDevices.xml";
  QString _deviceInfoFolder = ":/";
  QString _translatorFolder = ":/";
  bool _knownDevicesPending = true;
  std::map<int, std::unique_ptr<MIDIDevice>> _openDevices;  // by input
  std::vector<MIDIDevice*> _openingOrder;
  int _nextDeviceId = 0;
  int _nextAssignmentNumber = 2;
  std::unique_ptr<KeyboardDevice> _keyboard;  // device number 0, for the handler's life
  std::set<QString> _unreadableFiles;         // refused by a read, not written since
  int _clockInputIndex = -1;
  int _clockOutputIndex = -1;
  std::unique_ptr<MIDIDevice> _beatClockSender;
  MIDIDevice* _clockSender = nullptr;  // the sequencer's clock output, or null
  // Fed by the ReWire host's audio thread through _rewireFeed, whose drain alone calls it; deleted
  // only once the drain has stopped.
  std::unique_ptr<MIDIDevice> _rewireMidiDevice;
  ReWireMidiFeed _rewireFeed;
  int _rewireDropsWarned = 0;
  DeviceDefinition _definition;
  int _loadedDefinitionIndex = -1;
  bool _autoDetecting = false;
  bool _writeDevicesLog = false;
  // The analysis log: opened and closed by the engine thread, written by it and by the listeners'
  // callbacks, all under _logLock (taken after _analysisLock where both are held).
  std::mutex _logLock;
  std::unique_ptr<QFile> _analysisLog;

  // The ports the analysis opened (engine thread). The listeners outlive the inputs that call them.
  std::vector<std::unique_ptr<MIDIListener>> _ownedListeners;
  std::map<int, MIDIListener*> _listenersByIndex;
  std::map<QString, MIDIListener*> _listenersByName;
  std::vector<std::unique_ptr<Velk::MidiInputPort>> _openedInputs;
  std::map<int, Velk::MidiInputPort*> _inputsByIndex;
  std::map<QString, Velk::MidiInputPort*> _inputsByName;
  std::vector<std::unique_ptr<Velk::MidiOutputPort>> _openedOutputs;
  std::map<int, Velk::MidiOutputPort*> _outputsByIndex;  // null: it could not be opened
  std::map<QString, Velk::MidiOutputPort*> _outputsByName;
  std::map<int, int> _clockOutputPorts;
  KnownDeviceList _knownDevices;  // read by the input threads only while the analysis waits

  // Written by the analysis and by the listeners' callbacks, both under _analysisLock; read
  // without it on the engine thread outside an analysis's waits (no callback writes then: every
  // listener's output under test is -1).
  mutable std::mutex _analysisLock;
  QStringList _inputPortNames;
  QStringList _inputDisplayNames;
  std::map<int, int> _pairedOutputs;  // input -> output
  std::map<int, KnownDevice> _identifiedDevices;
  bool _identifiedByAnswer = false;
  // Signalled by a callback that paired an input with the output under test.
  juce::WaitableEvent _answerEvent;

  // The steps put off by _putOffDuringDispatch are queued to it (engine thread); they are dropped
  // with it.
  QObject _afterDispatch;

  // Activity: raised by any thread (compare-exchange), counted down and served by the engine
  // thread's tick. A countdown above 0 throttles its direction; a pulse request asks the next tick
  // to set the indicator.
  std::atomic<double> _activityCountdown[2] = {{-1.0}, {-1.0}};
  std::atomic<bool> _activityPulse[2] = {{false}, {false}};
};
