#pragma once
// Where the engine's start-up creates the parts of the subsystems that live beside the engine core:
// the process-wide objects of the audio-source side, the VST manager, the assignment learner, the
// deck, mixer and effect nodes, the samplers, the master, HyperFX, waveform and snapshot nodes, the
// sequencer, the controller device handler and the audio device. There is one operation for each
// such part, called by the start-up step that creates it, in the start-up's order; the start-up
// itself creates the engine core's own nodes, publishes the progress and keeps what it is given.
//
// A factory adds the nodes it creates to their parents (StateNode::addChildWithValue with "Node")
// and keeps, for its later operations, what a later part needs of an earlier one (the assignment
// learner and the sequencer's MIDI beat clock handler for the controller device handler, the master
// node that is handed that handler). An operation that returns a part the engine keeps answers null
// while its subsystem has none; the engine then does without it.
//
// VelkComponentFactory is the program's own; tests hand the engine a recording one.
//
// Threads: engine thread (the engine object's start-up and destruction).

#include <QString>

#include "common/state/RefCounted.h"

class ReWireDeviceInterface;
class ControllerDeviceHandlerInterface;
class Device;
class EngineListener;
class EngineWrapper;
class LocationControl;
class Sequencer;
class StateMap;
class VelkEngine;
class VelkNode;
class VelkTimer;
class VstManagerControlInterface;
class WaveFormControlInterface;

class EngineComponentFactory {
public:
  virtual ~EngineComponentFactory() = default;

  // ---- before the first progress step ----
  /// The node "VstManager", added to the engine node.
  virtual ilx::RefPtr<VstManagerControlInterface> createVstManager(LocationControl* locations, VelkEngine* engine,
                                                                   StateMap* stateMap) = 0;
  /// The process-wide objects of the audio-source side: analysis files, metadata cache, iPod database,
  /// metadata reader, the decoding kits' sessions and the audio CD reader cache, in this order.
  virtual void createProcessSingletons() = 0;
  /// Ends those objects at the engine's destruction; the metadata and decoding ones only when the
  /// start-up had completed.
  virtual void destroyProcessSingletons(bool startupCompleted) = 0;

  // ---- "Initializing Assignment system ..." ----
  /// The node "AssignmentLearner", added to the engine node, with the folder of the default
  /// assignments.
  virtual void createAssignmentLearner(VelkEngine* engine, StateMap* stateMap, const QString& assignmentFolder) = 0;

  // ---- "Creating deck ... %1" ----
  /// Below the deck node of deck 0 to 3: the deck node "Deck", the mixer node with its effects rack,
  /// numFx effect slots and the VST effect node.
  virtual void createDeckControls(VelkEngine* engine, VelkNode* deckNode, int deck, int numFx, EngineListener* listener,
                                  StateMap* stateMap, VelkTimer* timer) = 0;

  // ---- "Creating samplers ..." (the engine's children in this order, with the sequencer and
  // toolbar nodes between HyperFX and the waveform node) ----
  /// The node "Samplers" with numSamplers samplers.
  virtual void createSamplerRack(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, int numSamplers) = 0;
  /// The node "Master".
  virtual void createMasterControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
                                   bool standalone) = 0;
  /// The node "HyperFX".
  virtual void createHyperFxControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap) = 0;
  /// The waveform node, which serves pipe 3 through the device.
  virtual ilx::RefPtr<WaveFormControlInterface> createWaveFormControl(VelkEngine* engine, EngineListener* listener,
                                                                      StateMap* stateMap,
                                                                      ReWireDeviceInterface* device) = 0;

  // ---- "Initializing MIDI subsystem ..." ----
  /// The beat clock and MIDI clock.
  virtual ilx::RefPtr<Sequencer> createSequencer(EngineListener* listener, EngineWrapper* wrapper) = 0;
  /// The node "ControllerDevicesControl", added to the engine node and handed to the master node.
  virtual ilx::RefPtr<ControllerDeviceHandlerInterface> createControllerDeviceHandler(VelkEngine* engine,
                                                                                      StateMap* stateMap,
                                                                                      VelkTimer* timer,
                                                                                      bool standalone) = 0;

  // ---- "Creating DSP ..." ----
  /// The engine's audio device.
  virtual ilx::RefPtr<Device> createDevice(EngineListener* listener, LocationControl* locations, VelkTimer* timer) = 0;
  /// The node "Snapshots", added to the engine node, which keeps its snapshots in snapshotFolder
  /// (created when missing) and reads that folder once.
  virtual void createSnapshotControl(VelkEngine* engine, StateMap* stateMap, const QString& snapshotFolder) = 0;
};
