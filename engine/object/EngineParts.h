#pragma once
// What the engine's start-up builds for the engine object, handed over in one piece.

#include "common/state/RefCounted.h"

class ControllerDeviceHandlerInterface;
class Device;
class EngineListener;
class EngineWrapper;
class Property;
class Sequencer;
class StateNode;
class VstManagerControlInterface;
class WaveFormControlInterface;

/// The parts EngineStartup creates and VelkEngine keeps for its lifetime. The start-up fills the
/// record step by step and hands it to VelkEngine::adoptParts once everything is built, before the
/// engine is marked initialised; the audio thread reads none of it until then.
struct EngineParts {
  ilx::RefPtr<VstManagerControlInterface> vstManager;
  ilx::RefPtr<EngineListener> listener;
  ilx::RefPtr<EngineWrapper> wrapper;
  ilx::RefPtr<StateNode> controlStates;
  ilx::RefPtr<WaveFormControlInterface> waveFormControl;
  // The engine's own control properties ("/Engine/...").
  ilx::RefPtr<Property> guiWindowActiveState;
  ilx::RefPtr<Property> guiPid;
  ilx::RefPtr<Property> quit;
  ilx::RefPtr<Property> guiQuit;
  ilx::RefPtr<Property> standalone;
  ilx::RefPtr<Property> mixerMode;
  ilx::RefPtr<Property> saveState;
  // The pipe usage the idle step publishes ("/UsageRead", "/UsageSend").
  ilx::RefPtr<Property> usageRead;
  ilx::RefPtr<Property> usageSend;
  ilx::RefPtr<Sequencer> sequencer;
  ilx::RefPtr<ControllerDeviceHandlerInterface> controllerDeviceHandler;
  ilx::RefPtr<Device> audioDevice;
};
