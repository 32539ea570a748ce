#pragma once
// The program's own EngineComponentFactory: the start-up's place for every part of the subsystems
// beside the engine core. Each operation creates what its subsystem offers; until a subsystem is part
// of the program its operation creates nothing (and answers null), so the engine runs without it:
// audio blocks are answered with silence, keyboard records and waveform requests are dropped.
//
// Threads: engine thread.

#include "engine/audio/Sequencer.h"
#include "engine/object/EngineComponentFactory.h"

class AssignmentLearner;
class MasterControl;

class VelkComponentFactory : public EngineComponentFactory {
public:
  VelkComponentFactory();
  ~VelkComponentFactory() override;

  ilx::RefPtr<VstManagerControlInterface> createVstManager(LocationControl* locations, VelkEngine* engine,
                                                           StateMap* stateMap) override;
  void createProcessSingletons() override;
  void destroyProcessSingletons(bool startupCompleted) override;
  void createAssignmentLearner(VelkEngine* engine, StateMap* stateMap, const QString& assignmentFolder) override;
  void createDeckControls(VelkEngine* engine, VelkNode* deckNode, int deck, int numFx, EngineListener* listener,
                          StateMap* stateMap, VelkTimer* timer) override;
  void createSamplerRack(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, int numSamplers) override;
  void createMasterControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap, VelkTimer* timer,
                           bool standalone) override;
  void createHyperFxControl(VelkEngine* engine, EngineListener* listener, StateMap* stateMap) override;
  ilx::RefPtr<WaveFormControlInterface> createWaveFormControl(VelkEngine* engine, EngineListener* listener,
                                                              StateMap* stateMap,
                                                              ReWireDeviceInterface* device) override;
  ilx::RefPtr<Sequencer> createSequencer(EngineListener* listener, EngineWrapper* wrapper) override;
  ilx::RefPtr<ControllerDeviceHandlerInterface> createControllerDeviceHandler(VelkEngine* engine, StateMap* stateMap,
                                                                              VelkTimer* timer,
                                                                              bool standalone) override;
  ilx::RefPtr<Device> createDevice(EngineListener* listener, LocationControl* locations, VelkTimer* timer) override;
  void createSnapshotControl(VelkEngine* engine, StateMap* stateMap, const QString& snapshotFolder) override;

  /// The sequencer made by createSequencer, whose MIDI beat clock the controller devices use.
  Sequencer* sequencer() const { return _sequencer.get(); }
  /// The learner made by createAssignmentLearner, which the controller devices register with.
  AssignmentLearner* learner() const;

private:
  // The master node, which is handed the controller device handler.
  ilx::RefPtr<MasterControl> _master;
  // The sequencer, kept for the controller device handler made after it.
  ilx::RefPtr<Sequencer> _sequencer;
  // The assignment learner, kept for the controller device handler made after it.
  ilx::RefPtr<AssignmentLearner> _learner;
};
